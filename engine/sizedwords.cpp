// The bit-parallel routes of the eight-neighbour world at any size (engine/sizedwords.h).
//
// A row of words holds columns 1..w; the words past the last column are zero, so that every
// row is a whole number of registers (`pitch` words, a multiple of four). Around them a row
// has room for a word each side, which with the bit after column w hold the neighbours across
// the torus's seam: column w in the top bit of the word before the first, column 1 right
// after column w (zeros in the open world). Results past column w are masked off, and the
// seam bits set again, so a row's words are exactly its cells and their wrapped neighbours.
#include "engine/sizedwords.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "engine/bandpool.h"
#include "engine/geometry.h"
#include "engine/kernelpath.h"
#include "engine/og8shuffle.h"
#include "engine/sized.h"
#include "engine/tableshape.h"
#include "engine/totaleval.h"

#ifdef KINETA_X86
#include <immintrin.h>
#endif

void prepareOg8Border(const Geometry& g, uint8_t* p, bool wrapped);  // engine/sized.cpp

namespace {

constexpr int MAX_PITCH = (Geometry::MAX_SIDE + 63) / 64;
static_assert(MAX_PITCH % 4 == 0);

// Where a width's columns fall in a row of words.
struct RowShape {
    int w = 0, n = 0, pitch = 0;
    // A row's words in memory: LEAD words before the cells (the last of them the western
    // seam word), span words from the start of one row to the next.
    static constexpr int LEAD = 4;
    int span = 0;
    int westWord = 0, westBit = 0;  // column w
    int eastWord = 0, eastBit = 0;  // one past column w: where column 1 stands in on the torus
    alignas(32) uint64_t mask[MAX_PITCH] = {};

