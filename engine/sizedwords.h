// Internal to og8Sized and og8RunSized: the bit-parallel routes of the eight-neighbour world
// at any size. They serve the tables the 320 x 200 world computes bit-parallel (see
// kernels.h and engine/tableshape.h), with the same checks and the same bytes:
//
// Counts (totalistic functions of plane 0): rows of plane 0 packed into 64-bit words, bit j
// of word i being column 64 i + j + 1, the nine cells' total as four bit planes from an
// adder tree, the rule matched against it; one generation from bytes to bytes, or, in runs,
// from words to words for as long as nobody looks at the planes.
// Shuffle (any other 512-bit function of plane 0): 32 or 16 cells per register straight from
// the bytes, as the 320 x 200 world does it.
#pragma once

#include <cstdint>

class BandPool;
class Geometry;

// One generation; the old plane's border is prepared already. False (the new plane possibly
// written) when the table route must do it.
bool og8SizedBits(const Geometry& g, const uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, bool wrapped,
                  BandPool* pool);

// How many generations the last og8RunSized call on this thread ran as words (for tests).
long og8RunSizedWords();
