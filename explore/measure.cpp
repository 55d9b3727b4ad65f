#include "explore/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/border.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "explore/family.h"
#include "platform/messages.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int CELLS = WORLD_W * WORLD_H;
constexpr int SAMPLE_CELLS = WORLD_W * (WORLD_H / SAMPLE_ROW_STEP);

// n log2 n for the counts a sample can hold.
struct NLogN {
    double v[SAMPLE_CELLS + 1];
    NLogN()
    {
        v[0] = 0;
        for (int n = 1; n <= SAMPLE_CELLS; ++n)
            v[n] = double(n) * std::log2(double(n));
    }
};
const NLogN& nlogn()
{
    static const NLogN t;
    return t;
}

// One pass over the visible cells of the new world against the old one: cells changed and
// plane-0 population.
WorldStats genStatsScalar(const uint8_t* now, const uint8_t* before)
{
    WorldStats g;
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* a = now + size_t(PLANE_ROW) * r + 1;
        const uint8_t* b = before + size_t(PLANE_ROW) * r + 1;
        for (int x = 0; x < WORLD_W; ++x) {
            g.changed += a[x] != b[x];
            g.pop0 += a[x] >> 7;
        }
    }
    return g;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) WorldStats genStatsAvx2(const uint8_t* now, const uint8_t* before)
{
    __m256i counts = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* a = now + size_t(PLANE_ROW) * r + 1;
        const uint8_t* b = before + size_t(PLANE_ROW) * r + 1;
        // Byte counters: 0xFF (-1) per equal byte and per byte with plane 0, ten blocks a row.
        __m256i same = zero, high = zero;
        for (int x = 0; x < WORLD_W; x += 32) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
            __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
            same = _mm256_sub_epi8(same, _mm256_cmpeq_epi8(v, w));
            high = _mm256_sub_epi8(high, _mm256_cmpgt_epi8(zero, v));
        }
        // The equal counts in the low halves of the lanes, the plane-0 counts in the high ones.
        counts = _mm256_add_epi64(counts, _mm256_sad_epu8(same, zero));
        counts = _mm256_add_epi64(counts, _mm256_slli_epi64(_mm256_sad_epu8(high, zero), 32));
    }
    alignas(32) uint64_t c[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), counts);
    const uint64_t total = c[0] + c[1] + c[2] + c[3];
    WorldStats g;
    g.changed = uint32_t(WORLD_W * WORLD_H) - uint32_t(total & 0xFFFFFFFFu);
    g.pop0 = uint32_t(total >> 32);
    return g;
}

WorldStats genStatsSse2(const uint8_t* now, const uint8_t* before)
{
    __m128i counts = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* a = now + size_t(PLANE_ROW) * r + 1;
        const uint8_t* b = before + size_t(PLANE_ROW) * r + 1;
        __m128i same = zero, high = zero;
        for (int x = 0; x < WORLD_W; x += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            same = _mm_sub_epi8(same, _mm_cmpeq_epi8(v, w));
            high = _mm_sub_epi8(high, _mm_cmpgt_epi8(zero, v));
        }
        counts = _mm_add_epi64(counts, _mm_sad_epu8(same, zero));
        counts = _mm_add_epi64(counts, _mm_slli_epi64(_mm_sad_epu8(high, zero), 32));
    }
    alignas(16) uint64_t c[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), counts);
    const uint64_t total = c[0] + c[1];
    WorldStats g;
    g.changed = uint32_t(WORLD_W * WORLD_H) - uint32_t(total & 0xFFFFFFFFu);
    g.pop0 = uint32_t(total >> 32);
    return g;
}
#endif

