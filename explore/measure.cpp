#include "explore/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/bandpool.h"
#include "engine/border.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/sized.h"
#include "explore/family.h"
#include "platform/messages.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Cells a sample reads at 320 x 200; n log2 n is kept in a table up to this count and
// worked out where a larger world's sample has more of one kind.
constexpr int SAMPLE_CELLS = WORLD_W * (WORLD_H / SAMPLE_ROW_STEP);

// Rows a sample reads: 1, 1 + SAMPLE_ROW_STEP, ... up to the height.
int sampleRows(const Geometry& g) { return (g.height() - 1) / SAMPLE_ROW_STEP + 1; }

// n log2 n for the counts a sample can hold.
struct NLogN {
    double v[SAMPLE_CELLS + 1];
    NLogN()
    {
        v[0] = 0;
        for (int n = 1; n <= SAMPLE_CELLS; ++n)
            v[n] = double(n) * std::log2(double(n));
    }
    double operator()(uint32_t n) const
    {
        return n <= uint32_t(SAMPLE_CELLS) ? v[n] : double(n) * std::log2(double(n));
    }
};
const NLogN& nlogn()
{
    static const NLogN t;
    return t;
}

// One pass over the visible cells of the new world against the old one: cells changed and
// plane-0 population.
WorldStats genStatsScalar(const uint8_t* now, const uint8_t* before, const Geometry& g)
{
    WorldStats s;
    const int w = g.width();
    for (int r = 1; r <= g.height(); ++r) {
        const uint8_t* a = now + g.rowOffset(r) + 1;
        const uint8_t* b = before + g.rowOffset(r) + 1;
        for (int x = 0; x < w; ++x) {
            s.changed += a[x] != b[x];
            s.pop0 += a[x] >> 7;
        }
    }
    return s;
}

// The byte counters of the vector paths count one a block; they are emptied into the
// wide counts after at most this many blocks.
constexpr int BLOCKS_PER_FLUSH = 255;

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) WorldStats genStatsAvx2(const uint8_t* now, const uint8_t* before, const Geometry& g)
{
    __m256i counts = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    const int w = g.width(), whole = w / 32 * 32;
    uint32_t tailChanged = 0, tailPop = 0;
    for (int r = 1; r <= g.height(); ++r) {
        const uint8_t* a = now + g.rowOffset(r) + 1;
        const uint8_t* b = before + g.rowOffset(r) + 1;
        for (int x0 = 0; x0 < whole; x0 += 32 * BLOCKS_PER_FLUSH) {
            // Byte counters: 0xFF (-1) per equal byte and per byte with plane 0.
            __m256i same = zero, high = zero;
            const int end = std::min(whole, x0 + 32 * BLOCKS_PER_FLUSH);
            for (int x = x0; x < end; x += 32) {
                __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
                __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
                same = _mm256_sub_epi8(same, _mm256_cmpeq_epi8(v, u));
                high = _mm256_sub_epi8(high, _mm256_cmpgt_epi8(zero, v));
            }
            // The equal counts in the low halves of the lanes, the plane-0 counts in the high ones.
            counts = _mm256_add_epi64(counts, _mm256_sad_epu8(same, zero));
            counts = _mm256_add_epi64(counts, _mm256_slli_epi64(_mm256_sad_epu8(high, zero), 32));
        }
        for (int x = whole; x < w; ++x) {
            tailChanged += a[x] != b[x];
            tailPop += a[x] >> 7;
        }
    }
    alignas(32) uint64_t c[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), counts);
    const uint64_t total = c[0] + c[1] + c[2] + c[3];
    WorldStats s;
    s.changed = uint32_t(size_t(whole) * size_t(g.height())) - uint32_t(total & 0xFFFFFFFFu) + tailChanged;
    s.pop0 = uint32_t(total >> 32) + tailPop;
    return s;
}

WorldStats genStatsSse2(const uint8_t* now, const uint8_t* before, const Geometry& g)
{
    __m128i counts = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    const int w = g.width(), whole = w / 16 * 16;
    uint32_t tailChanged = 0, tailPop = 0;
    for (int r = 1; r <= g.height(); ++r) {
        const uint8_t* a = now + g.rowOffset(r) + 1;
        const uint8_t* b = before + g.rowOffset(r) + 1;
        for (int x0 = 0; x0 < whole; x0 += 16 * BLOCKS_PER_FLUSH) {
            __m128i same = zero, high = zero;
            const int end = std::min(whole, x0 + 16 * BLOCKS_PER_FLUSH);
            for (int x = x0; x < end; x += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
                __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
                same = _mm_sub_epi8(same, _mm_cmpeq_epi8(v, u));
                high = _mm_sub_epi8(high, _mm_cmpgt_epi8(zero, v));
            }
            counts = _mm_add_epi64(counts, _mm_sad_epu8(same, zero));
            counts = _mm_add_epi64(counts, _mm_slli_epi64(_mm_sad_epu8(high, zero), 32));
        }
        for (int x = whole; x < w; ++x) {
            tailChanged += a[x] != b[x];
            tailPop += a[x] >> 7;
        }
    }
    alignas(16) uint64_t c[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), counts);
    const uint64_t total = c[0] + c[1];
    WorldStats s;
    s.changed = uint32_t(size_t(whole) * size_t(g.height())) - uint32_t(total & 0xFFFFFFFFu) + tailChanged;
    s.pop0 = uint32_t(total >> 32) + tailPop;
    return s;
}
#endif