    explicit RowShape(int width) : w(width), n((width + 63) / 64), pitch((n + 3) / 4 * 4), span(pitch + 8)
    {
        westWord = (w - 1) >> 6;
        westBit = (w - 1) & 63;
        eastWord = w >> 6;
        eastBit = w & 63;
        for (int i = 0; i < n; ++i)
            mask[i] = ~0ull;
        if (w & 63)
            mask[n - 1] = (1ull << (w & 63)) - 1;
    }
};

// ---- one row of words from three ----------------------------------------------------------

// The seam bits of a row whose cells are set (its words past column w zero).
inline void setSeam(uint64_t* row, const RowShape& s, bool wrapped)
{
    if (!wrapped) {
        row[-1] = 0;
        if (s.eastWord == s.pitch)
            row[s.pitch] = 0;
        return;
    }
    row[-1] = (row[s.westWord] >> s.westBit) << 63;
    if (s.eastWord < s.pitch)
        row[s.eastWord] |= (row[0] & 1) << s.eastBit;  // a word past column w, or column w's own
    else
        row[s.eastWord] = row[0] & 1;  // the word after the row, which nothing else writes
}

// The lanes of a register shifted by one word: word i - 1 of each lane from (prev, cur),
// word i + 1 from (cur, next).
// (Results by reference: a wider vector returned by value changes the calling convention.)
template <class V>
[[gnu::always_inline]] inline void fromWest(V& out, const V& prev, const V& cur)
{
    if constexpr (sizeof(V) == 32)
        out = __builtin_shufflevector(prev, cur, 3, 4, 5, 6);
    else if constexpr (sizeof(V) == 16)
        out = __builtin_shufflevector(prev, cur, 1, 2);
    else
        out = prev;
}
template <class V>
[[gnu::always_inline]] inline void fromEast(V& out, const V& cur, const V& next)
{
    if constexpr (sizeof(V) == 32)
        out = __builtin_shufflevector(cur, next, 1, 2, 3, 4);
    else if constexpr (sizeof(V) == 16)
        out = __builtin_shufflevector(cur, next, 1, 2);
    else
        out = next;
}

// Row out from the rows above, at and below (their seam bits set); out's seam bits are the
// caller's to set (once the row's stores are done: read right after them, the words would
// wait for the stores). Each register of column sums is computed once; its neighbours in the row come from the
// registers before and after it.
template <class V, class Eval, int R = 1>
[[gnu::always_inline]] inline void stepRows(const uint64_t* const (&in)[R + 2], uint64_t* const (&out)[R],
                                            const RowShape& s, const Og8Program& pr)
{
    constexpr int lanes = int(sizeof(V) / 8);
    // Column sums of the three rows around each output row at words i .. i + lanes - 1: bit
    // planes of weight 1 and 2 (the rows' words loaded once for all output rows).
    auto columns = [&](int i, V(&s0)[R], V(&s1)[R]) {
        V l[R + 2];
#pragma GCC unroll 4
        for (int k = 0; k < R + 2; ++k)
            LD(l[k], in[k] + i);
#pragma GCC unroll 2
        for (int j = 0; j < R; ++j) {
            const V x = l[j] ^ l[j + 1];
            s0[j] = x ^ l[j + 2];
            s1[j] = (l[j] & l[j + 1]) | (x & l[j + 2]);
        }
    };
    // The same for word k alone, in lane `lane` of otherwise zero registers: the seam words
    // before the first register and after the last.
    auto column = [&](int k, int lane, V(&s0)[R], V(&s1)[R]) {
#pragma GCC unroll 2
        for (int j = 0; j < R; ++j) {
            const uint64_t a = in[j][k], b = in[j + 1][k], c = in[j + 2][k];
            const uint64_t x = a ^ b;
            s0[j] = V{};
            s1[j] = V{};
            if constexpr (lanes == 1) {
                s0[j] = x ^ c;
                s1[j] = (a & b) | (x & c);
            } else {
                s0[j][lane] = x ^ c;
                s1[j][lane] = (a & b) | (x & c);
            }
        }
    };
    V q0[R], q1[R], m0[R], m1[R];  // the registers before and at word i
    column(-1, lanes - 1, q0, q1);
    columns(0, m0, m1);
    for (int i = 0; i < s.pitch; i += lanes) {
        V n0[R], n1[R];
        if (i + lanes < s.pitch)
            columns(i + lanes, n0, n1);
        else
            column(s.pitch, 0, n0, n1);
        V keep;
        LD(keep, &s.mask[i]);
#pragma GCC unroll 2
        for (int j = 0; j < R; ++j) {
            V p0, p1, e0, e1;
            fromWest(p0, q0[j], m0[j]);
            fromWest(p1, q1[j], m1[j]);
            fromEast(e0, m0[j], n0[j]);
            fromEast(e1, m1[j], n1[j]);
            // The left, middle and right column sums added into the total's four bit planes.
            const V aL = (m0[j] << 1) | (p0 >> 63), aR = (m0[j] >> 1) | (e0 << 63);
            const V bL = (m1[j] << 1) | (p1 >> 63), bR = (m1[j] >> 1) | (e1 << 63);
            const V x = aL ^ m0[j], t0 = x ^ aR, k = (aL & m0[j]) | (x & aR);
            const V y = bL ^ m1[j], u = y ^ bR, v = (bL & m1[j]) | (y & bR);
            const V t1 = k ^ u, c2 = k & u, t2 = v ^ c2, t3 = v & c2;
            V self, f;
            LD(self, in[j + 1] + i);
            Eval::eval(f, pr, t0, t1, t2, t3, self);
            f &= keep;
            ST(out[j] + i, f);
            q0[j] = m0[j], q1[j] = m1[j], m0[j] = n0[j], m1[j] = n1[j];
        }
    }
}

// ---- bytes to words and back ----------------------------------------------------------------

constexpr uint64_t ONES = 0x0101010101010101ull;

// 0xFF for the first k of 64 bytes (k = 0..64) at bytesUpTo + 64 - k.
constexpr auto byteMask = [] {
    struct T {
        uint8_t v[128];
    } t{};
    for (int i = 0; i < 64; ++i)
        t.v[i] = 0xFF;
    return t;
}();

// Plane 0 of columns 1..w (col1 points at column 1) into pitch words; the bytes' differences
// from ref are ORed into acc.
void packRow(const uint8_t* col1, const RowShape& s, uint64_t* words, uint64_t ref, uint64_t& acc, bool wrapped)
{
    for (int i = 0; i < s.n; ++i) {
        const int cols = std::min(64, s.w - 64 * i);
        uint64_t word = 0;
        for (int q = 0; q < 8 && 8 * q < cols; ++q) {
            uint64_t x;
            std::memcpy(&x, col1 + 64 * i + 8 * q, 8);
            uint64_t keep;
            std::memcpy(&keep, byteMask.v + 64 - std::min(8, cols - 8 * q), 8);
            x &= keep;
            acc |= (x ^ ref) & keep;
            word |= (((x >> 7) & ONES) * 0x0102040810204080ull >> 56) << (8 * q);
        }
        words[i] = word;
    }
    for (int i = s.n; i < s.pitch; ++i)
        words[i] = 0;
    setSeam(words, s, wrapped);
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

// Columns 1..w of a row of bytes (col1 points at column 1): plane 0 from cells, planes 1..7
// c0 or c1 by plane 0 of prev (the generation before).
void unpackRow(uint8_t* col1, const RowShape& s, const uint64_t* cells, const uint64_t* prev, uint8_t c0, uint8_t c1)
{
    const uint64_t lo0 = c0 * ONES, diff = (c0 ^ c1) * ONES;
    for (int i = 0; i < s.n; ++i) {
        uint8_t buf[64];
        const int cols = std::min(64, s.w - 64 * i);
        uint8_t* dst = cols == 64 ? col1 + 64 * i : buf;
        for (int q = 0; q < 8; ++q) {
            const uint64_t live = (spread.v[(prev[i] >> (8 * q)) & 0xFF] >> 7) * 0xFF;
            const uint64_t v = spread.v[(cells[i] >> (8 * q)) & 0xFF] | (lo0 ^ (live & diff));
            std::memcpy(dst + 8 * q, &v, 8);
        }
        if (cols < 64)
            std::memcpy(col1 + 64 * i, buf, size_t(cols));
    }
}

#ifdef KINETA_X86
__attribute__((target("avx2"))) inline void packRowAvx2(const uint8_t* col1, const RowShape& s, uint64_t* words,
                                                        uint8_t refByte, uint64_t& accOut, bool wrapped)
{
    const __m256i ref = _mm256_set1_epi8(char(refByte));
    __m256i acc = _mm256_setzero_si256();
    using og8shuffle::ld32;
    const int full = s.w / 64;
    for (int i = 0; i < full; ++i) {
        const __m256i a = ld32(col1 + 64 * i), b = ld32(col1 + 64 * i + 32);
        acc = _mm256_or_si256(acc, _mm256_or_si256(_mm256_xor_si256(a, ref), _mm256_xor_si256(b, ref)));
        words[i] = uint64_t(uint32_t(_mm256_movemask_epi8(a))) | uint64_t(uint32_t(_mm256_movemask_epi8(b))) << 32;
    }
    if (full < s.n) {  // the last columns, and whatever follows them in the plane (not theirs)
        const int cols = s.w - 64 * full;
        const __m256i ka = ld32(byteMask.v + 64 - cols), kb = ld32(byteMask.v + 64 - cols + 32);
        const __m256i a = _mm256_and_si256(ld32(col1 + 64 * full), ka);
        const __m256i b = _mm256_and_si256(ld32(col1 + 64 * full + 32), kb);
        acc = _mm256_or_si256(acc, _mm256_or_si256(_mm256_and_si256(_mm256_xor_si256(a, ref), ka),
                                                   _mm256_and_si256(_mm256_xor_si256(b, ref), kb)));
        words[full] = uint64_t(uint32_t(_mm256_movemask_epi8(a))) | uint64_t(uint32_t(_mm256_movemask_epi8(b))) << 32;
    }
    for (int i = s.n; i < s.pitch; ++i)
        words[i] = 0;
    setSeam(words, s, wrapped);
    alignas(32) uint64_t d[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(d), acc);
    accOut |= d[0] | d[1] | d[2] | d[3];
}

__attribute__((target("avx2"))) inline __m256i expandBits(const uint64_t* m, int half)
{
    const __m256i pick = _mm256_add_epi8(_mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                                          2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3),
                                         _mm256_set1_epi8(char(4 * half)));
    const __m256i sel = _mm256_set1_epi64x(0x8040201008040201ll);
    const __m256i x = _mm256_castpd_si256(_mm256_broadcast_sd(reinterpret_cast<const double*>(m)));
    return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(x, pick), sel), sel);
}

