// The bit-parallel routes of OG8C / OG8O (see kernels.h and engine/tableshape.h).
//
// Counts: plane 0 of rows 1..200 packed into five 64-bit words a row (bit b of word w is
// column 64 w + b + 1), rows 0 and 201 holding the wrapped rows or zeros. Per column the
// three cells above, at and below are summed into two bit planes, then the left, middle and
// right column sums (across the torus's seam from the other end's word, or zeros) into the
// four bits of the total of nine; the rule's totals are matched against them. One 64-bit
// word, SSE2 or AVX2 register holds one, two or four rows of one word column. On SSE2 and
// AVX2 one pass packs rows a band ahead of the rows it computes and turns each band's
// results straight back into bytes with the rule's constant low bits.
//
// Shuffle (AVX2): 32 cells per register straight from the bytes. Four neighbours form a
// nibble for four 16-entry byte tables, byte blends on the plane-0 bit (the top bit, which
// blends test) of E and SW pick one table, and three shift-and-blend steps on self, S and SE
// pick the result bit.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/kernelpath.h"
#include "engine/og8shuffle.h"
#include "engine/plane.h"
#include "engine/tableshape.h"
#include "engine/totalcircuit.h"
#include "engine/totaleval.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef KINETA_X86
#include <immintrin.h>
#endif

bool og8Bits(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, bool wrapped);
void prepareWrappedBorder(uint8_t* oldp);  // engine/og8.cpp
void prepareOpenBorder(uint8_t* oldp);

namespace {

constexpr int ROWS = PLANE_ROWS + 2;  // 0..201, and two words that keep rows 32-byte aligned
constexpr int WORDS = 5;              // five words of 64 columns

using Bits = uint64_t[WORDS][ROWS];
using Out = uint64_t[5][ROWS];

// ---- the adder tree, for any lane type --------------------------------------------------

// Vertical sums of word column w: bit planes of weight 1 (s0) and 2 (s1).
template <class V>
[[gnu::always_inline]] inline void columnSums(const Bits& bits, int w, int r, V& s0, V& s1)
{
    V a, b, c;
    LD(a, &bits[w][r - 1]);
    LD(b, &bits[w][r]);
    LD(c, &bits[w][r + 1]);
    const V x = a ^ b;
    s0 = x ^ c;
    s1 = (a & b) | (x & c);
}

using og8eval::CompiledTotals;
using og8eval::ListedTotals;

// Rows r.. (one per lane of V) of all five words; word w of lane row i goes to
// out[w * stride + i].
template <class V, class Eval>
[[gnu::always_inline]] inline void countRows(const Bits& bits, uint64_t* out, size_t stride, const Og8Program& pr,
                                             int r, bool wrapped)
{
    V p0{}, p1{}, m0, m1, n0{}, n1{};  // sums of the previous, this and the next word column
    columnSums(bits, 0, r, m0, m1);
    const V first0 = m0, first1 = m1;  // beyond word 5 on the torus
    if (wrapped)
        columnSums(bits, 4, r, p0, p1);
#pragma GCC unroll 5
    for (int w = 1; w <= 5; ++w) {
        if (w < 5) {
            columnSums(bits, w, r, n0, n1);
        } else if (wrapped) {
            n0 = first0;
            n1 = first1;
        } else {
            n0 = n1 = V{};
        }
        const V aL = (m0 << 1) | (p0 >> 63), aR = (m0 >> 1) | (n0 << 63);
        const V bL = (m1 << 1) | (p1 >> 63), bR = (m1 >> 1) | (n1 << 63);
        const V x = aL ^ m0, t0 = x ^ aR, k = (aL & m0) | (x & aR);
        const V y = bL ^ m1, u = y ^ bR, v = (bL & m1) | (y & bR);
        const V t1 = k ^ u, c2 = k & u, t2 = v ^ c2, t3 = v & c2;
        V self;
        LD(self, &bits[w - 1][r]);
        V f;
        Eval::eval(f, pr, t0, t1, t2, t3, self);
        ST(out + size_t(w - 1) * stride, f);
        p0 = m0, p1 = m1, m0 = n0, m1 = n1;
    }
}

using V1 = uint64_t;
using V2 = uint64_t __attribute__((vector_size(16)));
using V4 = uint64_t __attribute__((vector_size(32)));

void countScalar(const Bits& bits, Out& out, const Og8Program& pr, bool wrapped)
{
    for (int r = 1; r <= WORLD_H; ++r)
        countRows<V1, ListedTotals>(bits, &out[0][r], ROWS, pr, r, wrapped);
}

// ---- packing plane 0 into words and back ------------------------------------------------
// The packers also AND and OR every visible byte together: the bits on which all cells
// agree are those set in both or in neither.

inline const uint8_t* rowAt(const uint8_t* p, int r) { return p + size_t(PLANE_ROW) * r + 1; }
inline uint8_t* rowAt(uint8_t* p, int r) { return p + size_t(PLANE_ROW) * r + 1; }

// The old plane's border as the table route reads it, prepared by the streaming passes row
// by row while the row is at hand: on the torus column 321 repeats column 1 and rows 0 and
// 201 repeat rows 200 and 1, border columns included; in the open world all of it is zero.

// A row's border bytes, each written only when it differs: usually it is right already (the
// new plane's column 321 is written as the seam, its column 0 is never written), and the
// passes are bound by their loads and stores.
inline void prepareRowBorder(uint8_t* col1, bool wrapped)
{
    if (wrapped) {
        if (col1[WORLD_W] != col1[0]) [[unlikely]]
            col1[WORLD_W] = col1[0];
    } else if ((col1[-1] | col1[WORLD_W]) != 0) [[unlikely]] {
        col1[-1] = 0;
        col1[WORLD_W] = 0;
    }
}

inline void copyBorderRow(uint8_t* p, int to, int from)
{
    std::memcpy(p + size_t(PLANE_ROW) * to, p + size_t(PLANE_ROW) * from, PLANE_ROW);
}

inline void clearBorderRows(uint8_t* p)
{
    std::memset(p, 0, PLANE_ROW);
    std::memset(p + size_t(PLANE_ROW) * (WORLD_H + 1), 0, PLANE_ROW);
}

constexpr uint64_t ONES = 0x0101010101010101ull;

struct Scan {
    uint8_t all = 0xFF, some = 0;
    uint8_t same() const { return uint8_t(~(all ^ some)); }
    void fold(uint64_t a, uint64_t s)
    {
        for (int i = 0; i < 8; ++i) {
            all &= uint8_t(a >> (8 * i));
            some |= uint8_t(s >> (8 * i));
        }
    }
};

Scan packScalar(const uint8_t* oldp, Bits& bits)
{
    uint64_t all = ~0ull, some = 0;
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* p = rowAt(oldp, r);
        for (int w = 0; w < 5; ++w) {
            uint64_t word = 0;
            for (int q = 0; q < 8; ++q) {
                uint64_t x;
                std::memcpy(&x, p + 64 * w + 8 * q, 8);
                all &= x;
                some |= x;
                word |= (((x >> 7) & ONES) * 0x0102040810204080ull >> 56) << (8 * q);
            }
            bits[w][r] = word;
        }
    }
    Scan s;
    s.fold(all, some);
    return s;
}

