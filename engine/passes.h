// Whole-plane passes around the generation step: random and patterned plane-1 input,
// textures, the histogram count and the copy into a bottom-up display image. Each is one
// pass over a plane in the layout of plane.h; none allocates or keeps state of its own
// (RANDBIT's shift register belongs to the caller).
#pragma once

#include <cstddef>
#include <cstdint>

// Puts random bits into the 64400 bytes of a visible block (plane + VISIBLE_START).
// Every byte becomes (byte & keep) | (bit ? set : 0), the bit drawn from the 31-bit shift
// register `state` (x^31 + x^3 + 1), which is written back so calls continue one sequence.
// density 0 gives one half; otherwise t = density & 0xFF gives (8 - t) / 32, 0 above 8.
void RANDBIT(uint8_t* visible, uint32_t& state, uint16_t set, uint16_t keep, int16_t density);
// The same over the len bytes of any visible block (a world of any size).
void RANDBITN(uint8_t* visible, size_t len, uint32_t& state, uint16_t set, uint16_t keep, int16_t density);

// Alternating plane-1 pattern over a visible block: each two-byte word (even column in
// bit 0, odd column in bit 8) takes the running word w, which toggles by `along` after
// every word and by `perrow` after every row; w starts as `start`. Only bits 0 and 8 count.
void SETAUX(uint8_t* visible, uint16_t start, uint16_t along, uint16_t perrow);

// Counters in the planes of hmask / vmask (state form) of the visible world of a whole
// plane: the horizontal field steps by hstep from cell to cell, the vertical one by vstep
// from row to row. Planes in neither mask keep their values.
void TEXTURE(uint8_t* plane, uint16_t start, uint16_t hstep, uint16_t vstep, uint16_t hmask, uint16_t vmask);

// Byte where MAPHIST's counter for state 0 starts in the scratch plane; counter i is a
// little-endian 16-bit word at MAPHIST_COUNTS + 2 * i.
constexpr unsigned MAPHIST_COUNTS = 64722;

// Counts the visible cells of src (a whole plane) by state value into scratch (another
// whole plane): clears scratch bytes 322 .. 65233, then writes the 256 counters.
void MAPHIST(const uint8_t* src, uint8_t* scratch);

// Copies the visible world of a visible block into a 320 x 200 one-byte-per-pixel image,
// bottom line first (plane row 200 at offset 0, row 1 at offset 63680).
void BLAST(const uint8_t* visible, uint8_t* dest);
// The same for a world of any size: w x h cells in rows of stride bytes (visible points at
// row 1, column 0), into a w x h image, bottom line first.
void BLASTN(const uint8_t* visible, int w, int h, size_t stride, uint8_t* dest);