__attribute__((target("avx2"))) inline void unpackRowAvx2(uint8_t* col1, const RowShape& s, const uint64_t* cells,
                                                          const uint64_t* prev, uint8_t c0, uint8_t c1)
{
    const __m256i lo0 = _mm256_set1_epi8(char(c0)), lo1 = _mm256_set1_epi8(char(c1));
    const __m256i top = _mm256_set1_epi8(char(0x80));
    const bool split = c0 != c1;
    for (int i = 0; i < s.n; ++i) {
        alignas(32) uint8_t buf[64];
        const int cols = std::min(64, s.w - 64 * i);
        uint8_t* dst = cols == 64 ? col1 + 64 * i : buf;
        for (int half = 0; half < 2; ++half) {
            const __m256i f = _mm256_and_si256(expandBits(cells + i, half), top);
            const __m256i lo = split ? _mm256_blendv_epi8(lo0, lo1, expandBits(prev + i, half)) : lo0;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * half), _mm256_or_si256(f, lo));
        }
        if (cols < 64)
            std::memcpy(col1 + 64 * i, buf, size_t(cols));
    }
}
#endif

// The bytes ORed together.
uint8_t foldBytes(uint64_t v)
{
    v |= v >> 32;
    v |= v >> 16;
    v |= v >> 8;
    return uint8_t(v);
}

// ---- bands ---------------------------------------------------------------------------------

using V1 = uint64_t;
using V2 = uint64_t __attribute__((vector_size(16)));
using V4 = uint64_t __attribute__((vector_size(32)));

// One generation from the bytes of the old plane to the bytes of the new.
struct BytePass {
    const Geometry* g;
    const uint8_t* oldp;
    uint8_t* newp;
    const RowShape* s;
    const Og8Program* pr;
    bool wrapped;
    uint8_t ref;
};

// Rows first + 1 .. last; returns the planes 1..7 on which a cell of rows first + 1 .. last
// (or of the rows next to them) differs from ref. Rows are packed once per band, two rows
// ahead of the row that reads them last (words read as whole registers right after they
// were stored as words would wait for the stores), into four slots by row number.
template <class V, class Eval, bool Avx>
[[gnu::always_inline]] inline uint8_t byteBand(const BytePass& p, int first, int last)
{
    const Geometry& g = *p.g;
    const RowShape& s = *p.s;
    const int h = g.height();
    constexpr int LEAD = RowShape::LEAD;
    alignas(32) uint64_t rows[5][MAX_PITCH + 8];  // four slots and a row of zeros
    alignas(32) uint64_t outRow[MAX_PITCH + 8];
    std::memset(rows, 0, sizeof rows);
    uint64_t* const zero = rows[4] + LEAD;
    uint64_t* const out = outRow + LEAD;
    int rowOf[4] = {-1, -1, -1, -1};
    uint64_t acc = 0;
    // Row r of the world (0 and h + 1 included: the wrapped rows or zeros).
    auto row = [&](int r) -> const uint64_t* {
        int src = r;
        if (r == 0 || r == h + 1) {
            if (!p.wrapped)
                return zero;
            src = r == 0 ? h : 1;
        }
        const int slot = r & 3;
        uint64_t* words = rows[slot] + LEAD;
        if (rowOf[slot] != r) {
            const uint8_t* col1 = p.oldp + g.cellOffset(0, src - 1);
#ifdef KINETA_X86
            if constexpr (Avx)
                packRowAvx2(col1, s, words, p.ref, acc, p.wrapped);
            else
#endif
                packRow(col1, s, words, p.ref * ONES, acc, p.wrapped);
            rowOf[slot] = r;
        }
        return words;
    };
    row(first);
    row(first + 1);
    for (int r = first + 1; r <= last; ++r) {
        const uint64_t* up = row(r - 1);
        const uint64_t* mid = row(r);
        const uint64_t* down = row(r + 1);
        if (r + 2 <= last + 1)
            row(r + 2);
        stepRows<V, Eval>({up, mid, down}, {out}, s, *p.pr);
        uint8_t* col1 = p.newp + g.cellOffset(0, r - 1);
#ifdef KINETA_X86
        if constexpr (Avx)
            unpackRowAvx2(col1, s, out, mid, p.pr->c0, p.pr->c1);
        else
#endif
            unpackRow(col1, s, out, mid, p.pr->c0, p.pr->c1);
        if (p.wrapped)
            col1[s.w] = col1[0];
    }
    return foldBytes(acc) & 0x7F;
}

// Generations of words: rows first + 1 .. last of out from in, rows 0 and h + 1 of both zero.
struct WordPass {
    const uint64_t* in;
    uint64_t* out;
    const RowShape* s;
    const Og8Program* pr;
    int h;
    bool wrapped;
    bool local = false;  // rows of a band's own buffer: row r's neighbours are r - 1 and r + 1
};