// Byte j of entry v is 0x80 when bit j of v is set.
constexpr auto spread = [] {
    struct T {
        uint64_t v[256];
    } t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned j = 0; j < 8; ++j)
            if (b >> j & 1)
                t.v[b] |= uint64_t(0x80) << (8 * j);
    return t;
}();

// Result bytes: plane 0 from out, the low bits c0 or c1 by the cell's own plane 0 (bits).
void unpackScalar(const Out& out, const Bits& bits, uint8_t* newp, uint8_t c0, uint8_t c1)
{
    const uint64_t lo0 = c0 * ONES, diff = (c0 ^ c1) * ONES;
    for (int r = 1; r <= WORLD_H; ++r) {
        uint8_t* dst = rowAt(newp, r);
        for (int w = 0; w < 5; ++w)
            for (int q = 0; q < 8; ++q) {
                const uint64_t live = (spread.v[(bits[w][r] >> (8 * q)) & 0xFF] >> 7) * 0xFF;
                const uint64_t v = spread.v[(out[w][r] >> (8 * q)) & 0xFF] | (lo0 ^ (live & diff));
                std::memcpy(dst + 64 * w + 8 * q, &v, 8);
            }
    }
}

#ifdef __SSE2__
// One row of the streaming pass (countsPass below) with 16-byte registers, for CPUs and
// builds without AVX2 (WebAssembly SIMD among them): its border prepared, packed, and
// its bytes' differences from ref ORed into acc.
inline void packRowSse2(uint8_t* oldp, Bits& bits, int r, __m128i ref, __m128i& acc, bool wrapped)
{
    uint8_t* p = rowAt(oldp, r);
    prepareRowBorder(p, wrapped);
#pragma GCC unroll 5
    for (int w = 0; w < 5; ++w) {
        uint64_t word = 0;
#pragma GCC unroll 5
        for (int q = 0; q < 4; ++q) {
            const __m128i x = _mm_xor_si128(ref,
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * w + 16 * q)));
            acc = _mm_or_si128(acc, x);
            word |= uint64_t(unsigned(_mm_movemask_epi8(x))) << (16 * q);
        }
        bits[w][r] = word;
    }
}

