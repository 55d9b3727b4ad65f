// Kernels at any geometry. Each row is computed in two passes: its 16-bit table indices
// into a buffer on the stack (plain loops over whole rows, which the compiler vectorises;
// the AVX2 clone is chosen at run time where the processor has it), then the table reads.
// A band of rows reads only the old plane and writes only its own rows of the new plane,
// so bands may run in any order and on any thread with the same bytes.
#include "engine/sized.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "engine/bandpool.h"
#include "engine/kernels.h"
#include "engine/passes.h"
#include "engine/sizedwords.h"
#include "engine/tableshape.h"
#include "engine/worldmode.h"

// GCC vectorises at -O2 only loops that need no run-time checks; these need them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

// Not under ThreadSanitizer, whose instrumented clone resolvers would run before its runtime
// is up (the program dies while it is being loaded).
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KINETA_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KINETA_CLONES
#endif

namespace {

constexpr int MAX_W = Geometry::MAX_SIDE;

inline uint8_t rot(uint8_t b) { return uint8_t((b << 1) | (b >> 7)); }
inline unsigned b7(uint8_t b) { return b >> 7; }

template <class Fn>
void forBands(BandPool* pool, int rows, size_t rowCells, Fn&& fn)
{
    if (pool)
        pool->run(rows, rowCells, fn);
    else
        fn(0, 0, rows);
}

// out[x] = ltab[idx[x]] for x = 0..n-1, eight results stored as one word.
void lookupRow(const uint16_t* idx, uint8_t* out, const uint8_t* ltab, int n)
{
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 8 <= n; x += 8) {
            const uint64_t o = uint64_t(ltab[idx[x]]) | uint64_t(ltab[idx[x + 1]]) << 8 |
                               uint64_t(ltab[idx[x + 2]]) << 16 | uint64_t(ltab[idx[x + 3]]) << 24 |
                               uint64_t(ltab[idx[x + 4]]) << 32 | uint64_t(ltab[idx[x + 5]]) << 40 |
                               uint64_t(ltab[idx[x + 6]]) << 48 | uint64_t(ltab[idx[x + 7]]) << 56;
            std::memcpy(out + x, &o, 8);
        }
    }
    for (; x < n; ++x)
        out[x] = ltab[idx[x]];
}

// ---- eight neighbours, one bit each -------------------------------------------------------

// Indices of columns 1..w (idx[0] is column 1) from the rows above (a), at (b) and below
// (c); column 0 gives column 1's western bits.
KINETA_CLONES
void og8Indices(const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
                uint16_t* __restrict idx, int w)
{
    for (int x = 1; x <= w; ++x) {
        const unsigned nb = (a[x - 1] & 0x80u) | (a[x] & 0x80u) >> 1 | (a[x + 1] & 0x80u) >> 2 |
                            (c[x - 1] & 0x80u) >> 3 | (c[x] & 0x80u) >> 4 | (c[x + 1] & 0x80u) >> 5 |
                            (b[x - 1] & 0x80u) >> 6 | b[x + 1] >> 7;
        idx[x - 1] = uint16_t(unsigned(b[x]) << 8 | nb);
    }
}

// Rows 0 and height + 1 and column width + 1 hold the wrapped world. Column 0 is left as
// it is: the first cell of a row takes its western bits from column width directly.
void prepareOg8Wrapped(const Geometry& g, uint8_t* p)
{
    const size_t s = g.stride();
    const int h = g.height(), w = g.width();
    std::memcpy(p, p + g.rowOffset(h), s);
    std::memcpy(p + g.rowOffset(h + 1), p + s, s);
    for (int r = 0; r < g.rows(); ++r)
        p[g.rowOffset(r) + size_t(w) + 1] = p[g.rowOffset(r) + 1];
}

// The whole ring is zero, whatever another world type or a scratch user left there.
void prepareOpen(const Geometry& g, uint8_t* p)
{
    const size_t s = g.stride();
    const int h = g.height();
    std::memset(p, 0, s);
    std::memset(p + g.rowOffset(h + 1), 0, s);
    for (int r = 1; r <= h; ++r) {
        p[g.rowOffset(r)] = 0;
        p[g.rowOffset(r) + s - 1] = 0;
    }
}