template <class V, class Eval>
[[gnu::always_inline]] inline void wordBand(const WordPass& p, int first, int last)
{
    const size_t span = size_t(p.s->span);
    const int h = p.h;
    // Row r of the generation read, rows 0 and h + 1 being the wrapped rows or zeros.
    auto row = [&](int r) {
        if (!p.local && (r == 0 || r == h + 1))
            r = p.wrapped ? (r == 0 ? h : 1) : r;
        return p.in + span * size_t(r) + RowShape::LEAD;
    };
    auto outRow = [&](int r) { return p.out + span * size_t(r) + RowShape::LEAD; };
    int r = first + 1;
    for (; r + 1 <= last; r += 2)  // two rows at a time: they share two of their source rows
        stepRows<V, Eval, 2>({row(r - 1), row(r), row(r + 1), row(r + 2)}, {outRow(r), outRow(r + 1)}, *p.s, *p.pr);
    if (r <= last)
        stepRows<V, Eval>({row(r - 1), row(r), row(r + 1)}, {outRow(r)}, *p.s, *p.pr);
    for (int r = first + 1; r <= last; ++r)
        setSeam(p.out + span * size_t(r) + RowShape::LEAD, *p.s, p.wrapped);
}

using ByteBandFn = uint8_t (*)(const BytePass&, int, int);
using WordBandFn = void (*)(const WordPass&, int, int);

#ifdef KINETA_X86
template <class Eval>
__attribute__((target("avx2"), flatten)) uint8_t byteBandAvx2(const BytePass& p, int first, int last)
{
    return byteBand<V4, Eval, true>(p, first, last);
}
template <class Eval>
__attribute__((target("avx2"), flatten)) void wordBandAvx2(const WordPass& p, int first, int last)
{
    wordBand<V4, Eval>(p, first, last);
}
#endif
#ifdef __SSE2__
template <class Eval>
[[gnu::flatten]] uint8_t byteBandSse2(const BytePass& p, int first, int last)
{
    return byteBand<V2, Eval, false>(p, first, last);
}
template <class Eval>
[[gnu::flatten]] void wordBandSse2(const WordPass& p, int first, int last)
{
    wordBand<V2, Eval>(p, first, last);
}
#endif
uint8_t byteBandScalar(const BytePass& p, int first, int last)
{
    return byteBand<V1, og8eval::ListedTotals, false>(p, first, last);
}
void wordBandScalar(const WordPass& p, int first, int last) { wordBand<V1, og8eval::ListedTotals>(p, first, last); }

constexpr size_t CIRCUITS = compiledTotalCircuits.size();

struct BandTables {
#ifdef KINETA_X86
    ByteBandFn byteAvx2[CIRCUITS + 1];  // the last one for any other program
    WordBandFn wordAvx2[CIRCUITS + 1];
#endif
#ifdef __SSE2__
    ByteBandFn byteSse2[CIRCUITS + 1];
    WordBandFn wordSse2[CIRCUITS + 1];
#endif
};

template <size_t... I>
constexpr BandTables makeBandTables(std::index_sequence<I...>)
{
    using og8eval::CompiledTotals;
    using og8eval::ListedTotals;
    BandTables t{};
#ifdef KINETA_X86
    ((t.byteAvx2[I] = byteBandAvx2<CompiledTotals<compiledTotalCircuits[I]>>), ...);
    ((t.wordAvx2[I] = wordBandAvx2<CompiledTotals<compiledTotalCircuits[I]>>), ...);
    t.byteAvx2[CIRCUITS] = byteBandAvx2<ListedTotals>;
    t.wordAvx2[CIRCUITS] = wordBandAvx2<ListedTotals>;
#endif
#ifdef __SSE2__
    ((t.byteSse2[I] = byteBandSse2<CompiledTotals<compiledTotalCircuits[I]>>), ...);
    ((t.wordSse2[I] = wordBandSse2<CompiledTotals<compiledTotalCircuits[I]>>), ...);
    t.byteSse2[CIRCUITS] = byteBandSse2<ListedTotals>;
    t.wordSse2[CIRCUITS] = wordBandSse2<ListedTotals>;
#endif
    return t;
}

constexpr BandTables bandTables = makeBandTables(std::make_index_sequence<CIRCUITS>{});

ByteBandFn byteBandFor(const Og8Program& pr)
{
    [[maybe_unused]] const size_t i = pr.circuit >= 0 ? size_t(pr.circuit) : CIRCUITS;
    switch (currentKernelPath()) {
#ifdef KINETA_X86
    case KernelPath::Avx2: return bandTables.byteAvx2[i];
#endif
#ifdef __SSE2__
    case KernelPath::Sse2: return bandTables.byteSse2[i];
#endif
    default: return byteBandScalar;
    }
}

// Whether shuffle programs run as words on this instruction path.
bool shuffleWords() { return currentKernelPath() == KernelPath::Avx2; }

#ifdef KINETA_X86
__attribute__((target("avx2"))) void shuffleWordBand(const WordPass& p, int first, int last);
#endif

WordBandFn wordBandFor(const Og8Program& pr)
{
#ifdef KINETA_X86
    if (pr.kind == Og8Program::Shuffle)
        return shuffleWordBand;
#endif
    [[maybe_unused]] const size_t i = pr.circuit >= 0 ? size_t(pr.circuit) : CIRCUITS;
    switch (currentKernelPath()) {
#ifdef KINETA_X86
    case KernelPath::Avx2: return bandTables.wordAvx2[i];
#endif
#ifdef __SSE2__
    case KernelPath::Sse2: return bandTables.wordSse2[i];
#endif
    default: return wordBandScalar;
    }
}

// Bands for a pass of the bit routes over bytes, which cost a fifth of the table route's
// pass: a band has four times the table route's cells before a thread is woken for it.
int byteBands(BandPool* pool, int rows, size_t rowCells)
{
    if (!pool)
        return 1;
    const size_t most = std::max<size_t>(1, size_t(std::max(rows, 0)) * rowCells / (4 * BandPool::MIN_BAND_CELLS));
    return int(std::min<size_t>(size_t(pool->threads()), most));
}