// Populations of the visible cells by state value; four sub-counts keep repeated values off
// one chain of increments.
void stateHistogram(const uint8_t* p, std::array<uint32_t, 256>& out, const Geometry& g)
{
    uint32_t h[4][256] = {};
    const int w = g.width(), whole = w / 8 * 8;
    for (int r = 1; r <= g.height(); ++r) {
        const uint8_t* row = p + g.rowOffset(r) + 1;
        for (int x = 0; x < whole; x += 8) {
            // Eight cells of the two commonest bytes, empty and state 1 (most of a sparse or
            // two-state world), at once.
            uint64_t v;
            std::memcpy(&v, row + x, 8);
            if ((v & 0x7F7F7F7F7F7F7F7Full) == 0) {
                const unsigned ones = unsigned(((v >> 7) * 0x0101010101010101ull) >> 56);
                h[0][0x80] += ones;
                h[0][0] += 8 - ones;
                continue;
            }
            for (int i = x; i < x + 8; i += 4) {
                ++h[0][row[i]];
                ++h[1][row[i + 1]];
                ++h[2][row[i + 2]];
                ++h[3][row[i + 3]];
            }
        }
        for (int x = whole; x < w; ++x)
            ++h[0][row[x]];
    }
    for (int b = 0; b < 256; ++b)
        out[stateOf(uint8_t(b))] = h[0][b] + h[1][b] + h[2][b] + h[3][b];
}

using WorldStatsFn = WorldStats (*)(const uint8_t*, const uint8_t*, const Geometry&);

WorldStatsFn pickWorldStats()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        return genStatsAvx2;
    return genStatsSse2;
#else
    return genStatsScalar;
#endif
}

const WorldStatsFn genStats = pickWorldStats();

}  // namespace

bool worldStats(StatsPath path, const uint8_t* now, const uint8_t* before, WorldStats& out, const Geometry& g)
{
    switch (path) {
    case StatsPath::Portable: out = genStatsScalar(now, before, g); return true;
#if defined(__x86_64__) || defined(__i386__)
    case StatsPath::Sse2: out = genStatsSse2(now, before, g); return true;
    case StatsPath::Avx2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        out = genStatsAvx2(now, before, g);
        return true;
#endif
    default: return false;
    }
}

// Snapshots live for MAX_PERIOD generations, so this many are ever wanted at once.
constexpr int SNAPSHOTS = MAX_PERIOD / SNAPSHOT_EVERY + 2;

WindowRows windowRows(const Geometry& g)
{
    WindowRows wr;
    const int w = g.width(), h = g.height();
    wr.step = WINDOW_ROW_STEP;
    wr.first = WINDOW_ROW_STEP / 2;
    if (size_t((h - 1 - wr.first) / wr.step + 1) * size_t(w) > size_t(WINDOW_CELLS_MAX)) {
        const int rows = std::max(1, WINDOW_CELLS_MAX / w);
        wr.step = (h + rows - 1) / rows;
        wr.first = wr.step / 2;
    }
    wr.count = (h - 1 - wr.first) / wr.step + 1;
    wr.cells = size_t(wr.count) * size_t(w);
    wr.stride = (wr.cells + 7) / 8 * 8;
    return wr;
}

size_t runnerBytes(const RunSettings& s)
{
    return size_t(SNAPSHOTS + 6) * s.size.planeBytes() + size_t(WINDOW) * windowRows(s.size).stride +
           sizeof(uint32_t) * 65536 * 2;
}

struct Runner::Scratch {
    uint32_t count[65536] = {};
    uint16_t touched[65536];
    std::vector<uint16_t> idx;           // a sampled row's table indices
    std::vector<int32_t> pop0;           // by generation, -1 where not counted
    std::vector<int32_t> changed;        // by generation (changed[t]: from t-1 to t), -1 likewise
    std::vector<double> inputH, stateH;  // samples with their generation
    std::vector<int32_t> sampleGen;      // -1 - t: taken at t only to stand for a later generation
    std::vector<char> counted;           // by generation: counts taken there
    std::array<std::array<uint32_t, 256>, STATE_POINTS> states{};  // by state point
    // The world at generation snapAt[i] (a multiple of SNAPSHOT_EVERY), -1 for none yet.
    uint8_t* snap[SNAPSHOTS];
    int32_t snapAt[SNAPSHOTS];
    size_t snapHint[SNAPSHOTS];
    uint8_t* replay[4];           // two worlds and their next planes, to find where a cycle began
    WindowRows rows;              // what the last window keeps of the world
    std::vector<uint8_t> window;  // the last window's frames, rows.stride bytes each
    uint8_t* block = nullptr;
    ~Scratch() { std::free(block); }
};

