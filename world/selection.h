// A rectangle of cells of the world and what the Edit menu does to it: clear inside or
// outside, fill at random, rotate and flip in place, take its states out and lay a block
// of states in. Every operation works on the current plane of amap and clips to the
// world; rectangles are in cells, x and y from the top left.
#pragma once

#include <cstdint>
#include <vector>

struct CellRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const CellRect&) const = default;
};

// The part of r inside the world (empty when none is).
CellRect clipToWorld(CellRect r);

void clearInside(CellRect r);
void clearOutside(CellRect r);
// Each cell of r becomes state at random with the given percent (0..100), else 0.
void fillRandom(CellRect r, unsigned percent, uint8_t state);
// Turns the block a quarter turn about its centre; the cells it leaves become 0. Returns
// the rectangle it covers now (clipped to the world).
CellRect rotateBlock(CellRect r, bool clockwise);
// Mirrors the block left to right (horizontal) or top to bottom.
void flipBlock(CellRect r, bool horizontal);
// The states of r, row by row (r clipped to the world first).
std::vector<uint8_t> blockStates(CellRect r);
// Lays a w x h block of states with its top left at (x, y): cells of state 0 leave the
// world as it is (the block is or-ed in), the parts outside the world are left out.
void layBlock(const std::vector<uint8_t>& states, int w, int h, int x, int y);
