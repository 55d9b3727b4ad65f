// The border ring of a plane (rows 0 and 201, columns 0 and 321), as the kernels that
// read all eight neighbours through it need it: the wrapped world or zeros.
#pragma once

#include <cstdint>

#include "engine/boolean.h"

// wrap: row 0 = row 200, row 201 = row 1, then for every row 0..201 column 321 = column 1
// and column 0 = column 320 (so the corners hold the diagonally opposite corners).
// Open: rows 0 and 201 and columns 0 and 321 of rows 1..200 become 0.
void prepareBorder(uint8_t* plane, Boolean wrap);

class Geometry;
// The same ring for a whole plane laid out by g (rows 0 and height + 1, columns 0 and
// width + 1); at the default geometry exactly the call above.
void prepareBorder(const Geometry& g, uint8_t* plane, Boolean wrap);