const char* className(RuleClass c)
{
    switch (c) {
    case RuleClass::Dies: return "dies";
    case RuleClass::Fixed: return "fixed";
    case RuleClass::Periodic: return "periodic";
    case RuleClass::Chaotic: return "chaotic";
    case RuleClass::Complex: return "complex";
    }
    return "?";
}

RuleClass classOf(const Measures& m)
{
    if (m.diedAt >= 0)
        return RuleClass::Dies;
    if (m.period == 1)
        return RuleClass::Fixed;
    if (m.period > 1)
        return RuleClass::Periodic;
    if (m.aperiodicShare < classify::APERIODIC_MIN)
        return RuleClass::Periodic;
    if (m.aperiodicShare >= classify::CHAOTIC_APERIODIC &&
        (m.steadyActivity >= classify::CHAOTIC_ACTIVITY || m.compression >= classify::CHAOTIC_COMPRESSION))
        return RuleClass::Chaotic;
    return RuleClass::Complex;
}

Runner::Runner(const RunSettings& settings)
    : s(settings), geo(settings.size), bytes(settings.size.planeBytes()),
      planes(static_cast<uint8_t*>(std::aligned_alloc(64, 2 * bytes))), scratch(std::make_unique<Scratch>())
{
    Scratch& sc = *scratch;
    sc.block = static_cast<uint8_t*>(std::aligned_alloc(64, size_t(SNAPSHOTS + 4) * bytes));
    if (!planes || !sc.block) {
        std::free(planes);       // the scratch block goes with its owner
        throw std::bad_alloc();  // the explorer says so and stops
    }
    std::memset(planes, 0, 2 * bytes);
    std::memset(sc.block, 0, size_t(SNAPSHOTS + 4) * bytes);
    for (int i = 0; i < SNAPSHOTS; ++i)
        sc.snap[i] = sc.block + size_t(i) * bytes;
    for (int i = 0; i < 4; ++i)
        sc.replay[i] = sc.block + size_t(SNAPSHOTS + i) * bytes;
    sc.rows = windowRows(geo);
    sc.window.assign(size_t(WINDOW) * sc.rows.stride, 0);
    sc.idx.assign(size_t(geo.width()) + 16, 0);
    cur = planes;
    next = planes + bytes;
    if (s.threads > 1 && !geo.isDefault())
        pool = std::make_unique<BandPool>(s.threads);
    nlogn();
}

Runner::~Runner() { std::free(planes); }

void Runner::kernel(uint8_t* from, uint8_t* to, const uint8_t* table) const
{
    if (geo.isDefault()) {
        // The 320 x 200 world keeps the kernels tuned for it.
        switch (s.world) {
        case ExploreWorld::Eight:
            if (s.wrap)
                OG8C(from, to, table);
            else
                OG8O(from, to, table);
            break;
        case ExploreWorld::Sum8: OG8R(from, to, table, 0); break;
        case ExploreWorld::Sum4: OG8L(from, to, table, 0); break;
        }
        return;
    }
    switch (s.world) {
    case ExploreWorld::Eight: og8Sized(geo, from, to, table, s.wrap, pool.get()); break;
    case ExploreWorld::Sum8: sumSized(geo, from, to, table, 0, true, pool.get()); break;
    case ExploreWorld::Sum4: sumSized(geo, from, to, table, 0, false, pool.get()); break;
    }
}

void Runner::step(const uint8_t* table)
{
    kernel(cur, next, table);
    std::swap(cur, next);
}

int differingRow(const uint8_t* a, const uint8_t* b, int from, const Geometry& g)
{
    const int h = g.height();
    if (from < 1 || from > h)
        from = 1;
    for (int i = 0; i < h; ++i) {
        int r = from + i;
        if (r > h)
            r -= h;
        const size_t o = g.rowOffset(r) + 1;
        if (std::memcmp(a + o, b + o, size_t(g.width())) != 0)
            return r;
    }
    return 0;
}

bool sameWorld(const uint8_t* a, const uint8_t* b, size_t& hint, const Geometry& g)
{
    uint64_t x, y;
    std::memcpy(&x, a + hint, 8);
    std::memcpy(&y, b + hint, 8);
    if (x != y)
        return false;
    const int r = differingRow(a, b, int(hint / g.stride()), g);
    if (r == 0)
        return true;
    // The word of the row where they differ: its last word ends at the row's last cell.
    const size_t o = g.rowOffset(r) + 1;
    const int w = g.width();
    for (int c = 0; c < w; c += 8) {
        const size_t at = o + size_t(std::min(c, w - 8));
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        if (x != y) {
            hint = at;
            break;
        }
    }
    return false;
}

