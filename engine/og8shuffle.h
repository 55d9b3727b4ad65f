// Internal to the bit-parallel routes of the eight-neighbour world: the byte-shuffle
// step over 32 (AVX2) or 16 (SSSE3) cells of a row, straight from the bytes. Four
// neighbours form a nibble for four 16-entry byte tables, byte blends on the plane-0 bit
// (the top bit, which blends test) of E and SW pick one table, and three shift-and-blend
// steps on self, S and SE pick the result bit.
#pragma once

#include <cstdint>

#include "engine/kernelpath.h"

#ifdef KINETA_X86
#include <immintrin.h>

namespace og8shuffle {

__attribute__((target("avx2"))) inline __m256i ld32(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

struct ShuffleConsts {
    __m256i t[4], m8, m4, m2, m1, top, lo0, lo1, ref;
};

// The result for 32 cells from column x of rows a, b, c (b the cells' own row), in the top
// bit of each byte; aw, bw and cw are the three rows' western neighbours.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i shuffleResult(const ShuffleConsts& k,
                                                                                    const uint8_t* a, const uint8_t* b,
                                                                                    const uint8_t* c, int x, __m256i aw,
                                                                                    __m256i bw, __m256i cw)
{
    const __m256i nib = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(aw, 4), k.m8),
                                                        _mm256_and_si256(_mm256_srli_epi16(ld32(a + x), 5), k.m4)),
                                        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ld32(a + x + 1), 6), k.m2),
                                                        _mm256_and_si256(_mm256_srli_epi16(bw, 7), k.m1)));
    const __m256i e = ld32(b + x + 1);
    const __m256i y0 = _mm256_blendv_epi8(_mm256_shuffle_epi8(k.t[0], nib), _mm256_shuffle_epi8(k.t[2], nib), e);
    const __m256i y1 = _mm256_blendv_epi8(_mm256_shuffle_epi8(k.t[1], nib), _mm256_shuffle_epi8(k.t[3], nib), e);
    __m256i z = _mm256_blendv_epi8(y0, y1, cw);
    z = _mm256_blendv_epi8(z, _mm256_slli_epi16(z, 4), ld32(b + x));
    z = _mm256_blendv_epi8(z, _mm256_slli_epi16(z, 2), ld32(c + x));
    return _mm256_blendv_epi8(z, _mm256_slli_epi16(z, 1), ld32(c + x + 1));
}

// 32 result bytes (the low bits by the cell's own plane 0), and the cells' differences from
// k.ref ORed into acc.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void shuffleChunk(const ShuffleConsts& k,
                                                                                const uint8_t* a, const uint8_t* b,
                                                                                const uint8_t* c, uint8_t* out, int x,
                                                                                __m256i aw, __m256i bw, __m256i cw,
                                                                                __m256i& acc)
{
    const __m256i z = shuffleResult(k, a, b, c, x, aw, bw, cw);
    const __m256i self = ld32(b + x);
    acc = _mm256_or_si256(acc, _mm256_xor_si256(self, k.ref));
    const __m256i v = _mm256_or_si256(_mm256_and_si256(z, k.top), _mm256_blendv_epi8(k.lo0, k.lo1, self));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
}

// The shuffle route with 16 cells per register, for processors with SSSE3's byte shuffle
// but without AVX2. The byte blends on the top bit are SSE2 masks here (a signed compare
// with zero gives the top bit's mask).
struct ShuffleConsts16 {
    __m128i t[4], m8, m4, m2, m1, top, lo0, lo1, ref;
};

[[gnu::always_inline]] __attribute__((target("ssse3"))) inline __m128i ld16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// a where the top bit of m is clear, b where it is set.
[[gnu::always_inline]] __attribute__((target("ssse3"))) inline __m128i blendTop(__m128i a, __m128i b, __m128i m)
{
    const __m128i sel = _mm_cmplt_epi8(m, _mm_setzero_si128());
    return _mm_or_si128(_mm_andnot_si128(sel, a), _mm_and_si128(sel, b));
}

[[gnu::always_inline]] __attribute__((target("ssse3"))) inline void shuffleChunk16(const ShuffleConsts16& k,
                                                                                   const uint8_t* a, const uint8_t* b,
                                                                                   const uint8_t* c, uint8_t* out,
                                                                                   int x, __m128i aw, __m128i bw,
                                                                                   __m128i cw, __m128i& acc)
{
    const __m128i nib = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_srli_epi16(aw, 4), k.m8), _mm_and_si128(_mm_srli_epi16(ld16(a + x), 5), k.m4)),
        _mm_or_si128(_mm_and_si128(_mm_srli_epi16(ld16(a + x + 1), 6), k.m2),
                     _mm_and_si128(_mm_srli_epi16(bw, 7), k.m1)));
    const __m128i e = ld16(b + x + 1);
    const __m128i y0 = blendTop(_mm_shuffle_epi8(k.t[0], nib), _mm_shuffle_epi8(k.t[2], nib), e);
    const __m128i y1 = blendTop(_mm_shuffle_epi8(k.t[1], nib), _mm_shuffle_epi8(k.t[3], nib), e);
    __m128i z = blendTop(y0, y1, cw);
    const __m128i self = ld16(b + x);
    acc = _mm_or_si128(acc, _mm_xor_si128(self, k.ref));
    z = blendTop(z, _mm_slli_epi16(z, 4), self);
    z = blendTop(z, _mm_slli_epi16(z, 2), ld16(c + x));
    z = blendTop(z, _mm_slli_epi16(z, 1), ld16(c + x + 1));
    const __m128i v = _mm_or_si128(_mm_and_si128(z, k.top), blendTop(k.lo0, k.lo1, self));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
}

}  // namespace og8shuffle
#endif
