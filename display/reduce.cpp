#include "display/reduce.h"

#include <algorithm>
#include <cstring>

#include "engine/bandpool.h"
#include "engine/plane.h"

namespace {

// State order is plane-byte order rotated: comparing rotated bytes compares states.
inline uint8_t rotl1(uint8_t b) { return uint8_t((b << 1) | (b >> 7)); }

// One picture row: the largest state of each block of k cells across rows [y0, y1).
void reduceRow(const Geometry& g, const uint8_t* plane, int k, int bx, int y0, int y1, int outW, uint8_t* out)
{
    const int w = g.width();
    // Column maxima over the block's rows first (a plain loop the compiler vectorises), then
    // the maxima across each block's k columns.
    // (one per thread; the page's build has a single thread and no thread-local storage)
#ifdef __EMSCRIPTEN__
    static uint8_t colMax[Geometry::MAX_SIDE];
#else
    thread_local uint8_t colMax[Geometry::MAX_SIDE];
#endif
    const int x0 = std::min(bx * k, w);
    const int x1 = std::min((bx + outW) * k, w);
    const int n = x1 - x0;
    std::memset(colMax, 0, size_t(std::max(n, 0)));
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = plane + g.cellOffset(x0, y);
        for (int i = 0; i < n; ++i)
            colMax[i] = std::max(colMax[i], rotl1(row[i]));
    }
    for (int px = 0; px < outW; ++px) {
        const int a = px * k, b = std::min(a + k, n);
        uint8_t m = 0;
        for (int i = a; i < b; ++i)
            m = std::max(m, colMax[i]);
        out[px] = byteOf(m);
    }
}

}  // namespace

void reduceBlocks(const Geometry& g, const uint8_t* plane, int k, int bx, int by, int outW, int outH, uint8_t* out,
                  size_t outStride, BandPool* pool)
{
    k = std::clamp(k, 1, MAX_REDUCTION);
    if (outW <= 0 || outH <= 0)
        return;
    bx = std::max(bx, 0);
    by = std::max(by, 0);
    auto rows = [&](int, int first, int last) {
        for (int py = first; py < last; ++py) {
            uint8_t* o = out + size_t(py) * outStride;
            const int y0 = (by + py) * k, y1 = std::min(y0 + k, g.height());
            if (y0 >= g.height()) {
                std::memset(o, 0, size_t(outW));
                continue;
            }
            reduceRow(g, plane, k, bx, y0, y1, outW, o);
        }
    };
    if (pool)
        pool->run(outH, size_t(outW) * size_t(k) * size_t(k), rows);
    else
        rows(0, 0, outH);
}