// The four 16-byte groups of 0xFF / 0x00 for the 64 bits of m: each byte of m spread
// over eight bytes by unpacking it with itself three times.
inline void expand64(uint64_t m, __m128i e[4])
{
    const __m128i sel = _mm_set1_epi64x(0x8040201008040201ll);
    const __m128i x = _mm_set1_epi64x(int64_t(m));
    const __m128i y = _mm_unpacklo_epi8(x, x);
    const __m128i z0 = _mm_unpacklo_epi16(y, y), z1 = _mm_unpackhi_epi16(y, y);
    e[0] = _mm_unpacklo_epi32(z0, z0);
    e[1] = _mm_unpackhi_epi32(z0, z0);
    e[2] = _mm_unpacklo_epi32(z1, z1);
    e[3] = _mm_unpackhi_epi32(z1, z1);
#pragma GCC unroll 5
    for (int k = 0; k < 4; ++k)
        e[k] = _mm_cmpeq_epi8(_mm_and_si128(e[k], sel), sel);
}

// 64 result bytes from the 64 bits of m (and the cells' own plane 0 in self when the low
// bits of dead and live cells differ).
template <bool Split>
inline void unpackWordSse2(uint8_t* dst, uint64_t m, uint64_t self, __m128i lo0, __m128i diff)
{
    const __m128i top = _mm_set1_epi8(char(0x80));
    __m128i f[4], s[4];
    expand64(m, f);
    if constexpr (Split)
        expand64(self, s);
#pragma GCC unroll 5
    for (int k = 0; k < 4; ++k) {
        __m128i lo = lo0;
        if constexpr (Split)
            lo = _mm_xor_si128(lo0, _mm_and_si128(s[k], diff));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), _mm_or_si128(_mm_and_si128(f[k], top), lo));
    }
}

#endif

#ifdef KINETA_X86
// The same row with 32-byte registers.
__attribute__((target("avx2"))) inline void packRowAvx2(uint8_t* oldp, Bits& bits, int r, __m256i ref, __m256i& acc,
                                                        bool wrapped)
{
    uint8_t* p = rowAt(oldp, r);
    prepareRowBorder(p, wrapped);
#pragma GCC unroll 5
    for (int w = 0; w < 5; ++w) {
        const __m256i a = _mm256_xor_si256(ref, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * w)));
        const __m256i b = _mm256_xor_si256(ref, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * w + 32)));
        acc = _mm256_or_si256(acc, _mm256_or_si256(a, b));
        const uint64_t word = uint64_t(uint32_t(_mm256_movemask_epi8(a))) | uint64_t(uint32_t(_mm256_movemask_epi8(b)))
                                                                                << 32;
        bits[w][r] = word;
    }
}

// 64 result bytes from the 64 bits at m (and the cells' own plane 0 at self when the low
// bits of dead and live cells differ).
template <bool Split>
__attribute__((target("avx2"))) inline void unpackWordAvx2(uint8_t* dst, const uint64_t* m, const uint64_t* self,
                                                           __m256i lo0, __m256i lo1, __m256i hi0)
{
    const __m256i pickA = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                           3, 3, 3, 3, 3, 3);
    const __m256i pickB = _mm256_add_epi8(pickA, _mm256_set1_epi8(4));
    const __m256i sel = _mm256_set1_epi64x(0x8040201008040201ll);
    const __m256i x = _mm256_castpd_si256(_mm256_broadcast_sd(reinterpret_cast<const double*>(m)));
    const __m256i fa = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(x, pickA), sel), sel);
    const __m256i fb = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(x, pickB), sel), sel);
    __m256i va, vb;
    if constexpr (Split) {
        const __m256i top = _mm256_set1_epi8(char(0x80));
        const __m256i y = _mm256_castpd_si256(_mm256_broadcast_sd(reinterpret_cast<const double*>(self)));
        const __m256i sa = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(y, pickA), sel), sel);
        const __m256i sb = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(y, pickB), sel), sel);
        va = _mm256_or_si256(_mm256_blendv_epi8(lo0, lo1, sa), _mm256_and_si256(fa, top));
        vb = _mm256_or_si256(_mm256_blendv_epi8(lo0, lo1, sb), _mm256_and_si256(fb, top));
    } else {
        va = _mm256_blendv_epi8(lo0, hi0, fa);
        vb = _mm256_blendv_epi8(lo0, hi0, fb);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), va);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), vb);
}

#endif

// ---- the streaming pass, for either register width ---------------------------------------
// Rows are packed a band or two ahead of the band of rows (one per lane) that needs them,
// and each band's results go straight back to bytes, so the packed words never leave L1
// and no result array is written. Packing XORs the bytes with ref (bit 7 clear, so the top
// bits are plane 0 still) and ORs them together: the result is the set of planes 1..7 on
// which some visible cell differs from ref. The old plane's border is prepared on the way.
//
// Isa supplies the register type, the row packer and the word unpacker; countsPass is
// instantiated inside wrappers compiled for each instruction set, which inline all of it.