// Bands over the pool (or the caller's thread) with the planes 1..7 each band found ORed.
template <class Fn>
uint8_t differingBands(BandPool* pool, int rows, size_t rowCells, Fn&& fn)
{
    uint8_t found[BandPool::MAX_THREADS] = {};
    const int bands = byteBands(pool, rows, rowCells);
    if (bands > 1)
        pool->runIn(rows, bands, [&](int band, int first, int last) { found[band] = fn(first, last); });
    else
        found[0] = fn(0, rows);
    uint8_t all = 0;
    for (uint8_t f : found)
        all |= f;
    return all;
}

// ---- the byte-shuffle route at any width --------------------------------------------------

struct ShufflePass {
    const Geometry* g;
    const uint8_t* oldp;
    uint8_t* newp;
    const Og8Program* pr;
    bool wrapped;
    uint8_t ref;
};

#ifdef KINETA_X86
using namespace og8shuffle;

// Rows first + 1 .. last, 32 cells a step; a last step that would run past column w is taken
// at w - 31 instead (columns it computed already get the same bytes again). w >= 32.
__attribute__((target("avx2"))) uint8_t shuffleBandAvx2(const ShufflePass& p, int first, int last)
{
    const Geometry& g = *p.g;
    const Og8Program& pr = *p.pr;
    const int w = g.width();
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
    k.ref = _mm256_set1_epi8(char(p.ref));
    const __m256i firstLane = _mm256_setr_epi8(char(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i acc = _mm256_setzero_si256();
    for (int r = first + 1; r <= last; ++r) {
        const uint8_t* a = p.oldp + g.rowOffset(r - 1);
        const uint8_t* b = p.oldp + g.rowOffset(r);
        const uint8_t* c = p.oldp + g.rowOffset(r + 1);
        uint8_t* out = p.newp + g.rowOffset(r);
        __m256i aw = ld32(a), bw = ld32(b), cw = ld32(c);
        if (p.wrapped) {
            aw = _mm256_blendv_epi8(aw, _mm256_set1_epi8(char(a[w])), firstLane);
            bw = _mm256_blendv_epi8(bw, _mm256_set1_epi8(char(b[w])), firstLane);
            cw = _mm256_blendv_epi8(cw, _mm256_set1_epi8(char(c[w])), firstLane);
        }
        shuffleChunk(k, a, b, c, out, 1, aw, bw, cw, acc);
        int x = 33;
        for (; x + 31 <= w; x += 32)
            shuffleChunk(k, a, b, c, out, x, ld32(a + x - 1), ld32(b + x - 1), ld32(c + x - 1), acc);
        if (x <= w) {
            x = w - 31;
            shuffleChunk(k, a, b, c, out, x, ld32(a + x - 1), ld32(b + x - 1), ld32(c + x - 1), acc);
        }
        if (p.wrapped)
            out[w + 1] = out[1];
    }
    alignas(32) uint64_t d[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(d), acc);
    return foldBytes(d[0] | d[1] | d[2] | d[3]) & 0x7F;
}

// The same, 16 cells a step (SSSE3). w >= 16.
__attribute__((target("ssse3"))) uint8_t shuffleBandSsse3(const ShufflePass& p, int first, int last)
{
    const Geometry& g = *p.g;
    const Og8Program& pr = *p.pr;
    const int w = g.width();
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
    k.ref = _mm_set1_epi8(char(p.ref));
    const __m128i firstLane = _mm_setr_epi8(char(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i acc = _mm_setzero_si128();
    for (int r = first + 1; r <= last; ++r) {
        const uint8_t* a = p.oldp + g.rowOffset(r - 1);
        const uint8_t* b = p.oldp + g.rowOffset(r);
        const uint8_t* c = p.oldp + g.rowOffset(r + 1);
        uint8_t* out = p.newp + g.rowOffset(r);
        __m128i aw = ld16(a), bw = ld16(b), cw = ld16(c);
        if (p.wrapped) {
            aw = blendTop(aw, _mm_set1_epi8(char(a[w])), firstLane);
            bw = blendTop(bw, _mm_set1_epi8(char(b[w])), firstLane);
            cw = blendTop(cw, _mm_set1_epi8(char(c[w])), firstLane);
        }
        shuffleChunk16(k, a, b, c, out, 1, aw, bw, cw, acc);
        int x = 17;
        for (; x + 15 <= w; x += 16)
            shuffleChunk16(k, a, b, c, out, x, ld16(a + x - 1), ld16(b + x - 1), ld16(c + x - 1), acc);
        if (x <= w) {
            x = w - 15;
            shuffleChunk16(k, a, b, c, out, x, ld16(a + x - 1), ld16(b + x - 1), ld16(c + x - 1), acc);
        }
        if (p.wrapped)
            out[w + 1] = out[1];
    }
    alignas(16) uint64_t d[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(d), acc);
    return foldBytes(d[0] | d[1]) & 0x7F;
}
#endif

#ifdef KINETA_X86
// Words -1 .. pitch of a row as bytes 0xFF / 0x00, bit j of word i at col0[64 i + j + 1].
__attribute__((target("avx2"))) void spreadWords(const uint64_t* words, uint8_t* col0, int pitch)
{
    for (int i = -1; i <= pitch; ++i) {
        uint8_t* dst = col0 + 1 + 64 * i;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), expandBits(words + i, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), expandBits(words + i, 1));
    }
}

// Generations of words under a shuffle program: each source row spread to bytes once (its
// seam words giving columns 0 and w + 1), 32 cells a step as the bytes route computes them,
// the results' top bits gathered back into words.
__attribute__((target("avx2"))) void shuffleWordBand(const WordPass& p, int first, int last)
{
    const RowShape& s = *p.s;
    const Og8Program& pr = *p.pr;
    ShuffleConsts k;
    for (int j = 0; j < 4; ++j)
        k.t[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(pr.shuf[j])));
    k.m8 = _mm256_set1_epi8(0x08);
    k.m4 = _mm256_set1_epi8(0x04);
    k.m2 = _mm256_set1_epi8(0x02);
    k.m1 = _mm256_set1_epi8(0x01);
    k.top = k.lo0 = k.lo1 = k.ref = _mm256_setzero_si256();
    const size_t span = size_t(s.span);
    const int h = p.h;
    auto row = [&](int r) {
        if (!p.local && (r == 0 || r == h + 1))
            r = p.wrapped ? (r == 0 ? h : 1) : r;
        return p.in + span * size_t(r) + RowShape::LEAD;
    };
    // Row r as bytes 0xFF / 0x00, column c at index c: words -1 .. pitch (the seam words
    // and the row's own) spread 64 bytes each, in three slots by row number.
    constexpr int FRONT = 64;
    alignas(32) uint8_t spreadRows[3][FRONT + 64 * (MAX_PITCH + 1) + 64];
    int rowOf[3] = {-1, -1, -1};
    auto bytesOf = [&](int r) -> const uint8_t* {
        const int slot = r % 3;
        uint8_t* col0 = spreadRows[slot] + FRONT;
        if (rowOf[slot] != r) {
            spreadWords(row(r), col0, s.pitch);
            rowOf[slot] = r;
        }
        return col0;
    };
    for (int r = first + 1; r <= last; ++r) {
        const uint8_t* a = bytesOf(r - 1);
        const uint8_t* b = bytesOf(r);
        const uint8_t* c = bytesOf(r + 1);
        uint64_t* out = p.out + span * size_t(r) + RowShape::LEAD;
        for (int i = 0; i < s.pitch; ++i) {
            const int x = 1 + 64 * i;
            const __m256i lo = shuffleResult(k, a, b, c, x, ld32(a + x - 1), ld32(b + x - 1), ld32(c + x - 1));
            const __m256i hi = shuffleResult(k, a, b, c, x + 32, ld32(a + x + 31), ld32(b + x + 31), ld32(c + x + 31));
            const uint64_t f = uint64_t(uint32_t(_mm256_movemask_epi8(lo))) |
                               uint64_t(uint32_t(_mm256_movemask_epi8(hi))) << 32;
            out[i] = f & s.mask[i];
        }
    }
    for (int r = first + 1; r <= last; ++r)
        setSeam(p.out + span * size_t(r) + RowShape::LEAD, s, p.wrapped);
}
#endif

// The cells' planes 1..7 that matter to the table, and whether they rule the bit routes out:
// the same test og8Bits makes after its pass.
bool tableIgnores(Og8Shape& shape, uint8_t differ)
{
    if (!differ)
        return true;
    const uint8_t mask = og8OwnMask(shape);
    shape.keyMask = mask;
    return (mask & differ) == 0;
}

}  // namespace

