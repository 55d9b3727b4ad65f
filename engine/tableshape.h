// Internal to OG8C / OG8O: what a lookup table computes, as far as the bit-parallel sweeps
// need it, in a small per-thread cache keyed by the table's address. Nothing here trusts the
// cache blindly: a program is checked against the 512 entries it stands for before every
// generation, and the own-byte bits a table reads are analysed again whenever the table's
// 64-bit fingerprint changes. Nothing allocates.
//
// Invariant of a Program: for every cell whose own byte agrees with u on ownMask, the table's
// byte at (own << 8 | neighbours) is (f(own plane 0, neighbours) ? 0x80 : 0) | (own plane 0 ?
// c1 : c0), f being the 512-bit function in fbits.
#pragma once

#include <cstdint>

#include "engine/kernels.h"

struct Og8Program {
    enum Kind : uint8_t { None, Counts, Shuffle };
    Kind kind = None;
    bool ready = false;
    uint8_t u = 0;           // the own-byte bits (within ownMask) this program was made for
    uint8_t c0 = 0, c1 = 0;  // low seven result bits of a dead / a live cell
    uint8_t fbits[64] = {};  // bit (alive << 8 | neighbour byte)
    // Counts: f depends on the cell and the number of live cells among the nine. The result
    // is live when that total t is in any[], or in dead[] for a dead cell, or in live[] for
    // a live one.
    uint8_t nAny = 0, nDead = 0, nLive = 0;
    uint8_t any[10] = {}, dead[10] = {}, live[10] = {};
    uint32_t onSet = 0;   // the same function as an on-set (engine/totalcircuit.h)
    int8_t circuit = -1;  // its index among the compiled circuits, or -1
    // Shuffle: 16-entry byte tables indexed by NW, N, NE, W (bits 3..0); table 2 * E + SW;
    // byte bit 7 - (4 * self + 2 * S + SE) holds the result.
    alignas(16) uint8_t shuf[4][16] = {};
    // The whole result byte for (alive << 8 | neighbour byte): the two table pages the
    // program stands for, compared with the table before every generation.
    uint8_t small[512] = {};
};

struct Og8Shape {
    const uint8_t* table = nullptr;
    uint64_t epoch = 0;
    // Bits 0..6 of the own byte that the table reads (plane 0, bit 7, is never in it), valid
    // while the table's fingerprint is still fingerprint.
    bool analysed = false;
    uint8_t ownMask = 0;
    uint64_t fingerprint = 0;
    // The own-byte bits a generation's program is chosen by: all of planes 1..7 until the
    // table has been analysed, then the bits it was found to read.
    uint8_t keyMask = 0x7F;
    Og8Program prog[2];
    unsigned nextSlot = 0;
    // Generations in a row the table route had to do; after a few the bit routes are only
    // tried now and then (or again at once after tableChanged(), or on another instruction
    // path: the shuffle route may be open there).
    unsigned refusals = 0;
    KernelPath refusedOn = KernelPath::Scalar;
};

// This thread's cache slot for ltab.
Og8Shape& og8Shape(const uint8_t* ltab);
// The own-byte bits the table reads, analysed again if the table changed since.
uint8_t og8OwnMask(Og8Shape& shape);
// The program for cells whose own bytes are u or u | 0x80 (kind None when the table is not
// two-state there), checked against the table's entries for them.
const Og8Program& og8Program(Og8Shape& shape, uint8_t u);
// Whether every program made for the shape still matches the table's entries.
bool og8ProgramsCurrent(const Og8Shape& shape);
// Builds a program from scratch (tests compare it with the table).
void og8MakeProgram(const uint8_t* ltab, uint8_t u, Og8Program& p);

// Whether a shuffle program goes bit-parallel on this instruction path here (AVX2; SSSE3's
// byte shuffle on the SSE2 path); elsewhere the table route computes it.
bool og8ShuffleRoute(KernelPath path);

// Records the route a call took (lastOg8Route).
void og8NoteRoute(Og8Route r);