#ifdef __SSE2__
struct Sse2Isa {
    using V = V2;
    using Reg = __m128i;
    static constexpr int lanes = 2;
    static constexpr int offset = 0;  // the words' start in the aligned buffer
    static void splat(Reg& v, uint8_t b) { v = _mm_set1_epi8(char(b)); }
    static void zero(Reg& v) { v = _mm_setzero_si128(); }
    static void packRow(uint8_t* oldp, Bits& bits, int r, const Reg& ref, Reg& acc, bool wrapped)
    {
        packRowSse2(oldp, bits, r, ref, acc, wrapped);
    }
    template <bool Split>
    struct Unpack {
        Reg lo0, diff;
        explicit Unpack(const Og8Program& pr)
        {
            splat(lo0, pr.c0);
            splat(diff, uint8_t(pr.c0 ^ pr.c1));
        }
        void word(uint8_t* dst, const uint64_t* m, const uint64_t* self) const
        {
            unpackWordSse2<Split>(dst, *m, *self, lo0, diff);
        }
    };
    static uint8_t differ(const Reg& acc)
    {
        alignas(16) uint8_t d[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(d), acc);
        uint8_t v = 0;
        for (uint8_t x : d)
            v |= x;
        return v;
    }
};
#endif

#ifdef KINETA_X86
struct Avx2Isa {
    using V = V4;
    using Reg = __m256i;
    static constexpr int lanes = 4;
    // Rows 1, 5, 9 ... of every word, where the bands' 256-bit reads start, 32-byte aligned.
    static constexpr int offset = 3;
    __attribute__((target("avx2"))) static void splat(Reg& v, uint8_t b) { v = _mm256_set1_epi8(char(b)); }
    __attribute__((target("avx2"))) static void zero(Reg& v) { v = _mm256_setzero_si256(); }
    __attribute__((target("avx2"))) static void packRow(uint8_t* oldp, Bits& bits, int r, const Reg& ref, Reg& acc,
                                                        bool wrapped)
    {
        packRowAvx2(oldp, bits, r, ref, acc, wrapped);
    }
    template <bool Split>
    struct Unpack {
        Reg lo0, lo1, hi0;
        __attribute__((target("avx2"))) explicit Unpack(const Og8Program& pr)
        {
            splat(lo0, pr.c0);
            splat(lo1, pr.c1);
            splat(hi0, uint8_t(pr.c0 | 0x80));
        }
        __attribute__((target("avx2"))) void word(uint8_t* dst, const uint64_t* m, const uint64_t* self) const
        {
            unpackWordAvx2<Split>(dst, m, self, lo0, lo1, hi0);
        }
    };
    __attribute__((target("avx2"))) static uint8_t differ(const Reg& acc)
    {
        alignas(32) uint8_t d[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(d), acc);
        uint8_t v = 0;
        for (uint8_t x : d)
            v |= x;
        return v;
    }
};
#endif

#ifdef __SSE2__
template <class Isa, bool Split, class Eval>
uint8_t countsPass(uint8_t* oldp, uint8_t* newp, const Og8Program& pr, bool wrapped, uint8_t refByte)
{
    constexpr int lanes = Isa::lanes;
    alignas(32) uint64_t raw[WORDS * ROWS + 3];
    Bits& bits = *reinterpret_cast<Bits*>(raw + Isa::offset);
    typename Isa::Reg ref, acc;
    Isa::splat(ref, refByte);
    Isa::zero(acc);
    const typename Isa::template Unpack<Split> unpack(pr);
    // The wrapped world's row 0 is row 200, packed first; row 201 is row 1, copied once row
    // 1 is packed. The open world's are zeros.
    if (wrapped) {
        Isa::packRow(oldp, bits, WORLD_H, ref, acc, wrapped);
        copyBorderRow(oldp, 0, WORLD_H);
        for (int w = 0; w < 5; ++w)
            bits[w][0] = bits[w][WORLD_H];
    } else {
        clearBorderRows(oldp);
        for (int w = 0; w < 5; ++w)
            bits[w][0] = bits[w][WORLD_H + 1] = 0;
    }
    int next = 1;  // the first row not packed yet
    alignas(32) uint64_t f[5][lanes];
    for (int r = 1; r <= WORLD_H; r += lanes) {
        // Two bands ahead: the packed words are stored as 64-bit words and read as whole
        // registers, which waits for the stores to retire if they are too recent.
        for (const int upto = std::min(r + 2 * lanes, WORLD_H); next <= upto; ++next) {
            if (next == WORLD_H && wrapped)
                continue;
            Isa::packRow(oldp, bits, next, ref, acc, wrapped);
            if (next == 1 && wrapped) {
                copyBorderRow(oldp, WORLD_H + 1, 1);
                for (int w = 0; w < 5; ++w)
                    bits[w][WORLD_H + 1] = bits[w][1];
            }
        }
        countRows<typename Isa::V, Eval>(bits, &f[0][0], lanes, pr, r, wrapped);
        for (int q = 0; q < lanes; ++q) {
            uint8_t* dst = rowAt(newp, r + q);
#pragma GCC unroll 5
            for (int w = 0; w < 5; ++w)
                unpack.word(dst + 64 * w, &f[w][q], &bits[w][r + q]);
            if (wrapped)
                dst[WORLD_W] = dst[0];  // column 321 repeats column 1
        }
    }
    return Isa::differ(acc) & 0x7F;
}

