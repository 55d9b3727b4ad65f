/*
 * Strokes write straight into the plane of amap shown now, while the list of former bytes builds
 * up for undo. begin opens a stroke, lineTo extends it and end hands the list over; outside a
 * stroke the last two do nothing. Both drawing calls go through put, which clips.
 */
#include "world/celldraw.h"

#include <cstdlib>
#include <utility>

#include "engine/plane.h"
#include "world/globals.h"
#include "world/map.h"

namespace {
bool inWorld(int x, int y) { return x >= 0 && x < amap.width() && y >= 0 && y < amap.height(); }
}  // namespace

int CellDrawing::stateAt(int x, int y)
{
    if (!inWorld(x, y))
        return -1;
    return stateOf(amap.oldv()[amap.geometry().cellOffset(x, y)]);
}

void CellDrawing::put(int x, int y)
{
    if (!inWorld(x, y))
        return;
    const size_t at = amap.geometry().cellOffset(x, y);
    // The current plane changes place with every generation: always write the one shown now.
    uint8_t& cell = amap.oldv()[at];
    // Only the first visit records the old byte, so undo restores what preceded the stroke even
    // where it crosses itself.
    if (touched.insert(uint32_t(at)).second) {
        if (cell != current.byte)
            current.changes.push_back({uint32_t(at), cell});
        else
            return;
    }
    cell = current.byte;
}

void CellDrawing::begin(int x, int y, uint8_t state)
{
    if (inStroke)
        end();
    inStroke = true;
    current = Stroke{byteOf(state), {}};
    touched.clear();
    lastX = x;
    lastY = y;
    put(x, y);
}

void CellDrawing::lineTo(int x, int y)
{
    if (!inStroke)
        return;
    // Bresenham: every step moves one cell along the longer axis, so the line is connected.
    int x0 = lastX, y0 = lastY;
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    // From (0,0) to (3,1) err starts at 3 - 1 = 2, giving (0,0), (1,0), (2,1), (3,1).
    int err = dx + dy;
    for (;;) {
        put(x0, y0);
        if (x0 == x && y0 == y)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    // Kept even outside the world, so a drag that returns enters at the right cell.
    lastX = x;
    lastY = y;
}

bool CellDrawing::end()
{
    if (!inStroke)
        return false;
    inStroke = false;
    touched = {};
    // Must be read before the move below takes the list.
    const bool changed = !current.changes.empty();
    if (history)
        history->recordStroke(std::move(current.changes), current.byte);
    current = Stroke{};
    return changed;
}