bool og8SizedBits(const Geometry& g, const uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, bool wrapped,
                  BandPool* pool)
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
    // A table (or world) that keeps failing is tried again only every 64th generation.
    if (shape.refusals >= 4 && og8ProgramsCurrent(shape) && shape.refusals++ % 64 != 0)
        return false;
    const uint8_t ref = oldp[g.cellOffset(0, 0)] & 0x7F;
    const uint8_t u = ref & shape.keyMask;
    const Og8Program& pr = og8Program(shape, u);
    const int w = g.width(), h = g.height();
    uint8_t differ = 0;
    Og8Route route = Og8Route::Counts;
    if (pr.kind == Og8Program::Counts) {
        const RowShape s(w);
        const BytePass p{&g, oldp, newp, &s, &pr, wrapped, ref};
        const ByteBandFn band = byteBandFor(pr);
        differ = differingBands(pool, h, size_t(w), [&](int first, int last) { return band(p, first, last); });
#ifdef KINETA_X86
    } else if (pr.kind == Og8Program::Shuffle && og8ShuffleRoute(path) && w >= 32) {
        const ShufflePass p{&g, oldp, newp, &pr, wrapped, ref};
        const auto band = path == KernelPath::Avx2 ? shuffleBandAvx2 : shuffleBandSsse3;
        differ = differingBands(pool, h, size_t(w), [&](int first, int last) { return band(p, first, last); });
        route = Og8Route::Shuffle;
#endif
    } else {
        ++shape.refusals;
        return false;
    }
    if (!tableIgnores(shape, differ | uint8_t(ref ^ u))) {
        ++shape.refusals;
        return false;
    }
    shape.refusals = 0;
    og8NoteRoute(route);
    return true;
}

// ---- runs of generations as words -----------------------------------------------------------

namespace {

#ifdef __EMSCRIPTEN__
long runAsWords = 0;
#else
thread_local long runAsWords = 0;
#endif

// The generations of a run as words: three generations (rows 0..h + 1, the outer two zero)
// in turn, and rows 1 and h of the one before the oldest, whose plane 0 gives those rows of
// the oldest their planes 1..7.
struct RunWords {
    size_t span = 0, rowsEach = 0;
    std::unique_ptr<uint64_t[]> data;
    uint64_t* gen(long k) const { return data.get() + size_t(k % 3) * rowsEach * span; }
    uint64_t* row(long k, int r) const { return gen(k) + size_t(r) * span + RowShape::LEAD; }
    uint64_t* saved(int i) const { return data.get() + (3 * rowsEach + size_t(i)) * span + RowShape::LEAD; }

    // Zero-filled: rows 0 and h + 1 and the words around every row's cells stay zero (the
    // seam words excepted, which every row sets for itself).
    bool allocate(const Geometry& g, const RowShape& s)
    {
        span = size_t(s.span);
        rowsEach = size_t(g.rows());
        data.reset(new (std::nothrow) uint64_t[(3 * rowsEach + 2) * span]());
        return data != nullptr;
    }
};

// The words of the last run on this thread, kept for the next run on a world of the same
// size (a run of a few generations would otherwise spend more time on fresh pages than on
// the generations): at most 3/8 of a byte plane, and the epochs' buffers.
struct RunCache {
    Geometry g;
    bool wordsReady = false;
    RunWords words;
    int epochBands = 0;
    size_t epochWords = 0;
    std::unique_ptr<uint64_t[]> epochData;