// The ring holds the wrapped world, corners included.
void prepareWrapped(const Geometry& g, uint8_t* p)
{
    const size_t s = g.stride();
    const int h = g.height(), w = g.width();
    std::memcpy(p, p + g.rowOffset(h), s);
    std::memcpy(p + g.rowOffset(h + 1), p + s, s);
    for (int r = 0; r < g.rows(); ++r) {
        uint8_t* row = p + g.rowOffset(r);
        row[w + 1] = row[1];
        row[0] = row[w];
    }
}

// ---- neighbour sums -----------------------------------------------------------------------

// Masked state values of columns 0..n-1 of a row, as 16-bit numbers.
KINETA_CLONES
void widen(const uint8_t* __restrict row, uint16_t* __restrict out, int n, uint8_t m)
{
    for (int x = 0; x < n; ++x)
        out[x] = uint8_t(uint8_t((row[x] << 1) | (row[x] >> 7)) & m);
}

template <bool Eight>
KINETA_CLONES void sumIndices(const uint16_t* __restrict up, const uint16_t* __restrict mid,
                              const uint16_t* __restrict down, const uint8_t* __restrict own, uint16_t* __restrict idx,
                              int w, uint16_t stride)
{
    for (int x = 1; x <= w; ++x) {
        uint16_t s = uint16_t(up[x] + down[x] + mid[x - 1] + mid[x + 1]);
        if (Eight)
            s = uint16_t(s + up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1]);
        const uint8_t o = uint8_t(uint8_t((own[x] << 1) | (own[x] >> 7)) & 0x1F);
        idx[x - 1] = uint16_t(o * stride + s);
    }
}

// A small mask keeps every sum below n * m, so only the first n * m + 1 entries of each of
// the 32 blocks of 2048 are read. Those all fall into a few cache sets and evict each
// other; packed into a small table of their own they stay in the cache.
constexpr size_t COMPACT_MAX = 8192;

template <bool Eight>
void sumBand(const Geometry& g, const uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, unsigned m, int first,
             int last)
{
    alignas(64) uint16_t rows[3][MAX_W + 2];
    alignas(64) uint16_t idx[MAX_W];
    alignas(64) uint8_t compact[COMPACT_MAX];
    const int w = g.width(), n = w + 2;
    unsigned stride = 2048;
    const unsigned span = (Eight ? 8 : 4) * m + 1;
    if (32 * span <= COMPACT_MAX) {
        stride = span;
        for (unsigned o = 0; o < 32; ++o)
            std::memcpy(compact + o * span, ltab + o * 2048, span);
        ltab = compact;
    }
    uint16_t* up = rows[0];
    uint16_t* mid = rows[1];
    uint16_t* down = rows[2];
    widen(oldp + g.rowOffset(first), up, n, uint8_t(m));
    widen(oldp + g.rowOffset(first + 1), mid, n, uint8_t(m));
    for (int r = first + 1; r <= last; ++r) {
        widen(oldp + g.rowOffset(r + 1), down, n, uint8_t(m));
        sumIndices<Eight>(up, mid, down, oldp + g.rowOffset(r), idx, w, uint16_t(stride));
        lookupRow(idx, newp + g.rowOffset(r) + 1, ltab, w);
        uint16_t* t = up;
        up = mid;
        mid = down;
        down = t;
    }
}

// ---- one-dimensional lines ----------------------------------------------------------------

void line1(const uint8_t* line, uint8_t* out, const uint8_t* ltab, int w, bool wrapped)
{
    auto left = [&](int x) -> uint8_t { return wrapped ? line[x + w - 1] : 0; };
    unsigned nb = b7(left(-3)) << 7 | b7(left(-2)) << 6 | b7(left(-1)) << 5 | b7(left(0)) << 4 | b7(line[1]) << 3 |
                  b7(line[2]) << 2 | b7(line[3]) << 1 | b7(line[4]);
    for (int i = 0; i < w; ++i) {
        out[i] = ltab[unsigned(line[i]) << 8 | nb];
        if (i + 1 < w)
            nb = shift1tab[b7(line[i + 5]) << 8 | (((nb << 1) | b7(line[i])) & 0xFF)];
    }
}

