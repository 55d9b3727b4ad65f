// OG8C / OG8O. Index = own byte << 8 | neighbour byte, the neighbour byte holding bit 7
// (plane 0) of NW, N, NE, SW, S, SE, W, E from bit 7 down to bit 0.
//
// The vector paths build a whole row of 16-bit indices at once (each neighbour bit is a
// 16-bit shift and a mask, many cells per instruction) into a small stack buffer; the
// table reads stay scalar. The scalar path carries the neighbour byte from cell to cell
// through shift8tab.
#include <cstring>

#include "engine/kernelpath.h"
#include "engine/plane.h"
#include "engine/tableshape.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef KINETA_X86
#include <immintrin.h>
#endif

namespace {

inline unsigned b7(uint8_t b) { return b >> 7; }

// Neighbour byte of column 1 from columns 320, 1 and 2 of rows a (north), b, c (south);
// west is column 0 in the open world (zero there), column 320 in the wrapped one.
inline unsigned firstNeighbours(const uint8_t* a, const uint8_t* b, const uint8_t* c, int west)
{
    return b7(a[west]) << 7 | b7(a[1]) << 6 | b7(a[2]) << 5 | b7(c[west]) << 4 | b7(c[1]) << 3 | b7(c[2]) << 2 |
           b7(b[west]) << 1 | b7(b[2]);
}

// One row through shift8tab; rows a, b, c are the rows above, at and below.
void rowScalar(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, const uint8_t* ltab, int west)
{
    unsigned idx = unsigned(b[1]) << 8 | firstNeighbours(a, b, c, west);
    out[1] = ltab[idx];
    for (int x = 2; x <= WORLD_W; ++x) {
        unsigned l = ((idx << 1) | (idx >> 15)) & 0xFF;
        unsigned h = b7(b[x + 1]) << 2 | b7(c[x + 1]) << 1 | b7(a[x + 1]);
        idx = unsigned(b[x]) << 8 | shift8tab[h * 256 + l];
        out[x] = ltab[idx];
    }
}

// Row of indices for columns 1..320 (idx[0] is column 1). Column 0 is read for column 1's
// western bits; callers with a wrapped world patch idx[0] afterwards.
#ifdef __SSE2__
void indicesSse2(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint16_t* idx)
{
    const __m128i m80 = _mm_set1_epi8(char(0x80)), m40 = _mm_set1_epi8(0x40), m20 = _mm_set1_epi8(0x20),
                  m10 = _mm_set1_epi8(0x10), m08 = _mm_set1_epi8(0x08), m04 = _mm_set1_epi8(0x04),
                  m02 = _mm_set1_epi8(0x02), m01 = _mm_set1_epi8(0x01);
    auto ld = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (int x = 1; x <= WORLD_W; x += 16) {
        __m128i nw = _mm_and_si128(ld(a + x - 1), m80);
        __m128i n = _mm_and_si128(_mm_srli_epi16(ld(a + x), 1), m40);
        __m128i ne = _mm_and_si128(_mm_srli_epi16(ld(a + x + 1), 2), m20);
        __m128i sw = _mm_and_si128(_mm_srli_epi16(ld(c + x - 1), 3), m10);
        __m128i s = _mm_and_si128(_mm_srli_epi16(ld(c + x), 4), m08);
        __m128i se = _mm_and_si128(_mm_srli_epi16(ld(c + x + 1), 5), m04);
        __m128i w = _mm_and_si128(_mm_srli_epi16(ld(b + x - 1), 6), m02);
        __m128i e = _mm_and_si128(_mm_srli_epi16(ld(b + x + 1), 7), m01);
        __m128i nb = _mm_or_si128(_mm_or_si128(_mm_or_si128(nw, n), _mm_or_si128(ne, sw)),
                                  _mm_or_si128(_mm_or_si128(s, se), _mm_or_si128(w, e)));
        __m128i own = ld(b + x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + x - 1), _mm_unpacklo_epi8(nb, own));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + x + 7), _mm_unpackhi_epi8(nb, own));
    }
}
#endif

