// The one-dimensional kernels: row 1 is the line, rows 2..200 its history. Each step
// pushes the history down one row (one block copy) and computes the new row 1, carrying
// the left part of the neighbour byte from cell to cell.
#include <cstring>

#include "engine/kernels.h"
#include "engine/plane.h"

namespace {

constexpr size_t HISTORY = size_t(PLANE_ROW) * (WORLD_H - 1);  // rows 1..199, 64078 bytes

inline unsigned b7(uint8_t b) { return b >> 7; }
inline unsigned rot(uint8_t b) { return uint8_t((b << 1) | (b >> 7)); }

// Copies the history and writes the n extension cells past column 320 of the old line:
// the line's first n cells when wrapped, zeros when open. The old rows they overlay
// (row 1's column 321, row 2's first columns) have been copied already.
inline void prepare(uint8_t* oldrow1, uint8_t* newrow1, int n, bool wrapped)
{
    std::memcpy(newrow1 - 1 + PLANE_ROW, oldrow1 - 1, HISTORY);
    for (int k = 0; k < n; ++k)
        oldrow1[WORLD_W + k] = wrapped ? oldrow1[k] : 0;
}

// b(x) for x = 1..320 is line[x - 1]; left of the line it wraps or reads 0.
inline uint8_t leftCell(const uint8_t* line, int x, bool wrapped) { return wrapped ? line[x + WORLD_W - 1] : 0; }

void og1(uint8_t* line, uint8_t* out, const uint8_t* ltab, bool wrapped)
{
    prepare(line, out, 4, wrapped);
    unsigned nb = b7(leftCell(line, -3, wrapped)) << 7 | b7(leftCell(line, -2, wrapped)) << 6 |
                  b7(leftCell(line, -1, wrapped)) << 5 | b7(leftCell(line, 0, wrapped)) << 4 | b7(line[1]) << 3 |
                  b7(line[2]) << 2 | b7(line[3]) << 1 | b7(line[4]);
    for (int i = 0; i < WORLD_W; ++i) {
        out[i] = ltab[unsigned(line[i]) << 8 | nb];
        unsigned l = ((nb << 1) | b7(line[i])) & 0xFF;
        nb = shift1tab[b7(line[i + 5]) << 8 | l];  // the cell four right of the next one
    }
}

void og2(uint8_t* line, uint8_t* out, const uint8_t* ltab, bool wrapped)
{
    prepare(line, out, 2, wrapped);
    unsigned nb = (rot(leftCell(line, -1, wrapped)) & 3) << 6 | (rot(leftCell(line, 0, wrapped)) & 3) << 4 |
                  (rot(line[1]) & 3) << 2 | (rot(line[2]) & 3);
    for (int i = 0; i < WORLD_W; ++i) {
        out[i] = ltab[unsigned(line[i]) << 8 | nb];
        unsigned l = ((nb << 2) | (rot(line[i]) & 3)) & 0xFF;
        nb = shift2tab[(rot(line[i + 3]) & 3) << 8 | l];
    }
}

void og4(uint8_t* line, uint8_t* out, const uint8_t* ltab, bool wrapped)
{
    prepare(line, out, 1, wrapped);
    unsigned left = rot(leftCell(line, 0, wrapped)) & 15;
    for (int i = 0; i < WORLD_W; ++i) {
        unsigned own = rot(line[i]) & 15;
        out[i] = ltab[unsigned(line[i]) << 8 | left << 4 | (rot(line[i + 1]) & 15)];
        left = own;
    }
}

}  // namespace

void OG1C(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab) { og1(oldrow1, newrow1, ltab, true); }
void OG1O(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab) { og1(oldrow1, newrow1, ltab, false); }
void OG2C(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab) { og2(oldrow1, newrow1, ltab, true); }
void OG2O(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab) { og2(oldrow1, newrow1, ltab, false); }
void OG4C(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab) { og4(oldrow1, newrow1, ltab, true); }
void OG4O(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab) { og4(oldrow1, newrow1, ltab, false); }