    RunWords* wordsFor(const Geometry& geo, const RowShape& s)
    {
        if (!(wordsReady && g == geo)) {
            g = geo;
            epochData.reset();
            epochBands = 0;
            wordsReady = words.allocate(geo, s);
        }
        return wordsReady ? &words : nullptr;
    }
    uint64_t* epochsFor(int bands, size_t words)
    {
        if (!(epochData && epochBands == bands && epochWords == words)) {
            epochData.reset(new (std::nothrow) uint64_t[words]());  // zero pads
            epochBands = bands;
            epochWords = words;
        }
        return epochData.get();
    }
};

#ifdef __EMSCRIPTEN__
RunCache runCache;
#else
thread_local RunCache runCache;
#endif

// Generations in epochs: each band copies its rows of the generation at hand, and len rows
// more each side, into a buffer of its own, works len generations there (the rows it can
// still compute correctly shrinking by one each side per generation) and stores its own
// rows of the last one. So the threads meet once per len generations, not once per
// generation, for len extra rows a side of work per generation.
class Epochs {
public:
    static constexpr int MAX_LEN = 16;

    Epochs(const Geometry& g, const RowShape& s, int bands, bool wrapped, WordBandFn step, const Og8Program& pr,
           RunCache& cache)
        : h(g.height()), span(size_t(s.span)), wrapped(wrapped), step(step), s(s), pr(pr)
    {
        const int shortest = h / bands;
        most = std::min(MAX_LEN, shortest / 4);
        const int tallest = h - (bands - 1) * shortest;
        rowsEach = size_t(tallest) + size_t(2 * most + 2);  // and most rows each side
        if (most >= 2)
            data = cache.epochsFor(bands, size_t(bands) * 2 * rowsEach * span);
    }
    bool ok() const { return data != nullptr; }

    // The next epoch's length for `left` generations before the last three: at most
    // MAX_LEN and the shortest band, never a multiple of three (generation k and k + len
    // take different ones of the run's three slots); 0 when fewer than two are left.
    int lengthFor(long left) const
    {
        int len = int(std::min<long>(left, most));
        if (len % 3 == 0)
            --len;
        return len >= 2 ? len : 0;
    }

    // Rows first + 1 .. last of out (generation k + len) from in (generation k).
    void band(const uint64_t* in, uint64_t* out, int len, int b, int first, int last) const
    {
        const int top = first + 1 - len;  // the world row of local row 0
        const int rows = last - first + 2 * len;
        uint64_t* buf[2] = {data + size_t(b) * 2 * rowsEach * span, data + (size_t(b) * 2 + 1) * rowsEach * span};
        // Local row j (0 .. rows - 1) is world row top + j, wrapped round the torus or, in the
        // open world, a row of zeros outside it (which no generation changes).
        int lo = 0, hi = rows;  // the local rows inside the open world
        for (int j = 0; j < rows; ++j) {
            int r = top + j;
            if (wrapped) {
                r = ((r - 1) % h + h) % h + 1;
            } else if (r < 1 || r > h) {
                std::memset(buf[0] + size_t(j) * span, 0, span * 8);
                std::memset(buf[1] + size_t(j) * span, 0, span * 8);
                continue;
            }
            std::memcpy(buf[0] + size_t(j) * span, in + size_t(r) * span, span * 8);
        }
        if (!wrapped) {
            lo = std::max(0, 1 - top);
            hi = std::min(rows, h + 1 - top);
        }
        for (int t = 1; t <= len; ++t) {
            const WordPass p{buf[(t - 1) % 2], buf[t % 2], &s, &pr, rows, wrapped, true};
            const int from = std::max(t, lo), to = std::min(rows - t, hi);
            if (to > from)
                step(p, from - 1, to - 1);
        }
        for (int j = len; j < len + (last - first); ++j)
            std::memcpy(out + size_t(top + j) * span, buf[len % 2] + size_t(j) * span, span * 8);
    }

private:
    int h;
    size_t span;
    bool wrapped;
    WordBandFn step;
    const RowShape& s;
    const Og8Program& pr;
    int most = 0;
    size_t rowsEach = 0;
    uint64_t* data = nullptr;
};

// Bands for a pass over words, which costs a small fraction of a pass over bytes: a band
// has eight times the cells before a thread is woken for it.
int wordBands(BandPool* pool, const Geometry& g)
{
    if (!pool)
        return 1;
    const size_t most = std::max<size_t>(1, g.cells() / (8 * BandPool::MIN_BAND_CELLS));
    return int(std::min<size_t>(size_t(pool->threads()), most));
}

template <class Fn>
void inBands(BandPool* pool, int rows, int bands, Fn&& fn)
{
    if (pool && bands > 1)
        pool->runIn(rows, bands, fn);
    else
        fn(0, 0, rows);
}

// The program every later generation would take, as OG8Run finds it for the default world:
// Counts for the cells as they are, with no own-byte bit the table reads on which they can
// differ from the first cell, now or once planes 1..7 hold c0 / c1. The world's words go to
// generation 0 of words; scanned tells whether the cells had to be read.
const Og8Program* steadyProgram(const Geometry& g, const uint8_t* p, const uint8_t* ltab, const RowShape& s,
                                const RunWords& words, bool wrapped, BandPool* pool, bool& scanned)
{
    scanned = false;
    if constexpr (std::endian::native != std::endian::little)
        return nullptr;
    const uint8_t ref = p[g.cellOffset(0, 0)] & 0x7F;
    Og8Shape& shape = og8Shape(ltab);
    const uint8_t u = ref & shape.keyMask;
    const Og8Program& pr = og8Program(shape, u);
    if (!(pr.kind == Og8Program::Counts || (pr.kind == Og8Program::Shuffle && shuffleWords())))
        return nullptr;
    if (!tableIgnores(shape, uint8_t((pr.c0 ^ ref) | (pr.c1 ^ ref))))
        return nullptr;
    scanned = true;
    const uint8_t differ = differingBands(pool, g.height(), size_t(g.width()), [&](int first, int last) {
        uint64_t acc = 0;
        for (int r = first + 1; r <= last; ++r)
            packRow(p + g.cellOffset(0, r - 1), s, words.row(0, r), ref * ONES, acc, wrapped);
        return uint8_t(foldBytes(acc) & 0x7F);
    });
    if (!tableIgnores(shape, uint8_t(differ | (ref ^ u))))
        return nullptr;
    return &pr;
}

// Rows first + 1 .. last of a plane from generation k of words, planes 1..7 by generation
// k - 1 (prev1 / prevH stand in for its rows 1 and h where given), the seam on the torus.
void writeRows(const Geometry& g, uint8_t* plane, const RunWords& words, long k, const RowShape& s,
               const Og8Program& pr, bool wrapped, int first, int last, const uint64_t* prev1 = nullptr,
               const uint64_t* prevH = nullptr)
{
    for (int r = first + 1; r <= last; ++r) {
        const uint64_t* prev = words.row(k - 1, r);
        if (r == 1 && prev1)
            prev = prev1;
        else if (r == g.height() && prevH)
            prev = prevH;
        uint8_t* col1 = plane + g.cellOffset(0, r - 1);
#ifdef KINETA_X86
        if (currentKernelPath() == KernelPath::Avx2)
            unpackRowAvx2(col1, s, words.row(k, r), prev, pr.c0, pr.c1);
        else
#endif
            unpackRow(col1, s, words.row(k, r), prev, pr.c0, pr.c1);
        if (wrapped)
            col1[s.w] = col1[0];
    }
}

}  // namespace