template <bool Split, class Eval>
[[gnu::flatten]] uint8_t countsSse2(uint8_t* oldp, uint8_t* newp, const Og8Program& pr, bool wrapped, uint8_t refByte)
{
    return countsPass<Sse2Isa, Split, Eval>(oldp, newp, pr, wrapped, refByte);
}
#endif

#ifdef KINETA_X86
template <bool Split, class Eval>
__attribute__((target("avx2"), flatten)) uint8_t countsAvx2(uint8_t* oldp, uint8_t* newp, const Og8Program& pr,
                                                            bool wrapped, uint8_t refByte)
{
    return countsPass<Avx2Isa, Split, Eval>(oldp, newp, pr, wrapped, refByte);
}
#endif

// Rows 0 and 201: the wrapped world or zeros.
void borderWords(Bits& bits, bool wrapped)
{
    for (int w = 0; w < 5; ++w) {
        bits[w][0] = wrapped ? bits[w][WORLD_H] : 0;
        bits[w][WORLD_H + 1] = wrapped ? bits[w][1] : 0;
    }
}

// The portable route: pack, count, unpack, one pass each.
void runCounts(Bits& bits, uint8_t* newp, const Og8Program& pr, bool wrapped)
{
    Out out;
    borderWords(bits, wrapped);
    countScalar(bits, out, pr, wrapped);
    unpackScalar(out, bits, newp, pr.c0, pr.c1);
}

// ---- choosing a streaming pass -----------------------------------------------------------

using CountsPass = uint8_t (*)(uint8_t*, uint8_t*, const Og8Program&, bool, uint8_t);
constexpr size_t CIRCUITS = compiledTotalCircuits.size();

struct CountsTables {
#ifdef KINETA_X86
    CountsPass avx2[CIRCUITS][2];
    CountsPass avx2Listed[2];
#endif
#ifdef __SSE2__
    CountsPass sse2[CIRCUITS][2];
    CountsPass sse2Listed[2];
#endif
};

template <size_t... I>
constexpr CountsTables makeCountsTables(std::index_sequence<I...>)
{
    CountsTables t{};
#ifdef KINETA_X86
    ((t.avx2[I][0] = countsAvx2<false, CompiledTotals<compiledTotalCircuits[I]>>), ...);
    ((t.avx2[I][1] = countsAvx2<true, CompiledTotals<compiledTotalCircuits[I]>>), ...);
    t.avx2Listed[0] = countsAvx2<false, ListedTotals>;
    t.avx2Listed[1] = countsAvx2<true, ListedTotals>;
#endif
#ifdef __SSE2__
    ((t.sse2[I][0] = countsSse2<false, CompiledTotals<compiledTotalCircuits[I]>>), ...);
    ((t.sse2[I][1] = countsSse2<true, CompiledTotals<compiledTotalCircuits[I]>>), ...);
    t.sse2Listed[0] = countsSse2<false, ListedTotals>;
    t.sse2Listed[1] = countsSse2<true, ListedTotals>;
#endif
    return t;
}

constexpr CountsTables countsTables = makeCountsTables(std::make_index_sequence<CIRCUITS>{});

// ---- generations from words to words -----------------------------------------------------
// For runs of generations nobody looks at in between (OG8Run): rows 1..200 of out from in,
// then out's rows 0 and 201.

template <class V, class Eval>
[[gnu::always_inline]] inline void stepWords(const Bits& in, Bits& out, const Og8Program& pr, bool wrapped)
{
    constexpr int lanes = int(sizeof(V) / 8);
    for (int r = 1; r <= WORLD_H; r += lanes)
        countRows<V, Eval>(in, &out[0][r], ROWS, pr, r, wrapped);
    borderWords(out, wrapped);
}

using StepPass = void (*)(const Bits&, Bits&, const Og8Program&, bool);

#ifdef KINETA_X86
template <class Eval>
__attribute__((target("avx2"))) void stepWordsAvx2(const Bits& in, Bits& out, const Og8Program& pr, bool wrapped)
{
    stepWords<V4, Eval>(in, out, pr, wrapped);
}
#endif
#ifdef __SSE2__
template <class Eval>
void stepWordsSse2(const Bits& in, Bits& out, const Og8Program& pr, bool wrapped)
{
    stepWords<V2, Eval>(in, out, pr, wrapped);
}
#endif
void stepWordsScalar(const Bits& in, Bits& out, const Og8Program& pr, bool wrapped)
{
    stepWords<V1, ListedTotals>(in, out, pr, wrapped);
}

struct StepTables {
#ifdef KINETA_X86
    StepPass avx2[CIRCUITS + 1];  // the last one for any other program
#endif
#ifdef __SSE2__
    StepPass sse2[CIRCUITS + 1];
#endif
};

