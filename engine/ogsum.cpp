// OG8R / OG8L. Index = (own state & 0x1F) << 11 | S, S the sum of the neighbours' state
// values, each ANDed with the mask. Both always wrap.
//
// The vector path widens each row's masked states to 16 bits once (a rolling window of
// three rows), so every sum is a few 16-bit vector adds of shifted loads.
#include <cstring>

#include "engine/border.h"
#include "engine/kernelpath.h"
#include "engine/plane.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

inline unsigned rot(uint8_t b) { return uint8_t((b << 1) | (b >> 7)); }

template <bool Eight>
void sweepScalar(const uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, unsigned m)
{
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* a = oldp + size_t(PLANE_ROW) * (r - 1);
        const uint8_t* b = a + PLANE_ROW;
        const uint8_t* c = b + PLANE_ROW;
        uint8_t* out = newp + size_t(PLANE_ROW) * r;
        for (int x = 1; x <= WORLD_W; ++x) {
            unsigned s = (rot(a[x]) & m) + (rot(b[x - 1]) & m) + (rot(b[x + 1]) & m) + (rot(c[x]) & m);
            if (Eight)
                s += (rot(a[x - 1]) & m) + (rot(a[x + 1]) & m) + (rot(c[x - 1]) & m) + (rot(c[x + 1]) & m);
            out[x] = ltab[(rot(b[x]) & 0x1F) << 11 | s];
        }
    }
}

#ifdef __SSE2__

constexpr int WIDE = 336;  // columns 0..321 rounded up to whole 16-byte loads

inline __m128i rotv(__m128i v)
{
    return _mm_or_si128(_mm_add_epi8(v, v), _mm_and_si128(_mm_srli_epi16(v, 7), _mm_set1_epi8(1)));
}

// Masked state values of columns 0..321 of one row, as 16-bit numbers.
inline void widen(const uint8_t* row, uint16_t* w, __m128i m)
{
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x < WIDE; x += 16) {
        __m128i v = _mm_and_si128(rotv(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x))), m);
        _mm_store_si128(reinterpret_cast<__m128i*>(w + x), _mm_unpacklo_epi8(v, zero));
        _mm_store_si128(reinterpret_cast<__m128i*>(w + x + 8), _mm_unpackhi_epi8(v, zero));
    }
}

inline __m128i ld16(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// A small mask keeps every sum below n * m, so only the first n * m + 1 entries of each
// of the 32 blocks of 2048 are read. Those entries all fall into a few cache sets and
// evict each other; packed into a small table of their own they stay in the cache.
constexpr size_t COMPACT_MAX = 8192;

template <bool Eight>
void sweepSse2(const uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, unsigned m)
{
    alignas(16) uint16_t rows[3][WIDE];
    alignas(16) uint16_t idx[WORLD_W];
    alignas(64) uint8_t compact[COMPACT_MAX];
    // The table actually read: own part * stride + sum.
    unsigned stride = 2048;
    const unsigned span = (Eight ? 8 : 4) * m + 1;
    if (32 * span <= COMPACT_MAX) {
        stride = span;
        for (unsigned own = 0; own < 32; ++own)
            std::memcpy(compact + own * span, ltab + own * 2048, span);
        ltab = compact;
    }
    const __m128i strideV = _mm_set1_epi16(short(stride));
    const __m128i mv = _mm_set1_epi8(char(m));
    const __m128i low5 = _mm_set1_epi8(0x1F), zero = _mm_setzero_si128();
    uint16_t* up = rows[0];
    uint16_t* mid = rows[1];
    uint16_t* down = rows[2];
    // The last row's widening reads up to 14 bytes past column 321 of row 201; they lie
    // inside the plane block and are never used.
    widen(oldp, up, mv);
    widen(oldp + PLANE_ROW, mid, mv);
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* b = oldp + size_t(PLANE_ROW) * r;
        widen(b + PLANE_ROW, down, mv);
        for (int x = 1; x <= WORLD_W; x += 16) {
            __m128i own = _mm_and_si128(rotv(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))), low5);
            __m128i ownLo = _mm_mullo_epi16(_mm_unpacklo_epi8(own, zero), strideV);
            __m128i ownHi = _mm_mullo_epi16(_mm_unpackhi_epi8(own, zero), strideV);
            for (int half = 0; half < 2; ++half) {
                const int p = x + 8 * half;
                __m128i s = _mm_add_epi16(_mm_add_epi16(ld16(up + p), ld16(down + p)),
                                          _mm_add_epi16(ld16(mid + p - 1), ld16(mid + p + 1)));
                if (Eight)
                    s = _mm_add_epi16(s, _mm_add_epi16(_mm_add_epi16(ld16(up + p - 1), ld16(up + p + 1)),
                                                       _mm_add_epi16(ld16(down + p - 1), ld16(down + p + 1))));
                _mm_store_si128(reinterpret_cast<__m128i*>(idx + p - 1), _mm_add_epi16(s, half ? ownHi : ownLo));
            }
        }
        lookupRow(idx, newp + size_t(PLANE_ROW) * r + 1, ltab);
        uint16_t* t = up;
        up = mid;
        mid = down;
        down = t;
    }
}

#endif

template <bool Eight>
void sumKernel(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int16_t aux)
{
    prepareBorder(oldp, True);
    const unsigned m = (aux & 0xFF) ? unsigned(aux & 0xFF) : 0xFFu;
#ifdef __SSE2__
    if (currentKernelPath() != KernelPath::Scalar) {
        sweepSse2<Eight>(oldp, newp, ltab, m);
        return;
    }
#endif
    sweepScalar<Eight>(oldp, newp, ltab, m);
}

}  // namespace

void OG8R(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int16_t aux) { sumKernel<true>(oldp, newp, ltab, aux); }

void OG8L(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int16_t aux) { sumKernel<false>(oldp, newp, ltab, aux); }
