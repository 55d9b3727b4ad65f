// The built-in world types at any geometry: the same indices, border contract and bytes as
// the kernels of kernels.h (which these equal at 320 x 200), on planes laid out by a
// Geometry, with large worlds computed in horizontal bands on a BandPool. A null pool, or
// a world too small to be worth splitting, runs on the caller's thread. None allocates.
//
// Planes are whole planes of g.planeBytes() bytes (row 0, column 0 first). Each kernel
// reads only the old plane and the table and writes only the new plane, apart from the old
// plane's border and extension cells that it prepares itself, exactly as its 320 x 200
// counterpart does.
#pragma once

#include <cstdint>

#include "engine/boolean.h"
#include "engine/geometry.h"
#include "engine/randtab.h"
#include "engine/step.h"

class BandPool;

// The eight-neighbour table world (OG8C wrapped, OG8O open). Wrapped, the new plane's
// column width + 1 ends up equal to its column 1. The tables the 320 x 200 world computes
// bit-parallel (kernels.h: totalistic functions of plane 0 as bit words, any other
// two-state function of plane 0 through byte shuffles where the processor has them) are
// computed so at every size, under the same checks, unless setBitParallel(false) asks for
// the table everywhere; the bytes are the same. lastOg8Route() tells the route taken.
void og8Sized(const Geometry& g, uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, bool wrapped,
              BandPool* pool = nullptr);

// n generations of og8Sized, swapping oldp and newp after each, with both planes (borders
// included) left exactly as those calls would leave them. When the world and the table
// allow it (as OG8Run finds it: a two-state function of plane 0 that does not read the
// planes 1..7 on which the cells differ, now or later; Life and its kin on a clean world,
// history tables) the cells stay bit words from the first generation to the last: totalistic
// functions on every instruction path, any other (isotropic rules) on the AVX2 path. Large
// worlds run in bands on the pool, several generations per pass, the same bytes for any
// thread count. At 320 x 200 this is OG8Run. Returns the generations run: n (0 for n <= 0).
long og8RunSized(const Geometry& g, uint8_t*& oldp, uint8_t*& newp, const uint8_t* ltab, bool wrapped, long n,
                 BandPool* pool = nullptr);
// og8RunSized keeps its words on the calling thread for the next run on a world of the same
// size (3/8 of a byte plane, and where the world runs in bands 1/4 more: 175 MB at 16384 x
// 16384); this frees them, as a run at another size does.
void og8RunSizedRelease();

// The neighbour-sum worlds, always wrapped: eight neighbours (OG8R) or four (OG8L).
void sumSized(const Geometry& g, uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int16_t aux, bool eight,
              BandPool* pool = nullptr);

// The one-dimensional worlds: row 1 the line, rows 2..height its history. bits 1 gives
// OG1x (4 neighbours a side of 1 bit), 2 gives OG2x, 4 gives OG4x.
void lineSized(const Geometry& g, uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int bits, bool wrapped,
               BandPool* pool = nullptr);

// The fixed plane-1 pattern of `plane1` (bits 0..2) in the step that starts from
// generation gen, over the visible block of a whole plane: plane 1 of cell (x, y), x from
// -1 to width (the border columns), becomes T ^ H ^ V with V = q & (y odd),
// H = p & ((x + 1) / 2 odd), T = t & ((gen odd) ^ (p & (x odd))). Other planes keep.
void planeOneSized(const Geometry& g, uint8_t* plane, int16_t plane1, int64_t gen);

// TEXTURE over the visible world of a whole plane of any size: counters in the planes of
// hmask / vmask (state form) that step by hstep along each row and by vstep from row to row.
void textureSized(const Geometry& g, uint8_t* plane, uint16_t start, uint16_t hstep, uint16_t vstep, uint16_t hmask,
                  uint16_t vmask);

// Cells of each state value in the visible world of a whole plane (counts[state]).
void histSized(const Geometry& g, const uint8_t* plane, uint64_t counts[256], BandPool* pool = nullptr);

// One generation of the engine at geometry g, as stepPlanes does it for the default world
// (to which it hands the default geometry, keeping its bit-parallel routes): the
// per-generation inputs, then the kernel the world-mode settings select. The evaluator, if
// any, is the caller's to make fit g. rt serves the default world only.
void stepSized(const Geometry& g, uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, Boolean torus, randtab& rt,
               EvaluatorFn evaluator, void* ctx, BandPool* pool = nullptr);