void line2(const uint8_t* line, uint8_t* out, const uint8_t* ltab, int w, bool wrapped)
{
    auto left = [&](int x) -> uint8_t { return wrapped ? line[x + w - 1] : 0; };
    unsigned nb = (rot(left(-1)) & 3u) << 6 | (rot(left(0)) & 3u) << 4 | (rot(line[1]) & 3u) << 2 | (rot(line[2]) & 3u);
    for (int i = 0; i < w; ++i) {
        out[i] = ltab[unsigned(line[i]) << 8 | nb];
        if (i + 1 < w)
            nb = shift2tab[(rot(line[i + 3]) & 3u) << 8 | (((nb << 2) | (rot(line[i]) & 3u)) & 0xFF)];
    }
}

void line4(const uint8_t* line, uint8_t* out, const uint8_t* ltab, int w, bool wrapped)
{
    unsigned left = wrapped ? rot(line[w - 1]) & 15u : 0;
    for (int i = 0; i < w; ++i) {
        const unsigned own = rot(line[i]) & 15u;
        out[i] = ltab[unsigned(line[i]) << 8 | left << 4 | (rot(line[i + 1]) & 15u)];
        left = own;
    }
}

}  // namespace

void prepareOg8Border(const Geometry& g, uint8_t* p, bool wrapped)
{
    if (wrapped)
        prepareOg8Wrapped(g, p);
    else
        prepareOpen(g, p);
}

void og8Sized(const Geometry& g, uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, bool wrapped, BandPool* pool)
{
    prepareOg8Border(g, oldp, wrapped);
    // Tables of two-state functions of plane 0 (Life and its kin, isotropic rules): many
    // cells per instruction, the same bytes.
    if (og8SizedBits(g, oldp, newp, ltab, wrapped, pool))
        return;
    og8NoteRoute(Og8Route::Table);
    const int w = g.width();
    forBands(pool, g.height(), size_t(w), [&](int, int first, int last) {
        alignas(64) uint16_t idx[MAX_W];
        for (int r = first + 1; r <= last; ++r) {
            const uint8_t* a = oldp + g.rowOffset(r - 1);
            const uint8_t* b = oldp + g.rowOffset(r);
            const uint8_t* c = oldp + g.rowOffset(r + 1);
            uint8_t* out = newp + g.rowOffset(r);
            og8Indices(a, b, c, idx, w);
            if (wrapped)
                idx[0] = uint16_t(unsigned(b[1]) << 8 | b7(a[w]) << 7 | b7(a[1]) << 6 | b7(a[2]) << 5 | b7(c[w]) << 4 |
                                  b7(c[1]) << 3 | b7(c[2]) << 2 | b7(b[w]) << 1 | b7(b[2]));
            lookupRow(idx, out + 1, ltab, w);
            if (wrapped)
                out[w + 1] = out[1];
        }
    });
}

void sumSized(const Geometry& g, uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int16_t aux, bool eight,
              BandPool* pool)
{
    prepareWrapped(g, oldp);
    const unsigned m = (aux & 0xFF) ? unsigned(aux & 0xFF) : 0xFFu;
    forBands(pool, g.height(), size_t(g.width()), [&](int, int first, int last) {
        if (eight)
            sumBand<true>(g, oldp, newp, ltab, m, first, last);
        else
            sumBand<false>(g, oldp, newp, ltab, m, first, last);
    });
}

void lineSized(const Geometry& g, uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int bits, bool wrapped,
               BandPool* pool)
{
    const int w = g.width(), h = g.height();
    const size_t s = g.stride();
    // History: old rows 1..h-1, border columns included, onto new rows 2..h.
    forBands(pool, h - 1, s, [&](int, int first, int last) {
        std::memcpy(newp + g.rowOffset(first + 2), oldp + g.rowOffset(first + 1), s * size_t(last - first));
    });
    // Extension cells past column w of the old line (its border column and the first
    // columns of row 2, copied already): the line's first cells, or zeros when open.
    uint8_t* line = oldp + g.cellOffset(0, 0);
    const int ext = bits == 1 ? 4 : bits == 2 ? 2 : 1;
    for (int k = 0; k < ext; ++k)
        line[w + k] = wrapped ? line[k] : 0;
    uint8_t* out = newp + g.cellOffset(0, 0);
    if (bits == 1)
        line1(line, out, ltab, w, wrapped);
    else if (bits == 2)
        line2(line, out, ltab, w, wrapped);
    else
        line4(line, out, ltab, w, wrapped);
}

