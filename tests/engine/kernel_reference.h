// Straightforward kernels written from the index definitions, for checking the fast ones:
// every neighbour read separately, no carried state, no border bytes (positions outside
// the world are mapped back in or read as 0 here).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/plane.h"

namespace ref {

using Plane = std::vector<uint8_t>;

inline Plane randomPlane(uint32_t seed)
{
    std::mt19937 g(seed);
    Plane p(PLANE_SIZE);
    for (auto& b : p)
        b = uint8_t(g());
    return p;
}

inline uint8_t rot(uint8_t b) { return stateOf(b); }

// Visible cell (x, y) with wrap-around or zeros outside.
inline uint8_t cell(const Plane& w, int x, int y, bool wrap)
{
    if (wrap) {
        x = (x + WORLD_W) % WORLD_W;
        y = (y + WORLD_H) % WORLD_H;
    } else if (x < 0 || x >= WORLD_W || y < 0 || y >= WORLD_H) {
        return 0;
    }
    return w[cellOffset(x, y)];
}

inline unsigned index8(const Plane& w, int x, int y, bool wrap)
{
    static const int d[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {1, 0}};
    unsigned nb = 0;
    for (int k = 0; k < 8; ++k)
        nb |= unsigned(cell(w, x + d[k][0], y + d[k][1], wrap) >> 7) << (7 - k);
    return unsigned(w[cellOffset(x, y)]) << 8 | nb;
}

inline unsigned indexSum(const Plane& w, int x, int y, bool eight, int16_t aux)
{
    unsigned m = (aux & 0xFF) ? unsigned(aux & 0xFF) : 0xFF;
    unsigned s = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                continue;
            s += rot(cell(w, x + dx, y + dy, true)) & m;
        }
    return unsigned(rot(w[cellOffset(x, y)]) & 0x1F) << 11 | s;
}

// Line cell x (1-based, as in the one-dimensional definitions) of row 1.
inline uint8_t lineCell(const Plane& w, int x, bool wrap) { return cell(w, x - 1, 0, wrap); }

inline unsigned index1d(const Plane& w, int x, int bits, bool wrap)
{
    unsigned nb = 0;
    if (bits == 1) {
        const int off[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
        for (int k = 0; k < 8; ++k)
            nb |= unsigned(lineCell(w, x + off[k], wrap) >> 7) << (7 - k);
    } else if (bits == 2) {
        const int off[4] = {-2, -1, 1, 2};
        for (int k = 0; k < 4; ++k)
            nb |= unsigned(rot(lineCell(w, x + off[k], wrap)) & 3) << (6 - 2 * k);
    } else {
        nb = unsigned(rot(lineCell(w, x - 1, wrap)) & 15) << 4 | (rot(lineCell(w, x + 1, wrap)) & 15);
    }
    return unsigned(lineCell(w, x, wrap)) << 8 | nb;
}

}  // namespace ref