// The snapshot of generation at came back after period generations, so the cycle began at
// at or before; the snapshot before it, SNAPSHOT_EVERY generations earlier, did not come back
// (it would have done so first), so the cycle began after that. Two copies of that earlier
// world, one period apart, are run side by side until they agree: the first generation of
// the cycle.
int Runner::cycleStart(int at, int period, const uint8_t* table)
{
    Scratch& sc = *scratch;
    const int older = at - SNAPSHOT_EVERY;
    const int slot = (older / SNAPSHOT_EVERY) % SNAPSHOTS;
    if (at == 0 || older < 0 || sc.snapAt[slot] != older)
        return at;
    const int c = at;
    uint8_t *a = sc.replay[0], *a2 = sc.replay[1], *b = sc.replay[2], *b2 = sc.replay[3];
    std::memcpy(a, sc.snap[slot], bytes);
    std::memcpy(b, a, bytes);
    for (int i = 0; i < period; ++i) {
        kernel(b, b2, table);
        std::swap(b, b2);
    }
    int g = older;
    while (g < c && differingRow(a, b, 1, geo) != 0) {
        kernel(a, a2, table);
        std::swap(a, a2);
        kernel(b, b2, table);
        std::swap(b, b2);
        ++g;
    }
    return g;
}

namespace {

// Indices of columns 1..w of the eight-neighbour world for row b (a above, c below).
void eightIndices(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint16_t* idx, int w)
{
    int x = 1;
#if defined(__SSE2__)
    const __m128i m80 = _mm_set1_epi8(char(0x80));
    auto bit = [&](const uint8_t* p, int shift) {
        return _mm_srli_epi16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m80), shift);
    };
    for (; x + 15 <= w; x += 16) {
        // Shifting 16-bit lanes right moves bit 7 of each byte down without crossing bytes,
        // since the mask left only bit 7 in each.
        __m128i nb = _mm_or_si128(_mm_or_si128(_mm_or_si128(bit(a + x - 1, 0), bit(a + x, 1)),
                                               _mm_or_si128(bit(a + x + 1, 2), bit(c + x - 1, 3))),
                                  _mm_or_si128(_mm_or_si128(bit(c + x, 4), bit(c + x + 1, 5)),
                                               _mm_or_si128(bit(b + x - 1, 6), bit(b + x + 1, 7))));
        __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + x - 1), _mm_unpacklo_epi8(nb, own));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + x + 7), _mm_unpackhi_epi8(nb, own));
    }
#endif
    for (; x <= w; ++x)
        idx[x - 1] = uint16_t(unsigned(b[x]) << 8 | (a[x - 1] & 0x80) | (a[x] & 0x80) >> 1 | (a[x + 1] & 0x80) >> 2 |
                              (c[x - 1] & 0x80) >> 3 | (c[x] & 0x80) >> 4 | (c[x + 1] & 0x80) >> 5 |
                              (b[x - 1] & 0x80) >> 6 | (b[x + 1] & 0x80) >> 7);
}

// Table index of every cell of every SAMPLE_ROW_STEP-th row, as the kernel of the world
// forms it; the border of p must be prepared. idx holds at least a row's width.
template <typename F, typename E>
void sampleIndices(const uint8_t* p, ExploreWorld world, const Geometry& g, uint16_t* idx, F&& use, E&& empties)
{
    const int w = g.width(), whole = w / 8 * 8;
    for (int r = 1; r <= g.height(); r += SAMPLE_ROW_STEP) {
        const uint8_t* a = p + g.rowOffset(r - 1);
        const uint8_t* b = a + g.stride();
        const uint8_t* c = b + g.stride();
        if (world == ExploreWorld::Eight) {
            eightIndices(a, b, c, idx, w);
        } else {
            for (int x = 1; x <= w; ++x) {
                unsigned sum = unsigned(stateOf(a[x])) + stateOf(c[x]) + stateOf(b[x - 1]) + stateOf(b[x + 1]);
                if (world == ExploreWorld::Sum8)
                    sum += unsigned(stateOf(a[x - 1])) + stateOf(a[x + 1]) + stateOf(c[x - 1]) + stateOf(c[x + 1]);
                idx[x - 1] = uint16_t((stateOf(b[x]) & 0x1Fu) << 11 | sum);
            }
        }
        // Runs of eight empty cells among empty neighbours (most of a sparse world) go to the
        // caller in one call.
        for (int x = 0; x < whole; x += 8) {
            uint64_t i0, i1, own;
            std::memcpy(&i0, idx + x, 8);
            std::memcpy(&i1, idx + x + 4, 8);
            std::memcpy(&own, b + x + 1, 8);
            if ((i0 | i1 | own) == 0) {
                empties(8u);
                continue;
            }
            for (int i = x; i < x + 8; ++i)
                use(unsigned(idx[i]), b[i + 1]);
        }
        for (int i = whole; i < w; ++i)
            use(unsigned(idx[i]), b[i + 1]);
    }
}

}  // namespace