#ifdef KINETA_X86
__attribute__((target("avx2"))) inline __m256i ld(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) void indicesAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint16_t* idx)
{
    const __m256i m80 = _mm256_set1_epi8(char(0x80)), m40 = _mm256_set1_epi8(0x40), m20 = _mm256_set1_epi8(0x20),
                  m10 = _mm256_set1_epi8(0x10), m08 = _mm256_set1_epi8(0x08), m04 = _mm256_set1_epi8(0x04),
                  m02 = _mm256_set1_epi8(0x02), m01 = _mm256_set1_epi8(0x01);
    for (int x = 1; x <= WORLD_W; x += 32) {
        __m256i nw = _mm256_and_si256(ld(a + x - 1), m80);
        __m256i n = _mm256_and_si256(_mm256_srli_epi16(ld(a + x), 1), m40);
        __m256i ne = _mm256_and_si256(_mm256_srli_epi16(ld(a + x + 1), 2), m20);
        __m256i sw = _mm256_and_si256(_mm256_srli_epi16(ld(c + x - 1), 3), m10);
        __m256i s = _mm256_and_si256(_mm256_srli_epi16(ld(c + x), 4), m08);
        __m256i se = _mm256_and_si256(_mm256_srli_epi16(ld(c + x + 1), 5), m04);
        __m256i w = _mm256_and_si256(_mm256_srli_epi16(ld(b + x - 1), 6), m02);
        __m256i e = _mm256_and_si256(_mm256_srli_epi16(ld(b + x + 1), 7), m01);
        __m256i nb = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(nw, n), _mm256_or_si256(ne, sw)),
                                     _mm256_or_si256(_mm256_or_si256(s, se), _mm256_or_si256(w, e)));
        __m256i own = ld(b + x);
        // The unpacks work within 128-bit lanes: put the halves back in cell order.
        __m256i lo = _mm256_unpacklo_epi8(nb, own), hi = _mm256_unpackhi_epi8(nb, own);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx + x - 1), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx + x + 15), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}
#endif

using IndexRow = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint16_t*);

IndexRow indexRowFor(KernelPath path)
{
    switch (path) {
#ifdef KINETA_X86
    case KernelPath::Avx2: return indicesAvx2;
#endif
#ifdef __SSE2__
    case KernelPath::Sse2: return indicesSse2;
#endif
    default: return nullptr;
    }
}

// The sweep shared by both worlds; the border of oldp is already prepared.
void sweep(const uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, bool wrapped)
{
    const int west = wrapped ? WORLD_W : 0;
    IndexRow indices = indexRowFor(currentKernelPath());
    alignas(32) uint16_t idx[WORLD_W];
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* a = oldp + size_t(PLANE_ROW) * (r - 1);
        const uint8_t* b = a + PLANE_ROW;
        const uint8_t* c = b + PLANE_ROW;
        uint8_t* out = newp + size_t(PLANE_ROW) * r;
        if (!indices) {
            rowScalar(a, b, c, out, ltab, west);
        } else {
            indices(a, b, c, idx);
            if (wrapped)
                idx[0] = uint16_t(unsigned(b[1]) << 8 | firstNeighbours(a, b, c, west));
            lookupRow(idx, out + 1, ltab);
        }
        if (wrapped)
            out[PLANE_ROW - 1] = out[1];
    }
}

}  // namespace

// engine/og8bits.cpp: the bit-parallel routes; false leaves the generation to the table.
bool og8Bits(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, bool wrapped);

// The old plane's border as the sweep reads it. Rows 0 and 201 and column 321 hold the
// wrapped world; column 0 is never read, the first cell of each row takes its western bits
// from column 320 directly.
void prepareWrappedBorder(uint8_t* oldp)
{
    std::memcpy(oldp, oldp + size_t(PLANE_ROW) * WORLD_H, PLANE_ROW);
    std::memcpy(oldp + size_t(PLANE_ROW) * (WORLD_H + 1), oldp + PLANE_ROW, PLANE_ROW);
    for (int r = 0; r < PLANE_ROWS; ++r)
        oldp[size_t(PLANE_ROW) * r + PLANE_ROW - 1] = oldp[size_t(PLANE_ROW) * r + 1];
}

// Whatever another world type or a scratch user left in the border must read as 0.
void prepareOpenBorder(uint8_t* oldp)
{
    std::memset(oldp, 0, PLANE_ROW);
    std::memset(oldp + size_t(PLANE_ROW) * (WORLD_H + 1), 0, PLANE_ROW);
    for (int r = 1; r <= WORLD_H; ++r) {
        oldp[size_t(PLANE_ROW) * r] = 0;
        oldp[size_t(PLANE_ROW) * r + PLANE_ROW - 1] = 0;
    }
}

// The bit routes prepare the border themselves (the streaming passes as they read each
// row), also when they then leave the generation to the table.
void OG8C(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab)
{
    if (!og8Bits(oldp, newp, ltab, true)) {
        prepareWrappedBorder(oldp);
        og8NoteRoute(Og8Route::Table);
        sweep(oldp, newp, ltab, true);
    }
}

void OG8O(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab)
{
    if (!og8Bits(oldp, newp, ltab, false)) {
        prepareOpenBorder(oldp);
        og8NoteRoute(Og8Route::Table);
        sweep(oldp, newp, ltab, false);
    }
}
