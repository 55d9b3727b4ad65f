// Internal to og8Sized: the bit-parallel route for two-state totalistic tables at any
// size. A row is computed 64 cells per word from plane 0 of its three source rows when
// every cell of the row is 0x00 or 0x80 (a cell's own byte is the only whole byte its index
// reads); og8Sized takes the table route for any other row. Either way the bytes are the
// table's.
#pragma once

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

// New columns 1..w of a row (out points at column 0) from the rows above (a), at (b) and
// below (c), whose columns 0 and w + 1 hold what the table route reads there: wrapped,
// column 0 is not prepared and column w stands in for it.
void totalisticRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, int w,
                   bool wrapped, const TotalisticTable& t);
