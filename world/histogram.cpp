// The histogram display: the states grouped by equal palette colours, one bar per group,
// drawn into the idle plane and painted in place of the world.
#include <algorithm>
#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "world/map.h"

namespace {

// state -> lowest state of its colour group, kept in vec1 beyond the plane rows.
constexpr size_t GROUP_TABLE = 65234;

uint16_t counter(const uint8_t* scratch, int s)
{
    const uint8_t* p = scratch + MAPHIST_COUNTS + 2 * size_t(s);
    return uint16_t(p[0] | (p[1] << 8));
}

void setCounter(uint8_t* scratch, int s, uint16_t v)
{
    uint8_t* p = scratch + MAPHIST_COUNTS + 2 * size_t(s);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

constexpr uint16_t MERGED = 0xFFFF;  // no state can count 65535 cells of 64000

}  // namespace

void map::sethisto(Boolean hmode)
{
    histograph = hmode;
    if (!hmode)
        return;
    // The grouping is made here only: a palette changed while the bars are shown counts
    // from the next time they are switched on.
    uint8_t* grouped = newvec;
    uint8_t* leader = vec1 + GROUP_TABLE;
    std::memset(grouped, 0, 256);
    histobars = 0;
    for (int i = 0; i < 256; ++i) {
        if (grouped[i])
            continue;
        ++histobars;
        leader[i] = uint8_t(i);
        for (int j = i + 1; j < 256; ++j)
            if (vgapal[j] == vgapal[i]) {
                grouped[j] = 1;
                leader[j] = uint8_t(i);
            }
    }
}

void map::show(painter* hdc, int16_t width, int16_t height)
{
    if (!histograph) {
        if (mscr)
            mscr->paint(hdc, oldvec, width, height);
        return;
    }

    const int bars = std::max<int>(histobars, 1);
    int w = std::min(WORLD_W / bars, 11);
    int gap = 0;
    if (w > 3) {
        gap = 1;
        --w;
    }
    const int margin = (WORLD_W - ((w + gap) * (bars - 1) + w)) / 2;

    MAPHIST(oldvec, newvec);
    const uint8_t* leader = vec1 + GROUP_TABLE;
    for (int i = 0; i < 256; ++i)
        if (leader[i] != i) {
            setCounter(newvec, leader[i], uint16_t(counter(newvec, leader[i]) + counter(newvec, i)));
            setCounter(newvec, i, MERGED);
        }

    // Bars stand on row 200; the counters lie in row 201 and beyond, clear of them.
    int column = 1 + margin;
    int drawn = 0;
    for (int i = 0; i < 256 && drawn < bars; ++i) {
        const uint16_t count = counter(newvec, i);
        if (count == MERGED)
            continue;
        if (column < 1 || column + w - 1 > WORLD_W)
            break;
        const uint8_t colour = byteOf(uint8_t(i == 0 ? 7 : i));
        uint32_t h = (uint32_t(count) * uint32_t(hbarscale) + 319) / 320;
        int step = 1;
        if (h > uint32_t(WORLD_H)) {
            h = WORLD_H;
            step = 2;
        }
        for (int r = 0; r < int(h); r += step)
            std::memset(newvec + size_t(PLANE_ROW) * size_t(WORLD_H - r) + size_t(column), colour, size_t(w));
        column += w + gap;
        ++drawn;
    }
    if (mscr)
        mscr->paint(hdc, newvec, width, height);
}