// Populations of the visible cells by state value; four sub-counts keep repeated values off
// one chain of increments.
void stateHistogram(const uint8_t* p, std::array<uint32_t, 256>& out)
{
    uint32_t h[4][256] = {};
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* row = p + size_t(PLANE_ROW) * r + 1;
        for (int x = 0; x < WORLD_W; x += 8) {
            // Eight cells of the two commonest bytes, empty and state 1 (most of a sparse or
            // two-state world), at once.
            uint64_t w;
            std::memcpy(&w, row + x, 8);
            if ((w & 0x7F7F7F7F7F7F7F7Full) == 0) {
                const unsigned ones = unsigned(((w >> 7) * 0x0101010101010101ull) >> 56);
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
    }
    for (int b = 0; b < 256; ++b)
        out[stateOf(uint8_t(b))] = h[0][b] + h[1][b] + h[2][b] + h[3][b];
}

using WorldStatsFn = WorldStats (*)(const uint8_t*, const uint8_t*);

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

bool worldStats(StatsPath path, const uint8_t* now, const uint8_t* before, WorldStats& out)
{
    switch (path) {
    case StatsPath::Portable: out = genStatsScalar(now, before); return true;
#if defined(__x86_64__) || defined(__i386__)
    case StatsPath::Sse2: out = genStatsSse2(now, before); return true;
    case StatsPath::Avx2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        out = genStatsAvx2(now, before);
        return true;
#endif
    default: return false;
    }
}

// Snapshots live for MAX_PERIOD generations, so this many are ever wanted at once.
constexpr int SNAPSHOTS = MAX_PERIOD / SNAPSHOT_EVERY + 2;

struct Runner::Scratch {
    uint16_t count[65536] = {};
    uint16_t touched[SAMPLE_CELLS];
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
    std::vector<uint8_t> window;  // the last window's frames, WINDOW_CELLS bytes each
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
    : s(settings), planes(static_cast<uint8_t*>(std::aligned_alloc(64, 2 * PLANE_SIZE))),
      scratch(std::make_unique<Scratch>())
{
    Scratch& sc = *scratch;
    sc.block = static_cast<uint8_t*>(std::aligned_alloc(64, size_t(SNAPSHOTS + 4) * PLANE_SIZE));
    if (!planes || !sc.block) {
        std::free(planes);       // the scratch block goes with its owner
        throw std::bad_alloc();  // the explorer says so and stops
    }
    std::memset(planes, 0, 2 * PLANE_SIZE);
    std::memset(sc.block, 0, size_t(SNAPSHOTS + 4) * PLANE_SIZE);
    for (int i = 0; i < SNAPSHOTS; ++i)
        sc.snap[i] = sc.block + size_t(i) * PLANE_SIZE;
    for (int i = 0; i < 4; ++i)
        sc.replay[i] = sc.block + size_t(SNAPSHOTS + i) * PLANE_SIZE;
    cur = planes;
    next = planes + PLANE_SIZE;
    nlogn();
}

Runner::~Runner() { std::free(planes); }

void Runner::kernel(uint8_t* from, uint8_t* to, const uint8_t* table) const
{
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
}

void Runner::step(const uint8_t* table)
{
    kernel(cur, next, table);
    std::swap(cur, next);
}

int differingRow(const uint8_t* a, const uint8_t* b, int from)
{
    if (from < 1 || from > WORLD_H)
        from = 1;
    for (int i = 0; i < WORLD_H; ++i) {
        int r = from + i;
        if (r > WORLD_H)
            r -= WORLD_H;
        const size_t o = size_t(PLANE_ROW) * r + 1;
        if (std::memcmp(a + o, b + o, WORLD_W) != 0)
            return r;
    }
    return 0;
}

bool sameWorld(const uint8_t* a, const uint8_t* b, size_t& hint)
{
    uint64_t x, y;
    std::memcpy(&x, a + hint, 8);
    std::memcpy(&y, b + hint, 8);
    if (x != y)
        return false;
    const int r = differingRow(a, b, int(hint / PLANE_ROW));
    if (r == 0)
        return true;
    const size_t o = size_t(PLANE_ROW) * r + 1;
    for (int w = 0; w < WORLD_W; w += 8) {
        std::memcpy(&x, a + o + size_t(w), 8);
        std::memcpy(&y, b + o + size_t(w), 8);
        if (x != y) {
            hint = o + size_t(w);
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
    std::memcpy(a, sc.snap[slot], PLANE_SIZE);
    std::memcpy(b, a, PLANE_SIZE);
    for (int i = 0; i < period; ++i) {
        kernel(b, b2, table);
        std::swap(b, b2);
    }
    int g = older;
    while (g < c && differingRow(a, b, 1) != 0) {
        kernel(a, a2, table);
        std::swap(a, a2);
        kernel(b, b2, table);
        std::swap(b, b2);
        ++g;
    }
    return g;
}

namespace {

// Indices of columns 1..320 of the eight-neighbour world for row b (a above, c below).
void eightIndices(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint16_t* idx)
{
#if defined(__SSE2__)
    const __m128i m80 = _mm_set1_epi8(char(0x80));
    auto bit = [&](const uint8_t* p, int shift) {
        return _mm_srli_epi16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m80), shift);
    };
    for (int x = 1; x <= WORLD_W; x += 16) {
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
#else
    for (int x = 1; x <= WORLD_W; ++x)
        idx[x - 1] = uint16_t(unsigned(b[x]) << 8 | (a[x - 1] & 0x80) | (a[x] & 0x80) >> 1 | (a[x + 1] & 0x80) >> 2 |
                              (c[x - 1] & 0x80) >> 3 | (c[x] & 0x80) >> 4 | (c[x + 1] & 0x80) >> 5 |
                              (b[x - 1] & 0x80) >> 6 | (b[x + 1] & 0x80) >> 7);
#endif
}

// Table index of every cell of every SAMPLE_ROW_STEP-th row, as the kernel of the world
// forms it; the border of p must be prepared.
template <typename F, typename E>
void sampleIndices(const uint8_t* p, ExploreWorld world, F&& use, E&& empties)
{
    alignas(16) uint16_t idx[WORLD_W];
    for (int r = 1; r <= WORLD_H; r += SAMPLE_ROW_STEP) {
        const uint8_t* a = p + size_t(PLANE_ROW) * (r - 1);
        const uint8_t* b = a + PLANE_ROW;
        const uint8_t* c = b + PLANE_ROW;
        if (world == ExploreWorld::Eight) {
            eightIndices(a, b, c, idx);
        } else {
            for (int x = 1; x <= WORLD_W; ++x) {
                unsigned sum = unsigned(stateOf(a[x])) + stateOf(c[x]) + stateOf(b[x - 1]) + stateOf(b[x + 1]);
                if (world == ExploreWorld::Sum8)
                    sum += unsigned(stateOf(a[x - 1])) + stateOf(a[x + 1]) + stateOf(c[x - 1]) + stateOf(c[x + 1]);
                idx[x - 1] = uint16_t((stateOf(b[x]) & 0x1Fu) << 11 | sum);
            }
        }
        // Runs of eight empty cells among empty neighbours (most of a sparse world) go to the
        // caller in one call.
        for (int x = 0; x < WORLD_W; x += 8) {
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

void windowMeasures(const uint8_t* frames, int w, Measures& m)
{
    constexpr int C = WINDOW_CELLS;
    static_assert(C % 8 == 0);
    const int Q = std::min(LOCAL_PERIOD_MAX, w / 2);
    auto frame = [&](int t) { return frames + size_t(t) * C; };
    // Quiet cells first, eight at a time: a byte of differ is not zero where the cell ever
    // differs from its last state.
    uint64_t differ[C / 8] = {};
    const uint8_t* last = frame(w - 1);
    for (int t = 0; t < w - 1; ++t) {
        const uint8_t* f = frame(t);
        for (int i = 0; i < C / 8; ++i)
            differ[i] |= word(f + 8 * i) ^ word(last + 8 * i);
    }
    // Each other cell's own smallest period; most candidate periods fail at the first
    // comparison, made from the end of the window.
    int byPeriod[LOCAL_PERIOD_MAX + 1] = {};
    int aperiodic = 0;
    uint8_t seq[WINDOW];
    for (int i = 0; i < C / 8; ++i) {
        if (differ[i] == 0) {
            byPeriod[1] += 8;
            continue;
        }
        for (int b = 0; b < 8; ++b) {
            if (((differ[i] >> (8 * b)) & 0xFF) == 0) {
                ++byPeriod[1];
                continue;
            }
            const int c = 8 * i + b;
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
    int best = 0;
    m.strobePeriod = 1;
    for (int q = 1; q <= Q; ++q) {
        int n = 0;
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
        for (int i = 0; i < C / 8; ++i)
            changed += unsigned(nonzeroBytes(word(f + 8 * i) ^ word(g + 8 * i)));
    }
    m.steadyActivity = double(changed) / (double(C) * (w - Q));
    // The change maps, one bit a cell, and how far zlib squeezes them.
    const int from = std::max(1, w - CHANGE_MAPS);
    std::vector<uint8_t> maps(size_t(w - from) * (C / 8));
    bool any = false;
    for (int t = from; t < w; ++t) {
        const uint8_t* f = frame(t);
        const uint8_t* g = frame(t - 1);
        uint8_t* out = maps.data() + size_t(t - from) * (C / 8);
        for (int i = 0; i < C / 8; ++i) {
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
    std::memcpy(cur, start, PLANE_SIZE);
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
    const double* nl = nlogn().v;

    auto sample = [&](int t, bool itsOwn = true) {
        prepareBorder(cur, wrapBorder);
        uint32_t states[256] = {};
        int nt = 0;
        // The empty cell among empty neighbours is by far the commonest entry of sparse
        // worlds; counting it aside keeps the histogram off one long chain of increments.
        uint32_t empty = 0;
        sampleIndices(
            cur, s.world,
            [&](unsigned idx, uint8_t own) {
                if (idx == 0 && own == 0) {
                    ++empty;
                    return;
                }
                uint16_t c = ++sc.count[idx];
                sc.touched[nt] = uint16_t(idx);
                nt += c == 1;
                ++states[own];
            },
            [&](unsigned n) { empty += n; });
        states[0] += empty;
        double sum = nl[empty];
        for (int i = 0; i < nt; ++i) {
            sum += nl[sc.count[sc.touched[i]]];
            sc.count[sc.touched[i]] = 0;
        }
        double ssum = 0;
        for (uint32_t n : states)
            ssum += nl[n];
        const double T = SAMPLE_CELLS;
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
        const WorldStats g = genStats(cur, t > 0 ? next : cur);
        sc.pop0[size_t(t)] = int32_t(g.pop0);
        sc.changed[size_t(t)] = t > 0 ? int32_t(g.changed) : 0;
    };
    auto statePoint = [&](int i) { return int(int64_t(i + 1) * G / STATE_POINTS); };
    auto statesAt = [&](int t) {
        bool done = false;
        for (int i = 0; i < STATE_POINTS; ++i)
            if (statePoint(i) == t) {
                if (!done)
                    stateHistogram(cur, sc.states[size_t(i)]);
                else
                    sc.states[size_t(i)] = sc.states[size_t(i - 1)];
                done = true;
            }
    };

    // The last window's frames: generation w0 + i in slot i.
    const int W = std::min(WINDOW, G + 1), w0 = G + 1 - W;
    sc.window.resize(size_t(WINDOW) * WINDOW_CELLS);
    auto grab = [&](int slot) {
        uint8_t* f = sc.window.data() + size_t(slot) * WINDOW_CELLS;
        for (int i = 0; i < WINDOW_ROWS; ++i)
            std::memcpy(f + size_t(i) * WORLD_W,
                        cur + size_t(PLANE_ROW) * (1 + WINDOW_ROW_STEP / 2 + i * WINDOW_ROW_STEP) + 1, WORLD_W);
    };

    count(0);
    sample(0);
    statesAt(0);
    if (w0 == 0)
        grab(0);
    for (int i = 0; i < SNAPSHOTS; ++i) {
        sc.snapAt[i] = -1;
        sc.snapHint[i] = size_t(PLANE_ROW) + 1;
    }
    std::memcpy(sc.snap[0], cur, PLANE_SIZE);
    sc.snapAt[0] = 0;
    int last = G;  // last generation of the run proper
    size_t hint = size_t(PLANE_ROW) + 1;
    for (int t = 1; t <= G; ++t) {
        step(table);
        if (t >= w0)
            grab(t - w0);
        if (sameWorld(cur, next, hint)) {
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
            if (sc.snapAt[i] >= 0 && t - sc.snapAt[i] <= MAX_PERIOD && sameWorld(cur, sc.snap[i], sc.snapHint[i]))
                found = sc.snapAt[i];
        if (found >= 0) {
            m.period = t - found;
            m.transient = cycleStart(found, m.period, table);
            last = t;
            break;
        }
        if (t % SNAPSHOT_EVERY == 0) {
            const int slot = (t / SNAPSHOT_EVERY) % SNAPSHOTS;
            std::memcpy(sc.snap[slot], cur, PLANE_SIZE);
            sc.snapAt[slot] = t;
            sc.snapHint[slot] = size_t(PLANE_ROW) + 1;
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
                stateHistogram(cur, sc.states[size_t(i)]);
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
                    stateHistogram(cur, sc.states[size_t(i)]);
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
            ss.n[size_t(i)] = uint16_t(sc.states[size_t(i)][size_t(v)]);
            present |= ss.n[size_t(i)] != 0;
        }
        if (present)
            m.stateSeries.push_back(ss);
    }
    // Death is a world of zeros that stays so (an entry 0 of 0 keeps it empty); it began
    // where the fixed world did, whatever emptied and refilled before.
    m.diedAt = m.stateCounts[0] == uint32_t(CELLS) && m.period == 1 ? m.transient : -1;
    // The files keep nine decimals (exact for counts out of 64000); rounding here makes a row read back from them rank and
    // class exactly as the row in memory did.
    for (double* v : {&m.pop0, &m.pop0Mean, &m.activity, &m.stateEntropy, &m.inputEntropy, &m.inputEntropySd})
        *v = std::nearbyint(*v * 1e9) / 1e9;
    if (m.period == 1 && last <= w0) {
        m.quietShare = 1;
        m.oscillatingShare = m.aperiodicShare = m.steadyActivity = m.compression = 0;
        m.strobePeriod = 1;
    } else {
        windowMeasures(sc.window.data(), W, m);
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