template <size_t... I>
constexpr StepTables makeStepTables(std::index_sequence<I...>)
{
    StepTables t{};
#ifdef KINETA_X86
    ((t.avx2[I] = stepWordsAvx2<CompiledTotals<compiledTotalCircuits[I]>>), ...);
    t.avx2[CIRCUITS] = stepWordsAvx2<ListedTotals>;
#endif
#ifdef __SSE2__
    ((t.sse2[I] = stepWordsSse2<CompiledTotals<compiledTotalCircuits[I]>>), ...);
    t.sse2[CIRCUITS] = stepWordsSse2<ListedTotals>;
#endif
    return t;
}

constexpr StepTables stepTables = makeStepTables(std::make_index_sequence<CIRCUITS>{});

StepPass stepPassFor(const Og8Program& pr)
{
    [[maybe_unused]] const size_t i = pr.circuit >= 0 ? size_t(pr.circuit) : CIRCUITS;
    switch (currentKernelPath()) {
#ifdef KINETA_X86
    case KernelPath::Avx2: return stepTables.avx2[i];
#endif
#ifdef __SSE2__
    case KernelPath::Sse2: return stepTables.sse2[i];
#endif
    default: return stepWordsScalar;
    }
}

// ---- the byte-shuffle route --------------------------------------------------------------

#ifdef KINETA_X86
using namespace og8shuffle;

// Also returns the planes 1..7 on which some visible cell differs from refByte. On the
// torus column 1's western neighbours come from column 320 (column 0 is not prepared), and
// column 321 of the result repeats column 1.
__attribute__((target("avx2"))) uint8_t runShuffle(const uint8_t* oldp, uint8_t* newp, const Og8Program& pr,
                                                   uint8_t refByte, bool wrapped)
{
    ShuffleConsts k;
    for (int j = 0; j < 4; ++j)
        k.t[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(pr.shuf[j])));
    k.m8 = _mm256_set1_epi8(0x08);
    k.m4 = _mm256_set1_epi8(0x04);
    k.m2 = _mm256_set1_epi8(0x02);
    k.m1 = _mm256_set1_epi8(0x01);
    k.top = _mm256_set1_epi8(char(0x80));
    k.lo0 = _mm256_set1_epi8(char(pr.c0));
    k.lo1 = _mm256_set1_epi8(char(pr.c1));
    k.ref = _mm256_set1_epi8(char(refByte));
    const __m256i firstLane = _mm256_setr_epi8(char(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i acc = _mm256_setzero_si256();
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* a = oldp + size_t(PLANE_ROW) * (r - 1);
        const uint8_t* b = a + PLANE_ROW;
        const uint8_t* c = b + PLANE_ROW;
        uint8_t* out = newp + size_t(PLANE_ROW) * r;
        __m256i aw = ld32(a), bw = ld32(b), cw = ld32(c);
        if (wrapped) {
            aw = _mm256_blendv_epi8(aw, _mm256_set1_epi8(char(a[WORLD_W])), firstLane);
            bw = _mm256_blendv_epi8(bw, _mm256_set1_epi8(char(b[WORLD_W])), firstLane);
            cw = _mm256_blendv_epi8(cw, _mm256_set1_epi8(char(c[WORLD_W])), firstLane);
        }
        shuffleChunk(k, a, b, c, out, 1, aw, bw, cw, acc);
        for (int x = 33; x <= WORLD_W; x += 32)
            shuffleChunk(k, a, b, c, out, x, ld32(a + x - 1), ld32(b + x - 1), ld32(c + x - 1), acc);
        if (wrapped)
            out[PLANE_ROW - 1] = out[1];
    }
    alignas(32) uint8_t d[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(d), acc);
    uint8_t differ = 0;
    for (uint8_t v : d)
        differ |= v;
    return differ & 0x7F;
}

#endif

#ifdef KINETA_X86

// As runShuffle, 16 cells at a time.
__attribute__((target("ssse3"))) uint8_t runShuffleSsse3(const uint8_t* oldp, uint8_t* newp, const Og8Program& pr,
                                                         uint8_t refByte, bool wrapped)
{
    ShuffleConsts16 k;
    for (int j = 0; j < 4; ++j)
        k.t[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(pr.shuf[j]));
    k.m8 = _mm_set1_epi8(0x08);
    k.m4 = _mm_set1_epi8(0x04);
    k.m2 = _mm_set1_epi8(0x02);
    k.m1 = _mm_set1_epi8(0x01);
    k.top = _mm_set1_epi8(char(0x80));
    k.lo0 = _mm_set1_epi8(char(pr.c0));
    k.lo1 = _mm_set1_epi8(char(pr.c1));
    k.ref = _mm_set1_epi8(char(refByte));
    const __m128i firstLane = _mm_setr_epi8(char(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i acc = _mm_setzero_si128();
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* a = oldp + size_t(PLANE_ROW) * (r - 1);
        const uint8_t* b = a + PLANE_ROW;
        const uint8_t* c = b + PLANE_ROW;
        uint8_t* out = newp + size_t(PLANE_ROW) * r;
        __m128i aw = ld16(a), bw = ld16(b), cw = ld16(c);
        if (wrapped) {
            aw = blendTop(aw, _mm_set1_epi8(char(a[WORLD_W])), firstLane);
            bw = blendTop(bw, _mm_set1_epi8(char(b[WORLD_W])), firstLane);
            cw = blendTop(cw, _mm_set1_epi8(char(c[WORLD_W])), firstLane);
        }
        shuffleChunk16(k, a, b, c, out, 1, aw, bw, cw, acc);
        for (int x = 17; x <= WORLD_W; x += 16)
            shuffleChunk16(k, a, b, c, out, x, ld16(a + x - 1), ld16(b + x - 1), ld16(c + x - 1), acc);
        if (wrapped)
            out[PLANE_ROW - 1] = out[1];
    }
    alignas(16) uint8_t d[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(d), acc);
    uint8_t differ = 0;
    for (uint8_t v : d)
        differ |= v;
    return differ & 0x7F;
}
#endif

}  // namespace

