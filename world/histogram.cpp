// The histogram display: the states grouped by equal palette colours, one bar per group,
// drawn into the idle plane and painted in place of the world.
#include <algorithm>
#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "engine/sized.h"
#include "world/map.h"

namespace {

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
    uint8_t* leader = groupTable();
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
    const int worldW = geo.width(), worldH = geo.height();
    int w = std::min(worldW / bars, 11);
    int gap = 0;
    if (w > 3) {
        gap = 1;
        --w;
    }
    const int margin = (worldW - ((w + gap) * (bars - 1) + w)) / 2;

    // Counts per state. The default world counts in 16-bit words in the scratch plane
    // below its rows; any other world counts aside and clears its scratch plane for the bars.
    uint64_t count[256];
    if (geo.isDefault()) {
        MAPHIST(oldvec, newvec);
        for (int i = 0; i < 256; ++i)
            count[i] = counter(newvec, i);
    } else {
        histSized(geo, oldvec, count, pool());
        std::memset(newvec, 0, geo.used());
    }
    const uint8_t* leader = groupTable();
    bool isMerged[256] = {};
    for (int i = 0; i < 256; ++i)
        if (leader[i] != i) {
            // Sums as the 16-bit counters do in the default world (which never overflow
            // there: at most 64000 cells).
            count[leader[i]] += count[i];
            isMerged[i] = true;
            if (geo.isDefault())
                setCounter(newvec, i, MERGED);
        }
    if (geo.isDefault())
        for (int i = 0; i < 256; ++i)
            if (!isMerged[i])
                setCounter(newvec, i, uint16_t(count[i]));

    // Bars stand on the last row; in the default world the counters lie in the border row
    // and beyond, clear of them.
    int column = 1 + margin;
    int drawn = 0;
    const size_t stride = geo.stride();
    for (int i = 0; i < 256 && drawn < bars; ++i) {
        if (isMerged[i])
            continue;
        if (column < 1 || column + w - 1 > worldW)
            break;
        const uint8_t colour = byteOf(uint8_t(i == 0 ? 7 : i));
        // One row of bar per world row's worth of cells.
        uint64_t h = (count[i] * uint64_t(hbarscale) + uint64_t(worldW) - 1) / uint64_t(worldW);
        int step = 1;
        if (h > uint64_t(worldH)) {
            h = uint64_t(worldH);
            step = 2;
        }
        for (int r = 0; r < int(h); r += step)
            std::memset(newvec + stride * size_t(worldH - r) + size_t(column), colour, size_t(w));
        column += w + gap;
        ++drawn;
    }
    if (mscr)
        mscr->paint(hdc, newvec, width, height);
}
