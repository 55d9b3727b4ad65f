/*
 * Edits blocks of cells directly in the world's current plane. Rectangles are first cut to the
 * world by clipToWorld, so the loops after it can address cells without further tests; layBlock
 * and the last step of rotateBlock test each target cell instead. The plane holds bytes and
 * callers deal in states: byteOf and stateOf convert at that boundary, while clearing writes plain
 * 0.
 */
#include "world/selection.h"

#include <algorithm>

#include "engine/plane.h"
#include "engine/randtab.h"
#include "world/globals.h"
#include "world/map.h"

namespace {
// Makes no range check of its own: x and y must already lie inside the world.
uint8_t& cell(int x, int y) { return amap.oldv()[amap.geometry().cellOffset(x, y)]; }
}  // namespace

CellRect clipToWorld(CellRect r)
{
    // With x = -3 and w = 10 the edges become 0 and 7, leaving a width of 7.
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, amap.width()), y1 = std::min(r.y + r.h, amap.height());
    if (x1 <= x0 || y1 <= y0)
        return CellRect{};
    return CellRect{x0, y0, x1 - x0, y1 - y0};
}

void clearInside(CellRect r)
{
    r = clipToWorld(r);
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            cell(x, y) = 0;
}

void clearOutside(CellRect r)
{
    r = clipToWorld(r);
    // A rectangle wholly outside the world clips to empty, and then the entire world is cleared.
    for (int y = 0; y < amap.height(); ++y)
        for (int x = 0; x < amap.width(); ++x)
            if (r.empty() || x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h)
                cell(x, y) = 0;
}

void fillRandom(CellRect r, unsigned percent, uint8_t state)
{
    r = clipToWorld(r);
    percent = std::min(percent, 100u);
    // The program's own generator, so that a run restored to its start repeats.
    const uint32_t limit = uint32_t((uint64_t(percent) << 31) / 100);
    // The limit is a share of 2^31, so 50 percent gives 2^30; the 64-bit product keeps the shift
    // from overflowing. One number is drawn per cell, row by row, so changing the loop order
    // changes the pattern.
    const uint8_t b = byteOf(state);
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            cell(x, y) = kineta::random() < limit ? b : 0;
}

std::vector<uint8_t> blockStates(CellRect r)
{
    r = clipToWorld(r);
    std::vector<uint8_t> out;
    out.reserve(size_t(std::max(r.w, 0)) * size_t(std::max(r.h, 0)));
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            out.push_back(stateOf(cell(x, y)));
    return out;
}

void layBlock(const std::vector<uint8_t>& states, int w, int h, int x0, int y0)
{
    // Too short a vector is refused whole, before anything is written.
    if (w <= 0 || h <= 0 || states.size() < size_t(w) * size_t(h))
        return;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int x = x0 + i, y = y0 + j;
            const uint8_t s = states[size_t(j) * size_t(w) + size_t(i)];
            if (s && x >= 0 && x < amap.width() && y >= 0 && y < amap.height())
                cell(x, y) = byteOf(s);
        }
}

CellRect rotateBlock(CellRect r, bool clockwise)
{
    r = clipToWorld(r);
    if (r.empty())
        return r;
    // Copied out before clearing, because the turned block usually overlaps the old one.
    const std::vector<uint8_t> old = blockStates(r);
    clearInside(r);
    // The same centre, width and height exchanged.
    const int nw = r.h, nh = r.w;
    // Division truncates toward zero, so a turn and its reverse cancel: 5 x 2 shifts by (1, -1),
    // then back by (-1, 1).
    const int nx = r.x + (r.w - nw) / 2, ny = r.y + (r.h - nh) / 2;
    std::vector<uint8_t> turned(old.size());
    for (int j = 0; j < r.h; ++j)
        for (int i = 0; i < r.w; ++i) {
            // Clockwise: (i, j) goes to (h - 1 - j, i); anticlockwise to (j, w - 1 - i).
            const int ti = clockwise ? r.h - 1 - j : j;
            const int tj = clockwise ? i : r.w - 1 - i;
            turned[size_t(tj) * size_t(nw) + size_t(ti)] = old[size_t(j) * size_t(r.w) + size_t(i)];
        }
    // Laid as a whole block: its zero cells are zero too.
    for (int j = 0; j < nh; ++j)
        for (int i = 0; i < nw; ++i) {
            const int x = nx + i, y = ny + j;
            // Cells turned past the world's edge are lost.
            if (x >= 0 && x < amap.width() && y >= 0 && y < amap.height())
                cell(x, y) = byteOf(turned[size_t(j) * size_t(nw) + size_t(i)]);
        }
    return clipToWorld(CellRect{nx, ny, nw, nh});
}

void flipBlock(CellRect r, bool horizontal)
{
    r = clipToWorld(r);
    for (int j = 0; j < r.h; ++j)
        for (int i = 0; i < r.w; ++i) {
            // In a row of width 5, columns 0 and 4 swap, 1 and 3 swap, and 2 stays.
            const int mi = horizontal ? r.w - 1 - i : i;
            const int mj = horizontal ? j : r.h - 1 - j;
            // Each pair once.
            if (mj * r.w + mi <= j * r.w + i)
                continue;
            std::swap(cell(r.x + i, r.y + j), cell(r.x + mi, r.y + mj));
        }
}