namespace {

// Bytes of x that are not zero, counted.
inline int nonzeroBytes(uint64_t x)
{
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    return __builtin_popcountll(x & 0x0101010101010101ull);
}

inline uint64_t word(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

}  // namespace

void windowMeasures(const uint8_t* frames, int w, Measures& m, size_t cells, size_t stride)
{
    // The words of a frame; the bytes past its cells are zero in every frame, quiet cells
    // that are taken off again below.
    const size_t words = stride / 8;
    const double C = double(cells);
    const int Q = std::min(LOCAL_PERIOD_MAX, w / 2);
    auto frame = [&](int t) { return frames + size_t(t) * stride; };
    // Quiet cells first, eight at a time: a byte of differ is not zero where the cell ever
    // differs from its last state.
    std::vector<uint64_t> differ(words, 0);
    const uint8_t* last = frame(w - 1);
    for (int t = 0; t < w - 1; ++t) {
        const uint8_t* f = frame(t);
        for (size_t i = 0; i < words; ++i)
            differ[i] |= word(f + 8 * i) ^ word(last + 8 * i);
    }
    // Each other cell's own smallest period; most candidate periods fail at the first
    // comparison, made from the end of the window.
    int64_t byPeriod[LOCAL_PERIOD_MAX + 1] = {};
    int64_t aperiodic = 0;
    uint8_t seq[WINDOW];
    for (size_t i = 0; i < words; ++i) {
        if (differ[i] == 0) {
            byPeriod[1] += 8;
            continue;
        }
        for (int b = 0; b < 8; ++b) {
            if (((differ[i] >> (8 * b)) & 0xFF) == 0) {
                ++byPeriod[1];
                continue;
            }
            const size_t c = 8 * i + size_t(b);
            for (int t = 0; t < w; ++t)
                seq[t] = frame(t)[c];
            int period = 0;
            for (int q = 2; q <= Q && !period; ++q) {
                int t = w - 1;
                while (t >= q && seq[t] == seq[t - q])
                    --t;
                if (t < q)
                    period = q;
            }
            if (period)
                ++byPeriod[period];
            else
                ++aperiodic;
        }
    }
    byPeriod[1] -= int64_t(stride - cells);
    int64_t best = 0;
    m.strobePeriod = 1;
    for (int q = 1; q <= Q; ++q) {
        int64_t n = 0;
        for (int d = 1; d <= q; ++d)
            if (q % d == 0)
                n += byPeriod[d];
        if (n > best) {
            best = n;
            m.strobePeriod = q;
        }
    }
    m.quietShare = double(byPeriod[1]) / C;
    m.aperiodicShare = double(aperiodic) / C;
    m.oscillatingShare = double(C - byPeriod[1] - aperiodic) / C;
    const int P = m.strobePeriod;
    uint64_t changed = 0;
    for (int t = Q; t < w; ++t) {
        const uint8_t* f = frame(t);
        const uint8_t* g = frame(t - P);
        for (size_t i = 0; i < words; ++i)
            changed += unsigned(nonzeroBytes(word(f + 8 * i) ^ word(g + 8 * i)));
    }
    m.steadyActivity = double(changed) / (C * (w - Q));
    // The change maps, one bit a cell, and how far zlib squeezes them.
    const int from = std::max(1, w - CHANGE_MAPS);
    std::vector<uint8_t> maps(size_t(w - from) * words);
    bool any = false;
    for (int t = from; t < w; ++t) {
        const uint8_t* f = frame(t);
        const uint8_t* g = frame(t - 1);
        uint8_t* out = maps.data() + size_t(t - from) * words;
        for (size_t i = 0; i < words; ++i) {
            uint64_t x = word(f + 8 * i) ^ word(g + 8 * i);
            x |= x >> 4;
            x |= x >> 2;
            x |= x >> 1;
            x &= 0x0101010101010101ull;
            out[i] = uint8_t((x * 0x0102040810204080ull) >> 56);
            any |= out[i] != 0;
        }
    }
    m.compression = 0;
    if (any) {
        uLongf size = compressBound(uLong(maps.size()));
        std::vector<uint8_t> packed(size);
        if (compress2(packed.data(), &size, maps.data(), uLong(maps.size()), 1) == Z_OK)
            m.compression = double(size) / double(maps.size());
    }
}

Measures Runner::run(const uint8_t* table, const uint8_t* start, bool measure)
{
    const int G = s.generations;
    const Geometry& g = geo;
    const double CELLS = double(g.cells());
    std::memcpy(cur, start, bytes);
    Measures m;
    if (!measure) {
        for (int t = 1; t <= G; ++t)
            step(table);
        m.generations = G;
        return m;
    }
    Scratch& sc = *scratch;
    sc.pop0.assign(size_t(G) + 1, -1);
    sc.changed.assign(size_t(G) + 1, -1);
    sc.inputH.clear();
    sc.stateH.clear();
    sc.sampleGen.clear();
    const Boolean wrapBorder = (s.wrap || s.world != ExploreWorld::Eight) ? True : False;
    const NLogN& nl = nlogn();
    const double T = double(sampleRows(g)) * g.width();

    auto sample = [&](int t, bool itsOwn = true) {
        prepareBorder(g, cur, wrapBorder);
        uint32_t states[256] = {};
        int nt = 0;
        // The empty cell among empty neighbours is by far the commonest entry of sparse
        // worlds; counting it aside keeps the histogram off one long chain of increments.
        uint32_t empty = 0;
        sampleIndices(
            cur, s.world, g, sc.idx.data(),
            [&](unsigned idx, uint8_t own) {
                if (idx == 0 && own == 0) {
                    ++empty;
                    return;
                }
                uint32_t c = ++sc.count[idx];
                sc.touched[nt] = uint16_t(idx);
                nt += c == 1;
                ++states[own];
            },
            [&](unsigned n) { empty += n; });
        states[0] += empty;
        double sum = nl(empty);
        for (int i = 0; i < nt; ++i) {
            sum += nl(sc.count[sc.touched[i]]);
            sc.count[sc.touched[i]] = 0;
        }
        double ssum = 0;
        for (uint32_t n : states)
            ssum += nl(n);
        // A world of one kind of cell has no entropy, not a rounding error's worth.
        int kinds = 0;
        for (uint32_t c : states)
            kinds += c != 0;
        const int entries = nt + (empty > 0);
        sc.inputH.push_back(entries <= 1 ? 0.0 : std::max(0.0, std::log2(T) - sum / T));
        sc.stateH.push_back(kinds <= 1 ? 0.0 : std::max(0.0, std::log2(T) - ssum / T));
        sc.sampleGen.push_back(itsOwn ? t : -1 - t);
    };
    // Copies the sample taken at generation from as the sample of generation to.
    auto sampleAs = [&](int from, int to) {
        for (size_t i = 0; i < sc.sampleGen.size(); ++i)
            if (sc.sampleGen[i] == from || sc.sampleGen[i] == -1 - from) {
                sc.inputH.push_back(sc.inputH[i]);
                sc.stateH.push_back(sc.stateH[i]);
                sc.sampleGen.push_back(to);
                return;
            }
    };
    // Generations whose counts are kept: every STAT_EVERY-th and the series points.
    std::vector<char>& counted = sc.counted;
    counted.assign(size_t(G) + 1, 0);
    for (int t = 0; t <= G; t += STAT_EVERY)
        counted[size_t(t)] = 1;
    for (int i = 0; i <= SERIES_POINTS; ++i)
        counted[size_t(int64_t(i) * G / SERIES_POINTS)] = 1;
    auto count = [&](int t) {
        const WorldStats n = genStats(cur, t > 0 ? next : cur, g);
        sc.pop0[size_t(t)] = int32_t(n.pop0);
        sc.changed[size_t(t)] = t > 0 ? int32_t(n.changed) : 0;
    };
    auto statePoint = [&](int i) { return int(int64_t(i + 1) * G / STATE_POINTS); };
    auto statesAt = [&](int t) {
        bool done = false;
        for (int i = 0; i < STATE_POINTS; ++i)
            if (statePoint(i) == t) {
                if (!done)
                    stateHistogram(cur, sc.states[size_t(i)], g);
                else
                    sc.states[size_t(i)] = sc.states[size_t(i - 1)];
                done = true;
            }
    };

    // The last window's frames: generation w0 + i in slot i.
    const int W = std::min(WINDOW, G + 1), w0 = G + 1 - W;
    const WindowRows& wr = sc.rows;
    auto grab = [&](int slot) {
        uint8_t* f = sc.window.data() + size_t(slot) * wr.stride;
        for (int i = 0; i < wr.count; ++i)
            std::memcpy(f + size_t(i) * size_t(g.width()), cur + g.cellOffset(0, wr.first + i * wr.step),
                        size_t(g.width()));
    };

    count(0);
    sample(0);
    statesAt(0);
    if (w0 == 0)
        grab(0);
    for (int i = 0; i < SNAPSHOTS; ++i) {
        sc.snapAt[i] = -1;
        sc.snapHint[i] = g.stride() + 1;
    }
    std::memcpy(sc.snap[0], cur, bytes);
    sc.snapAt[0] = 0;
    int last = G;  // last generation of the run proper
    size_t hint = g.stride() + 1;
    for (int t = 1; t <= G; ++t) {
        step(table);
        if (t >= w0)
            grab(t - w0);
        if (sameWorld(cur, next, hint, g)) {
            // Exactly fixed from t - 1 on: the rest of the run is this world.
            m.period = 1;
            m.transient = t - 1;
            last = t;
            break;
        }
        if (counted[size_t(t)])
            count(t);
        if (t % SAMPLE_EVERY == 0)
            sample(t);
        statesAt(t);
        // A repeat: this world is a snapshot's, seen for the first time since it was taken
        // (every generation in between was compared), so the distance is the exact period.
        int found = -1;
        for (int i = 0; i < SNAPSHOTS && found < 0; ++i)
            if (sc.snapAt[i] >= 0 && t - sc.snapAt[i] <= MAX_PERIOD && sameWorld(cur, sc.snap[i], sc.snapHint[i], g))
                found = sc.snapAt[i];
        if (found >= 0) {
            m.period = t - found;
            m.transient = cycleStart(found, m.period, table);
            last = t;
            break;
        }
        if (t % SNAPSHOT_EVERY == 0) {
            const int slot = (t / SNAPSHOT_EVERY) % SNAPSHOTS;
            std::memcpy(sc.snap[slot], cur, bytes);
            sc.snapAt[slot] = t;
            sc.snapHint[slot] = g.stride() + 1;
        }
    }
    m.generations = last;
    if (m.period == 1) {
        // A fixed world: every later generation is this one.
        count(last);
        sc.changed[size_t(last)] = 0;
        sample(last, last % SAMPLE_EVERY == 0);
        for (int t = last + 1; t <= G; ++t) {
            sc.pop0[size_t(t)] = sc.pop0[size_t(last)];
            sc.changed[size_t(t)] = 0;
        }
        // A world fixed before the window began fills it with one frame: quiet through and
        // through, as windowMeasures would find it (most runs end so; copying and reading
        // the frames would cost them more than their run).
        if (last > w0)
            for (int t = last + 1; t <= G; ++t)
                grab(t - w0);
        for (int t = (last / SAMPLE_EVERY + 1) * SAMPLE_EVERY; t <= G; t += SAMPLE_EVERY)
            sampleAs(last, t);
        for (int i = 0; i < STATE_POINTS; ++i)
            if (statePoint(i) >= last) {
                stateHistogram(cur, sc.states[size_t(i)], g);
                break;
            }
        for (int i = 1; i < STATE_POINTS; ++i)
            if (statePoint(i - 1) >= last)
                sc.states[size_t(i)] = sc.states[size_t(i - 1)];
    } else if (m.period > 1) {
        // A cycle from last on: one more turn of it, counted in full, gives every later
        // generation its phase's counts, samples and populations; then the world is taken on
        // to generation G's phase, so that the final world is generation G's.
        const int p = m.period;
        const int end = std::min(G, last + p);
        auto phase = [&](int t) { return t <= end ? t : last + 1 + (t - last - 1) % p; };
        std::vector<char> sampleHere(size_t(end - last) + 1, 0);
        for (int t = (end / SAMPLE_EVERY + 1) * SAMPLE_EVERY; t <= G; t += SAMPLE_EVERY)
            sampleHere[size_t(phase(t) - last)] = 1;
        for (int t = last + 1; t <= end; ++t) {
            step(table);
            // This generation's frame is that of every window generation in its phase.
            if (t >= w0)
                grab(t - w0);
            for (int u = t + p * ((std::max(end + 1, w0) - t + p - 1) / p); u <= G; u += p)
                grab(u - w0);
            count(t);
            if (t % SAMPLE_EVERY == 0 || sampleHere[size_t(t - last)])
                sample(t, t % SAMPLE_EVERY == 0);
            statesAt(t);
            for (int i = 0; i < STATE_POINTS; ++i)
                if (statePoint(i) > end && phase(statePoint(i)) == t)
                    stateHistogram(cur, sc.states[size_t(i)], g);
        }
        for (int t = end + 1; t <= G; ++t) {
            sc.pop0[size_t(t)] = sc.pop0[size_t(t - p)];
            sc.changed[size_t(t)] = sc.changed[size_t(t - p)];
        }
        for (int t = (end / SAMPLE_EVERY + 1) * SAMPLE_EVERY; t <= G; t += SAMPLE_EVERY)
            sampleAs(phase(t), t);
        const int more = G > end ? (G - end) % p : 0;
        for (int i = 0; i < more; ++i)
            step(table);
        m.generations = end + more;
    }

    // Settled half: generations G/2..G, over the generations counted and sampled there; a
    // run too short for samples in its second half uses the last one.
    const int from = G / 2;
    double popSum = 0, actSum = 0;
    int popN = 0, actN = 0;
    for (int t = from; t <= G; ++t) {
        if (sc.pop0[size_t(t)] < 0)
            continue;
        popSum += sc.pop0[size_t(t)];
        ++popN;
        if (t > 0) {
            actSum += sc.changed[size_t(t)];
            ++actN;
        }
    }
    m.pop0 = double(sc.pop0[size_t(G)]) / CELLS;
    m.pop0Mean = popN ? popSum / popN / CELLS : 0;
    m.activity = actN ? actSum / actN / CELLS : 0;
    // The samples in generation order (a cycle's copies were added after its own samples).
    std::vector<size_t> order(sc.sampleGen.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sc.sampleGen[a] < sc.sampleGen[b]; });
    size_t first = 0;
    while (first < order.size() && sc.sampleGen[order[first]] < from)
        ++first;
    if (first == order.size())
        first = order.size() - 1;
    // Sums of differences from the first sample: equal samples give a mean equal to them
    // and a deviation of exactly 0.
    const size_t n = order.size() - first;
    const double h0 = sc.inputH[order[first]], s0 = sc.stateH[order[first]];
    double dh = 0, dh2 = 0, ds = 0;
    for (size_t j = first; j < order.size(); ++j) {
        const size_t i = order[j];
        dh += sc.inputH[i] - h0;
        dh2 += (sc.inputH[i] - h0) * (sc.inputH[i] - h0);
        ds += sc.stateH[i] - s0;
    }
    m.inputEntropy = h0 + dh / double(n);
    m.stateEntropy = s0 + ds / double(n);
    m.inputEntropySd = n > 1 ? std::sqrt(std::max(0.0, (dh2 - dh * dh / double(n)) / double(n - 1))) : 0;

