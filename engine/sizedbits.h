// Internal to og8Sized: the bit-parallel route for two-state totalistic tables at any
// size. A row is computed 64 cells per word from plane 0 of its three source rows when
// every cell of the row is 0x00 or 0x80 (a cell's own byte is the only whole byte its index
// reads); og8Sized takes the table route for any other row. Either way the bytes are the
// table's.
#pragma once

#include <cstddef>
#include <cstdint>

// A two-state totalistic table: for own bytes 0x00 and 0x80 every entry is 0x00 or 0x80
// and depends only on the number of live neighbours. Bit k of birth / survive: a dead /
// live cell with k live neighbours becomes 0x80.
struct TotalisticTable {
    uint16_t birth = 0, survive = 0;
};

// Reads the 512 entries for own bytes 0x00 and 0x80; false when they are not of that form.
bool totalisticTable(const uint8_t* ltab, TotalisticTable& out);

// Whether columns 1..w of a plane row are all 0x00 or 0x80.
bool twoStateRow(const uint8_t* row, int w);

// Plane 0 of the last rows packed, one slot per row number mod 3, so that a sweep packs
// each row once rather than three times. One per band (on its stack).
struct PackedRows {
    static constexpr int MAX_WORDS = 257;  // (16384 + 2 + 63) / 64, and a zero word each side
    uint64_t words[3][MAX_WORDS + 2];
    int rowOf[3] = {-1, -1, -1};
};

// New columns 1..w of plane row r (out points at its column 0) from plane rows r - 1, r and
// r + 1 of the old plane (rows stride bytes apart), whose columns 0 and w + 1 hold what the table route reads there:
// wrapped, column 0 is not prepared and column w stands in for it.
void totalisticRow(PackedRows& packed, const uint8_t* plane, size_t stride, int r, uint8_t* out, int w, bool wrapped,
                   const TotalisticTable& t);
