#include "display/reduce.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/bandpool.h"
#include "engine/plane.h"

namespace {

// State order is plane-byte order rotated: comparing rotated bytes compares states.
inline uint8_t rotl1(uint8_t b) { return uint8_t((b << 1) | (b >> 7)); }

// acc[i] = max(acc[i], rotl1(row[i])) for i < n; with first, acc[i] = rotl1(row[i]). Sixteen
// bytes at a time where the processor has SSE2 (every x86-64 one).
void foldRow(uint8_t* __restrict acc, const uint8_t* __restrict row, int n, bool first)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        // b << 1 within each byte, plus the top bit brought round to the bottom.
        const __m128i r = _mm_or_si128(_mm_add_epi8(b, b), _mm_and_si128(_mm_cmpgt_epi8(zero, b), one));
        const __m128i m = first ? r : _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i)), r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i), m);
    }
#endif
    if (first)
        for (; i < n; ++i)
            acc[i] = rotl1(row[i]);
    else
        for (; i < n; ++i)
            acc[i] = std::max(acc[i], rotl1(row[i]));
}

// One picture row: the largest state of each block of k cells across rows [y0, y1).
void reduceRow(const Geometry& g, const uint8_t* plane, int k, int bx, int y0, int y1, int outW, uint8_t* out)
{
    const int w = g.width();
    const int x0 = std::min(bx * k, w);
    const int x1 = std::min((bx + outW) * k, w);
    const int n = x1 - x0;
    if (k == 1) {
        // The cells themselves.
        if (n > 0)
            std::memcpy(out, plane + g.cellOffset(x0, y0), size_t(n));
        std::memset(out + std::max(n, 0), 0, size_t(outW - std::max(n, 0)));
        return;
    }
    // Column maxima over the block's rows first, then the maxima across each block's k
    // columns.
    // Per thread (the bands run side by side); the page's WebAssembly runs one thread and
    // has no thread-local storage.
#ifdef __EMSCRIPTEN__
    static uint8_t colMax[Geometry::MAX_SIDE];
#else
    thread_local uint8_t colMax[Geometry::MAX_SIDE];
#endif
    if (n > 0)
        for (int y = y0; y < y1; ++y)
            foldRow(colMax, plane + g.cellOffset(x0, y), n, y == y0);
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