bool og8ShuffleRoute(KernelPath path)
{
#ifdef KINETA_X86
    if (path == KernelPath::Avx2)
        return kernelPathAvailable(path);
    if (path == KernelPath::Sse2)
        return __builtin_cpu_supports("ssse3");
#endif
    (void)path;
    return false;
}

// The old plane in, the new plane out, the old plane's border prepared as the table sweep
// leaves it (by the streaming passes as they go, by the other routes first). False when the
// table route must do this generation; the border may be prepared already then.
//
// The program is chosen before the cells are read, from the first visible cell's planes
// 1..7 (within the own-byte bits the table was last found to read), and the pass that
// computes the generation also finds the planes on which the cells differ from it. When
// the table turns out to read one of those, the table route writes the same bytes again.
bool og8Bits(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, bool wrapped)
{
    if constexpr (std::endian::native != std::endian::little)
        return false;
    if (!bitParallel())
        return false;
    Og8Shape& shape = og8Shape(ltab);
    const KernelPath path = currentKernelPath();
    if (shape.refusedOn != path) {
        shape.refusedOn = path;
        shape.refusals = 0;
    }
    // A table (or world) that keeps failing is tried again only every 64th generation, or
    // at once when the table's pages last looked at were rewritten.
    if (shape.refusals >= 4 && og8ProgramsCurrent(shape) && shape.refusals++ % 64 != 0)
        return false;
    const uint8_t ref = rowAt(oldp, 1)[0] & 0x7F;
    const uint8_t u = ref & shape.keyMask;
    const Og8Program& pr = og8Program(shape, u);
    uint8_t differ = 0;     // planes 1..7 on which some cell differs from ref
    bool seamDone = false;  // column 321 written already
    if (pr.kind == Og8Program::Counts) {
        const int split = pr.c0 != pr.c1;
        switch (path) {
#ifdef KINETA_X86
        case KernelPath::Avx2:
            differ = (pr.circuit >= 0 ? countsTables.avx2[size_t(pr.circuit)][split] : countsTables.avx2Listed[split])(
                oldp, newp, pr, wrapped, ref);
            seamDone = true;
            break;
#endif
#ifdef __SSE2__
        case KernelPath::Sse2:
            differ = (pr.circuit >= 0 ? countsTables.sse2[size_t(pr.circuit)][split] : countsTables.sse2Listed[split])(
                oldp, newp, pr, wrapped, ref);
            seamDone = true;
            break;
#endif
        default: {
            Bits bits;
            (wrapped ? prepareWrappedBorder : prepareOpenBorder)(oldp);
            differ = uint8_t(~packScalar(oldp, bits).same() & 0x7F);
            runCounts(bits, newp, pr, wrapped);
            break;
        }
        }
        og8NoteRoute(Og8Route::Counts);
    } else if (pr.kind == Og8Program::Shuffle && og8ShuffleRoute(path)) {
#ifdef KINETA_X86
        (wrapped ? prepareWrappedBorder : prepareOpenBorder)(oldp);
        differ = (path == KernelPath::Avx2 ? runShuffle : runShuffleSsse3)(oldp, newp, pr, ref, wrapped);
        seamDone = true;
        og8NoteRoute(Og8Route::Shuffle);
#endif
    } else {
        ++shape.refusals;
        return false;
    }
    // Every cell agrees with u outside differ; the result stands if the table ignores those
    // bits (the analysis is redone whenever the table's fingerprint changed).
    differ |= ref ^ u;
    if (differ) {
        const uint8_t mask = og8OwnMask(shape);
        shape.keyMask = mask;
        if (mask & differ) {
            ++shape.refusals;
            return false;
        }
    }
    shape.refusals = 0;
    if (wrapped && !seamDone)
        for (int r = 1; r <= WORLD_H; ++r)
            newp[size_t(PLANE_ROW) * r + PLANE_ROW - 1] = newp[size_t(PLANE_ROW) * r + 1];
    return true;
}