void planeOneSized(const Geometry& g, uint8_t* plane, int16_t plane1, int64_t gen)
{
    const bool t = plane1 & 1, p = plane1 & 2, q = plane1 & 4;
    const bool odd = gen & 1;
    // Column c of the visible block is x = c - 1; the pattern repeats every four columns.
    uint8_t bit[2][4];
    for (int y = 0; y < 2; ++y)
        for (int c = 0; c < 4; ++c) {
            const int x = c - 1;
            const bool v = q && (y & 1);
            const bool hh = p && (((x + 1) / 2) & 1);
            const bool tt = t && (odd != (p && (x & 1)));
            bit[y][c] = uint8_t(v ^ hh ^ tt);
        }
    const size_t s = g.stride();
    for (int y = 0; y < g.height(); ++y) {
        uint8_t* row = plane + g.rowOffset(y + 1);
        const uint8_t* b = bit[y & 1];
        for (size_t c = 0; c < s; ++c)
            row[c] = uint8_t((row[c] & 0xFE) | b[c & 3]);
    }
}

void textureSized(const Geometry& g, uint8_t* plane, uint16_t start, uint16_t hstep, uint16_t vstep, uint16_t hmask,
                  uint16_t vmask)
{
    const uint8_t hm = uint8_t(hmask), vm = uint8_t(vmask);
    const uint8_t hs = uint8_t(hstep), vs = uint8_t(vstep);
    const uint8_t keep = uint8_t(~(hm | vm));
    uint8_t a = uint8_t(start);
    for (int y = 0; y < g.height(); ++y) {
        if ((hm & vm) == 0)
            a = uint8_t(a & ~hm);
        uint8_t* p = plane + g.cellOffset(0, y);
        for (int x = 0; x < g.width(); ++x) {
            p[x] = byteOf(uint8_t((stateOf(p[x]) & keep) | a));
            a = uint8_t((a & ~hm) | (uint8_t(a + hs) & hm));
        }
        a = uint8_t((a & ~vm) | (uint8_t(a + vs) & vm));
    }
}

void histSized(const Geometry& g, const uint8_t* plane, uint64_t counts[256], BandPool* pool)
{
    std::atomic<uint64_t> total[256];
    for (auto& t : total)
        t.store(0, std::memory_order_relaxed);
    const int w = g.width();
    forBands(pool, g.height(), size_t(w), [&](int, int first, int last) {
        // Four sets of counters so that runs of equal cells do not serialise on one.
        uint64_t c[4][256] = {};
        for (int y = first; y < last; ++y) {
            const uint8_t* p = plane + g.cellOffset(0, y);
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                ++c[0][p[x]];
                ++c[1][p[x + 1]];
                ++c[2][p[x + 2]];
                ++c[3][p[x + 3]];
            }
            for (; x < w; ++x)
                ++c[0][p[x]];
        }
        for (int b = 0; b < 256; ++b)
            total[stateOf(uint8_t(b))].fetch_add(c[0][b] + c[1][b] + c[2][b] + c[3][b], std::memory_order_relaxed);
    });
    for (int i = 0; i < 256; ++i)
        counts[i] = total[i].load(std::memory_order_relaxed);
}

void stepSized(const Geometry& g, uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, Boolean torus, randtab& rt,
               EvaluatorFn evaluator, void* ctx, BandPool* pool)
{
    if (g.isDefault()) {
        stepPlanes(oldp, newp, ltab, torus, rt, evaluator, ctx);
        return;
    }
    uint8_t* visible = oldp + g.visibleStart();
    if (plane1 != 0) {
        if (plane1 & 8)
            RANDBITN(visible, g.visibleLen(), nrand, 0x01, 0xFE, randens);
        else
            planeOneSized(g, oldp, plane1, generation);
    }
    if (plrandmask != 0)
        randfill(visible, g.visibleLen(), byteOf(uint8_t(plrandmask)));

    if (owncode && evaluator)
        evaluator(ctx, oldp, newp, torus, stotmask);
    else if (oned)
        lineSized(g, oldp, newp, ltab, 1, torus, pool);
    else if (oned2)
        lineSized(g, oldp, newp, ltab, 2, torus, pool);
    else if (oned4)
        lineSized(g, oldp, newp, ltab, 4, torus, pool);
    else if (margn)
        sumSized(g, oldp, newp, ltab, stotmask, true, pool);
    else if (laplace)
        sumSized(g, oldp, newp, ltab, stotmask, false, pool);
    else
        og8Sized(g, oldp, newp, ltab, torus, pool);
}
