/*
 * Fills the ring around the visible cells for kernels that read neighbours through it: copied from
 * the opposite edges for a wrapped world, zeros for an open one. The first form has the default
 * layout built in; the second takes the layout from a Geometry and hands default worlds to the
 * first.
 */
#include "engine/border.h"

#include <cstring>

#include "engine/geometry.h"
#include "engine/plane.h"

void prepareBorder(uint8_t* plane, Boolean wrap)
{
    uint8_t* row0 = plane;
    uint8_t* row1 = plane + PLANE_ROW;
    uint8_t* row200 = plane + size_t(PLANE_ROW) * WORLD_H;
    uint8_t* row201 = plane + size_t(PLANE_ROW) * (WORLD_H + 1);
    if (wrap) {
        std::memcpy(row0, row200, PLANE_ROW);
        std::memcpy(row201, row1, PLANE_ROW);
        // Columns come after the rows: row 0 already holds row 200, so its column 0 receives the
        // cell at row 200, column 320, the diagonal corner.
        for (int r = 0; r < PLANE_ROWS; ++r) {
            uint8_t* p = plane + size_t(PLANE_ROW) * r;
            p[PLANE_ROW - 1] = p[1];
            p[0] = p[WORLD_W];
        }
    } else {
        std::memset(row0, 0, PLANE_ROW);
        std::memset(row201, 0, PLANE_ROW);
        for (int r = 1; r <= WORLD_H; ++r) {
            uint8_t* p = plane + size_t(PLANE_ROW) * r;
            p[0] = 0;
            p[PLANE_ROW - 1] = 0;
        }
    }
}

void prepareBorder(const Geometry& g, uint8_t* plane, Boolean wrap)
{
    if (g.isDefault()) {
        prepareBorder(plane, wrap);
        return;
    }
    const size_t s = g.stride();
    const int w = g.width(), h = g.height();
    if (wrap) {
        std::memcpy(plane, plane + g.rowOffset(h), s);
        std::memcpy(plane + g.rowOffset(h + 1), plane + s, s);
        for (int r = 0; r < g.rows(); ++r) {
            uint8_t* p = plane + g.rowOffset(r);
            p[w + 1] = p[1];
            p[0] = p[w];
        }
    } else {
        std::memset(plane, 0, s);
        std::memset(plane + g.rowOffset(h + 1), 0, s);
        // Rows 0 and h + 1 are already cleared whole, corners included.
        for (int r = 1; r <= h; ++r) {
            uint8_t* p = plane + g.rowOffset(r);
            p[0] = 0;
            p[w + 1] = 0;
        }
    }
}