namespace {

// OG8Run's last four generations of words, per thread: the last two planes' cells, the one
// before, whose rows 200 and 1 the last call but one copied into its old plane's border,
// and the one before that, whose plane 0 gave that generation its low bits.
// (The browser page's WebAssembly runs one thread and has no thread-local storage.)
constexpr int KEPT = 4;
#ifdef __EMSCRIPTEN__
Bits runWords[KEPT];
#else
thread_local Bits runWords[KEPT];
#endif

// The program the next OG8C / OG8O call would take for the world in p, when it stays the
// program of every later call too: the table must not read any own-byte bit on which the
// cells can differ from the first one (ref), now or after any number of generations, in
// which every cell's planes 1..7 are c0 or c1 by its plane 0 one generation earlier (a
// history table keeps last generation's plane 0 in them). Such a world keeps the same
// program generation after generation, so the generations can run on the words alone. The
// words of the world go to bits; scanned tells whether the cells had to be read to find out.
const Og8Program* steadyProgram(const uint8_t* p, const uint8_t* ltab, Bits& bits, bool& scanned)
{
    scanned = false;
    if constexpr (std::endian::native != std::endian::little)
        return nullptr;
    const uint8_t ref = rowAt(p, 1)[0] & 0x7F;
    Og8Shape& shape = og8Shape(ltab);
    const uint8_t u = ref & shape.keyMask;
    const Og8Program& pr = og8Program(shape, u);
    if (pr.kind != Og8Program::Counts)
        return nullptr;
    // Planes 1..7 the cells will take must not matter to the table (a cheap refusal before
    // the cells are read).
    if (const uint8_t later = uint8_t((pr.c0 ^ ref) | (pr.c1 ^ ref))) {
        const uint8_t mask = og8OwnMask(shape);
        shape.keyMask = mask;
        if (mask & later)
            return nullptr;
    }
    scanned = true;
    const uint8_t differ = uint8_t((~packScalar(p, bits).same() & 0x7F) | (ref ^ u));
    if (differ) {  // as og8Bits decides it
        const uint8_t mask = og8OwnMask(shape);
        shape.keyMask = mask;
        if (mask & differ)
            return nullptr;
    }
    return &pr;
}

// Both planes as the calls would leave them: rows 1..200 of the cells from words, each
// cell's planes 1..7 c0 or c1 by its plane 0 in the generation before (prev), and the seam
// column on the torus.
void writeWords(uint8_t* p, const Bits& bits, const Bits& prev, uint8_t c0, uint8_t c1, bool wrapped)
{
    unpackScalar(bits, prev, p, c0, c1);
    if (wrapped)
        for (int r = 1; r <= WORLD_H; ++r)
            p[size_t(PLANE_ROW) * r + PLANE_ROW - 1] = p[size_t(PLANE_ROW) * r + 1];
}

}  // namespace

long OG8Run(uint8_t*& oldp, uint8_t*& newp, const uint8_t* ltab, bool wrapped, long n)
{
    long asWords = 0;
    auto call = [&] {
        (wrapped ? OG8C : OG8O)(oldp, newp, ltab);
        std::swap(oldp, newp);
        --n;
    };
    Bits(&gen)[KEPT] = runWords;
    int wait = 0;  // calls before the cells are read again, after a world that was not steady
    while (n > 0) {
        if (n < 3 || wait > 0 || !bitParallel()) {
            call();
            wait = std::max(wait - 1, 0);
            continue;
        }
        bool scanned;
        const Og8Program* pr = steadyProgram(oldp, ltab, gen[0], scanned);
        if (!pr) {
            call();
            wait = scanned ? 16 : 0;
            continue;
        }
        borderWords(gen[0], wrapped);
        const StepPass step = stepPassFor(*pr);
        const long m = n;
        for (long k = 1; k <= m; ++k)
            step(gen[(k - 1) % KEPT], gen[k % KEPT], *pr, wrapped);
        // Call k reads plane (k - 1) % 2 and writes plane k % 2 (plane 0 being oldp). The
        // generations written from words are m - 2 and later, m >= 3: each has one before.
        uint8_t* plane[2] = {oldp, newp};
        uint8_t* last = plane[m % 2];
        uint8_t* before = plane[(m - 1) % 2];
        const auto prepare = wrapped ? prepareWrappedBorder : prepareOpenBorder;
        auto words = [&](uint8_t* p, long k) {
            writeWords(p, gen[k % KEPT], gen[(k - 1) % KEPT], pr->c0, pr->c1, wrapped);
        };
        words(last, m - 2);  // the old plane of call m - 1
        prepare(last);
        words(last, m);
        words(before, m - 1);
        prepare(before);
        oldp = last;
        newp = before;
        n = 0;
        asWords = m;
        og8NoteRoute(Og8Route::Counts);
    }
    return asWords;
}