    for (int i = 0; i <= SERIES_POINTS; ++i)
        m.pop0Series[size_t(i)] = sc.pop0[size_t(int64_t(i) * G / SERIES_POINTS)];
    // The last state point is generation G.
    m.stateCounts = sc.states[STATE_POINTS - 1];
    for (uint32_t c : m.stateCounts)
        m.states += c != 0;
    for (int v = 0; v < 256; ++v) {
        StateSeries ss;
        ss.state = uint8_t(v);
        bool present = false;
        for (int i = 0; i < STATE_POINTS; ++i) {
            ss.n[size_t(i)] = sc.states[size_t(i)][size_t(v)];
            present |= ss.n[size_t(i)] != 0;
        }
        if (present)
            m.stateSeries.push_back(ss);
    }
    // Death is a world of zeros that stays so (an entry 0 of 0 keeps it empty); it began
    // where the fixed world did, whatever emptied and refilled before.
    m.diedAt = m.stateCounts[0] == uint32_t(g.cells()) && m.period == 1 ? m.transient : -1;
    // The files keep nine decimals (exact for counts out of 64000); rounding here makes a row read back from them rank and
    // class exactly as the row in memory did.
    for (double* v : {&m.pop0, &m.pop0Mean, &m.activity, &m.stateEntropy, &m.inputEntropy, &m.inputEntropySd})
        *v = std::nearbyint(*v * 1e9) / 1e9;
    if (m.period == 1 && last <= w0) {
        m.quietShare = 1;
        m.oscillatingShare = m.aperiodicShare = m.steadyActivity = m.compression = 0;
        m.strobePeriod = 1;
    } else {
        windowMeasures(sc.window.data(), W, m, wr.cells, wr.stride);
    }
    for (double* v : {&m.quietShare, &m.oscillatingShare, &m.aperiodicShare, &m.steadyActivity, &m.compression})
        *v = std::nearbyint(*v * 1e9) / 1e9;
    m.cls = classOf(m);
    // The ranking of complex finds: how long the activity stays (the share of the settled
    // activity still there in the last tenth of the run, squared: a burst dying out ranks
    // far down; the second look's run, four times as long, is the one that counts), times
    // how quiet the background is (the quiet share: strobes, oscillators and activity
    // everywhere rank low), times the aperiodic share up to 2% (a world with next to no
    // activity ranks low).
    const int tail = std::max(1, G / 10);
    double tailSum = 0;
    int tailN = 0;
    for (int t = G - tail + 1; t <= G; ++t)
        if (sc.changed[size_t(t)] >= 0) {
            tailSum += sc.changed[size_t(t)];
            ++tailN;
        }
    const double tailActivity = tailN ? tailSum / tailN / CELLS : 0;
    const double persistence = m.activity > 0 ? std::min(1.0, tailActivity / m.activity) : 0.0;
    m.score = std::nearbyint(persistence * persistence * m.quietShare *
                             std::min(1.0, m.aperiodicShare / classify::SCORE_APERIODIC) * 1e9) /
              1e9;
    return m;
}