long og8RunSized(const Geometry& g, uint8_t*& oldp, uint8_t*& newp, const uint8_t* ltab, bool wrapped, long n,
                 BandPool* pool)
{
    runAsWords = 0;
    if (n <= 0)
        return 0;
    const long all = n;
    if (g.isDefault()) {
        runAsWords = OG8Run(oldp, newp, ltab, wrapped, n);
        return all;
    }
    auto call = [&] {
        og8Sized(g, oldp, newp, ltab, wrapped, pool);
        std::swap(oldp, newp);
        --n;
    };
    const RowShape s(g.width());
    RunWords* words = nullptr;
    int wait = 0;  // calls before the cells are read again, after a world that was not steady
    const int h = g.height();
    while (n > 0) {
        if (n < 3 || wait > 0 || !bitParallel()) {
            call();
            wait = std::max(wait - 1, 0);
            continue;
        }
        if (!words && !(words = runCache.wordsFor(g, s))) {
            wait = int(std::min<long>(n, 1 << 20));  // no memory for the words: byte by byte
            continue;
        }
        bool scanned;
        const Og8Program* pr = steadyProgram(g, oldp, ltab, s, *words, wrapped, pool, scanned);
        if (!pr) {
            call();
            wait = scanned ? 16 : 0;
            continue;
        }
        const WordBandFn step = wordBandFor(*pr);
        const int bands = wordBands(pool, g);
        const long m = n;
        // Several generations per pass where the world is split into bands, then the last
        // three one by one (the planes are written from them).
        long k0 = 0;
        if (bands > 1) {
            Epochs ep(g, s, bands, wrapped, step, *pr, runCache);
            if (ep.ok())
                for (int len; (len = ep.lengthFor(m - 3 - k0)) > 0; k0 += len) {
                    const uint64_t* in = words->gen(k0);
                    uint64_t* out = words->gen(k0 + len);
                    pool->runIn(h, bands,
                                [&](int band, int first, int last) { ep.band(in, out, len, band, first, last); });
                }
        }
        for (long k = k0 + 1; k <= m; ++k) {
            if (k == m) {  // generation m - 3 is about to go: keep what the planes need of it
                std::memcpy(words->saved(0), words->row(k, 1), size_t(s.pitch) * 8);
                std::memcpy(words->saved(1), words->row(k, h), size_t(s.pitch) * 8);
            }
            const WordPass p{words->gen(k - 1), words->gen(k), &s, pr, h, wrapped};
            inBands(pool, h, bands, [&](int, int first, int last) { step(p, first, last); });
        }
        // Call k reads plane (k - 1) % 2 and writes plane k % 2 (plane 0 being oldp). The
        // last plane was the old plane of call m - 1, its border prepared from generation
        // m - 2; the one before holds generation m - 1 and the border call m prepared.
        uint8_t* plane[2] = {oldp, newp};
        uint8_t* last = plane[m % 2];
        uint8_t* before = plane[(m - 1) % 2];
        writeRows(g, last, *words, m - 2, s, *pr, wrapped, 0, 1, words->saved(0), words->saved(1));
        writeRows(g, last, *words, m - 2, s, *pr, wrapped, h - 1, h, words->saved(0), words->saved(1));
        prepareOg8Border(g, last, wrapped);
        inBands(pool, h, byteBands(pool, h, size_t(g.width())), [&](int, int first, int last_) {
            writeRows(g, last, *words, m, s, *pr, wrapped, first, last_);
            writeRows(g, before, *words, m - 1, s, *pr, wrapped, first, last_);
        });
        prepareOg8Border(g, before, wrapped);
        oldp = last;
        newp = before;
        runAsWords = m;
        n = 0;
        og8NoteRoute(Og8Route::Counts);
    }
    return all;
}

long og8RunSizedWords() { return runAsWords; }

void og8RunSizedRelease() { runCache = RunCache(); }
