// Zooming out: a picture of the world in which one pixel stands for a k x k block of cells
// (k = 2, 4, ... 64). A block shows the largest state value among its cells, so a lone live
// cell stays visible at every scale and an empty block is state 0. Blocks cut by the
// world's right or bottom edge take the cells that are there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/geometry.h"

class BandPool;

constexpr int MAX_REDUCTION = 64;

// Pixels (px, py) for px in 0..outW-1, py in 0..outH-1 of the picture at scale 1:k, where
// pixel (px, py) covers cells x in [(bx + px) k, (bx + px + 1) k), y likewise from by: the
// block's largest state in plane-byte form (so the screen's palette applies), written to
// out + py * outStride + px. Pixels whose block lies wholly outside the world are 0.
// k from 1 (a plain copy) to MAX_REDUCTION; the plane is a whole plane of g.
void reduceBlocks(const Geometry& g, const uint8_t* plane, int k, int bx, int by, int outW, int outH, uint8_t* out,
                  size_t outStride, BandPool* pool = nullptr);

// The size of the whole world's picture at 1:k (rounded up).
inline int reducedSide(int cells, int k) { return (cells + k - 1) / k; }
