#include "explore/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/border.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "explore/family.h"
#include "platform/messages.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int CELLS = WORLD_W * WORLD_H;
constexpr int SAMPLE_CELLS = WORLD_W * (WORLD_H / SAMPLE_ROW_STEP);

// Keys of the per-generation world hash: one 32-bit key per 32-bit word of a row (they stay
// in the first-level cache); the rows' hashes are then chained.
struct HashKeys {
    alignas(32) uint32_t k[WORLD_W / 4];
    HashKeys()
    {
        for (int i = 0; i < WORLD_W / 4; ++i)
            k[i] = uint32_t(splitmix64(0x4B494E4554410000ull + uint64_t(i)));
    }
};

// Folds one row's NH sum into the world's hash; the order of rows matters.
inline uint64_t chainRow(uint64_t h, uint64_t row)
{
    return (h ^ row) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
}
const HashKeys& hashKeys()
{
    static const HashKeys keys;
    return keys;
}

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


// One pass over the visible cells of the new world against the old one: cells changed,
// plane-0 population and an NH hash (the sum of (w0 + k0) * (w1 + k1) over pairs
// of 32-bit words, mod 2^64: a universal family) for spotting repeated worlds. Every path
// adds the same products, so the hash does not depend on the instruction set.
WorldStats genStatsScalar(const uint8_t* now, const uint8_t* before)
{
    const uint32_t* keys = hashKeys().k;
    WorldStats g;
    uint64_t h = 0;
    for (int r = 1; r <= WORLD_H; ++r) {
        uint64_t sum = 0;
        const uint8_t* a = now + size_t(PLANE_ROW) * r + 1;
        const uint8_t* b = before + size_t(PLANE_ROW) * r + 1;
        const uint32_t* k = keys;
        for (int x = 0; x < WORLD_W; ++x) {
            g.changed += a[x] != b[x];
            g.pop0 += a[x] >> 7;
        }
        for (int w = 0; w < WORLD_W / 4; w += 2) {
            uint32_t w0, w1;
            std::memcpy(&w0, a + 4 * w, 4);
            std::memcpy(&w1, a + 4 * w + 4, 4);
            sum += uint64_t(uint32_t(w0 + k[w])) * uint64_t(uint32_t(w1 + k[w + 1]));
        }
        h = chainRow(h, sum);
    }
    g.hash = splitmix64(h);
    return g;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) WorldStats genStatsAvx2(const uint8_t* now, const uint8_t* before)
{
    const uint32_t* keys = hashKeys().k;
    __m256i counts = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    uint64_t hash = 0;
    for (int r = 1; r <= WORLD_H; ++r) {
        __m256i acc = zero;
        const uint8_t* a = now + size_t(PLANE_ROW) * r + 1;
        const uint8_t* b = before + size_t(PLANE_ROW) * r + 1;
        const uint32_t* k = keys;
        // Byte counters: 0xFF (-1) per equal byte and per byte with plane 0, ten blocks a row.
        __m256i same = zero, high = zero;
        for (int x = 0; x < WORLD_W; x += 32) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
            __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
            same = _mm256_sub_epi8(same, _mm256_cmpeq_epi8(v, w));
            high = _mm256_sub_epi8(high, _mm256_cmpgt_epi8(zero, v));
            __m256i m = _mm256_add_epi32(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(k + x / 4)));
            acc = _mm256_add_epi64(acc, _mm256_mul_epu32(m, _mm256_srli_epi64(m, 32)));
        }
        // Lanes 0..3 hold the equal counts, the other sums go into the upper half via shifts.
        counts = _mm256_add_epi64(counts, _mm256_sad_epu8(same, zero));
        counts = _mm256_add_epi64(counts, _mm256_slli_epi64(_mm256_sad_epu8(high, zero), 32));
        alignas(32) uint64_t h[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(h), acc);
        hash = chainRow(hash, h[0] + h[1] + h[2] + h[3]);
    }
    alignas(32) uint64_t c[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), counts);
    const uint64_t total = c[0] + c[1] + c[2] + c[3];
    WorldStats g;
    g.changed = uint32_t(WORLD_W * WORLD_H) - uint32_t(total & 0xFFFFFFFFu);
    g.pop0 = uint32_t(total >> 32);
    g.hash = splitmix64(hash);
    return g;
}

WorldStats genStatsSse2(const uint8_t* now, const uint8_t* before)
{
    const uint32_t* keys = hashKeys().k;
    __m128i counts = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    uint64_t hash = 0;
    for (int r = 1; r <= WORLD_H; ++r) {
        __m128i acc = zero;
        const uint8_t* a = now + size_t(PLANE_ROW) * r + 1;
        const uint8_t* b = before + size_t(PLANE_ROW) * r + 1;
        const uint32_t* k = keys;
        __m128i same = zero, high = zero;
        for (int x = 0; x < WORLD_W; x += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            same = _mm_sub_epi8(same, _mm_cmpeq_epi8(v, w));
            high = _mm_sub_epi8(high, _mm_cmpgt_epi8(zero, v));
            __m128i m = _mm_add_epi32(v, _mm_load_si128(reinterpret_cast<const __m128i*>(k + x / 4)));
            acc = _mm_add_epi64(acc, _mm_mul_epu32(m, _mm_srli_epi64(m, 32)));
        }
        counts = _mm_add_epi64(counts, _mm_sad_epu8(same, zero));
        counts = _mm_add_epi64(counts, _mm_slli_epi64(_mm_sad_epu8(high, zero), 32));
        alignas(16) uint64_t h[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(h), acc);
        hash = chainRow(hash, h[0] + h[1]);
    }
    alignas(16) uint64_t c[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), counts);
    const uint64_t total = c[0] + c[1];
    WorldStats g;
    g.changed = uint32_t(WORLD_W * WORLD_H) - uint32_t(total & 0xFFFFFFFFu);
    g.pop0 = uint32_t(total >> 32);
    g.hash = splitmix64(hash);
    return g;
}
#endif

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

struct Runner::Scratch {
    uint16_t count[65536] = {};
    uint16_t touched[SAMPLE_CELLS];
    std::vector<int32_t> pop0;     // by generation
    std::vector<int32_t> changed;  // by generation (changed[t]: from t-1 to t)
    uint64_t ring[MAX_PERIOD + 1];  // hash of generation t at t mod (MAX_PERIOD + 1)
    // Where each recent hash was last seen: open addressing, eight probes; an entry older than
    // MAX_PERIOD generations counts as free.
    static constexpr int SLOTS = 4096, PROBES = 8;
    uint64_t slotHash[SLOTS];
    int32_t slotGen[SLOTS];
    std::vector<double> inputH, stateH;  // samples with their generation
    std::vector<int32_t> sampleGen;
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
    if (m.inputEntropy >= classify::CHAOTIC_ENTROPY && m.inputEntropySd < classify::CHAOTIC_SD)
        return RuleClass::Chaotic;
    return RuleClass::Complex;
}

Runner::Runner(const RunSettings& settings)
    : s(settings), planes(static_cast<uint8_t*>(std::aligned_alloc(64, 2 * PLANE_SIZE))),
      scratch(std::make_unique<Scratch>())
{
    if (!planes) {
        // As the program does when its own planes cannot be had.
        showMessage("Insufficient memory for 128K state tables.");
        std::exit(1);
    }
    std::memset(planes, 0, 2 * PLANE_SIZE);
    cur = planes;
    next = planes + PLANE_SIZE;
    hashKeys();
    nlogn();
}

Runner::~Runner() { std::free(planes); }

void Runner::step(const uint8_t* table)
{
    switch (s.world) {
    case ExploreWorld::Eight:
        if (s.wrap)
            OG8C(cur, next, table);
        else
            OG8O(cur, next, table);
        break;
    case ExploreWorld::Sum8: OG8R(cur, next, table, 0); break;
    case ExploreWorld::Sum4: OG8L(cur, next, table, 0); break;
    }
    std::swap(cur, next);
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
        __m128i nb = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(bit(a + x - 1, 0), bit(a + x, 1)), _mm_or_si128(bit(a + x + 1, 2), bit(c + x - 1, 3))),
            _mm_or_si128(_mm_or_si128(bit(c + x, 4), bit(c + x + 1, 5)), _mm_or_si128(bit(b + x - 1, 6), bit(b + x + 1, 7))));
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
template <typename F>
void sampleIndices(const uint8_t* p, ExploreWorld world, F&& use)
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
        for (int x = 0; x < WORLD_W; ++x)
            use(unsigned(idx[x]), b[x + 1]);
    }
}

}  // namespace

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
    sc.pop0.assign(size_t(G) + 1, 0);
    sc.changed.assign(size_t(G) + 1, 0);
    sc.inputH.clear();
    sc.stateH.clear();
    sc.sampleGen.clear();
    std::fill(std::begin(sc.slotGen), std::end(sc.slotGen), -1);
    const Boolean wrapBorder = (s.wrap || s.world != ExploreWorld::Eight) ? True : False;
    const double* nl = nlogn().v;

    auto sample = [&](int t) {
        prepareBorder(cur, wrapBorder);
        uint32_t states[256] = {};
        int nt = 0;
        // The empty cell among empty neighbours is by far the commonest entry of sparse
        // worlds; counting it aside keeps the histogram off one long chain of increments.
        uint32_t empty = 0;
        sampleIndices(cur, s.world, [&](unsigned idx, uint8_t own) {
            if (idx == 0 && own == 0) {
                ++empty;
                return;
            }
            uint16_t c = ++sc.count[idx];
            sc.touched[nt] = uint16_t(idx);
            nt += c == 1;
            ++states[own];
        });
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
        sc.sampleGen.push_back(t);
    };

    WorldStats g0 = genStats(cur, cur);
    sc.pop0[0] = int32_t(g0.pop0);
    sample(0);
    sc.ring[0] = g0.hash;
    {
        const int slot = int(g0.hash & (Scratch::SLOTS - 1));
        sc.slotHash[slot] = g0.hash;
        sc.slotGen[slot] = 0;
    }
    int last = G;      // last generation computed
    int candidate = 0; // period seen once, waiting for the next generation to agree
    for (int t = 1; t <= G; ++t) {
        step(table);
        WorldStats g = genStats(cur, next);
        sc.pop0[t] = int32_t(g.pop0);
        sc.changed[t] = int32_t(g.changed);
        if (g.changed == 0) {
            // Exactly fixed from t - 1 on: the rest of the run is this world.
            m.period = 1;
            m.transient = t - 1;
            last = t;
            break;
        }
        if (t % SAMPLE_EVERY == 0)
            sample(t);
        // Repeats: the most recent earlier generation with the same hash. A period counts once
        // two generations in a row agree with it, which makes a false match of the 64-bit
        // hash practically impossible.
        int found = 0, freeSlot = -1, oldest = -1;
        for (int i = 0; i < Scratch::PROBES; ++i) {
            const int slot = int((g.hash + uint64_t(i)) & (Scratch::SLOTS - 1));
            const bool live = sc.slotGen[slot] >= 0 && t - sc.slotGen[slot] <= MAX_PERIOD;
            if (live && sc.slotHash[slot] == g.hash) {
                found = t - sc.slotGen[slot];
                freeSlot = slot;
                break;
            }
            if (!live && freeSlot < 0)
                freeSlot = slot;
            if (oldest < 0 || sc.slotGen[slot] < sc.slotGen[oldest])
                oldest = slot;
        }
        const int slot = freeSlot >= 0 ? freeSlot : oldest;
        sc.slotHash[slot] = g.hash;
        sc.slotGen[slot] = t;
        sc.ring[t % (MAX_PERIOD + 1)] = g.hash;
        if (found && found == candidate) {
            m.period = found;
            // The cycle began at the first generation that matches its successor a period on.
            int mu = t - found;
            while (mu > 0 && mu - 1 + found > t - MAX_PERIOD &&
                   sc.ring[(mu - 1) % (MAX_PERIOD + 1)] == sc.ring[(mu - 1 + found) % (MAX_PERIOD + 1)])
                --mu;
            m.transient = mu;
            last = t;
            break;
        }
        candidate = found;
    }
    m.generations = last;
    if (last < G) {
        // The world repeats from here: the series go on along the cycle, and so do the samples
        // (exactly for a fixed world; for a cycle, each later sample point takes the sample of
        // the same phase when one was taken, and is left out otherwise).
        const int p = m.period;
        for (int t = last + 1; t <= G; ++t) {
            sc.pop0[t] = sc.pop0[t - p];
            sc.changed[t] = p == 1 ? 0 : sc.changed[t - p];
        }
        if (sc.sampleGen.back() != last)
            sample(last);
        const size_t observed = sc.sampleGen.size();
        for (int t = (last / SAMPLE_EVERY + 1) * SAMPLE_EVERY; t <= G; t += SAMPLE_EVERY) {
            int same = p == 1 ? last : -1;
            for (int u = t - p; p > 1 && u >= m.transient; u -= p)
                if (u <= last && u % SAMPLE_EVERY == 0) {
                    same = u;
                    break;
                }
            for (size_t i = 0; same >= 0 && i < observed; ++i)
                if (sc.sampleGen[i] == same) {
                    sc.inputH.push_back(sc.inputH[i]);
                    sc.stateH.push_back(sc.stateH[i]);
                    sc.sampleGen.push_back(t);
                    break;
                }
        }
    }

    // Settled half: generations G/2..G; a run too short for samples there uses them all.
    const int from = G / 2;
    double popSum = 0, actSum = 0;
    for (int t = from; t <= G; ++t) {
        popSum += sc.pop0[t];
        if (t > 0)
            actSum += sc.changed[t];
    }
    const int span = G - from + 1;
    m.pop0 = double(sc.pop0[G]) / CELLS;
    m.pop0Mean = popSum / span / CELLS;
    m.activity = G > 0 ? actSum / (G - std::max(from, 1) + 1) / CELLS : 0;
    size_t first = 0;
    while (first < sc.sampleGen.size() && sc.sampleGen[first] < from)
        ++first;
    if (first == sc.sampleGen.size())
        first = sc.sampleGen.size() - 1;  // a run too short for samples in its second half
    // Sums of differences from the first sample: equal samples give a mean equal to them
    // and a deviation of exactly 0.
    const size_t n = sc.sampleGen.size() - first;
    const double h0 = sc.inputH[first], s0 = sc.stateH[first];
    double dh = 0, dh2 = 0, ds = 0;
    for (size_t i = first; i < sc.sampleGen.size(); ++i) {
        dh += sc.inputH[i] - h0;
        dh2 += (sc.inputH[i] - h0) * (sc.inputH[i] - h0);
        ds += sc.stateH[i] - s0;
    }
    m.inputEntropy = h0 + dh / double(n);
    m.stateEntropy = s0 + ds / double(n);
    m.inputEntropySd = n > 1 ? std::sqrt(std::max(0.0, (dh2 - dh * dh / double(n)) / double(n - 1))) : 0;

    for (int i = 0; i <= SERIES_POINTS; ++i)
        m.pop0Series[size_t(i)] = sc.pop0[size_t(int64_t(i) * G / SERIES_POINTS)];
    // The final world is the one computed last: a fixed world stayed as it is; a cycle may
    // stand at another phase than generation G would, so its counts are those of the last
    // world computed.
    for (int r = 1; r <= WORLD_H; ++r) {
        const uint8_t* row = cur + size_t(PLANE_ROW) * r + 1;
        for (int x = 0; x < WORLD_W; ++x)
            ++m.stateCounts[stateOf(row[x])];
    }
    for (uint32_t c : m.stateCounts)
        m.states += c != 0;
    // Death is a world of zeros that stays so (an entry 0 of 0 keeps it empty); it began
    // where the fixed world did, whatever emptied and refilled before.
    m.diedAt = m.stateCounts[0] == uint32_t(CELLS) && m.period == 1 ? m.transient : -1;
    // The files keep nine decimals (exact for counts out of 64000); rounding here makes a row read back from them rank and
    // class exactly as the row in memory did.
    for (double* v : {&m.pop0, &m.pop0Mean, &m.activity, &m.stateEntropy, &m.inputEntropy, &m.inputEntropySd})
        *v = std::nearbyint(*v * 1e9) / 1e9;
    m.cls = classOf(m);
    // Complexity: how much the input entropy varies over time, discounted by the share of
    // cells that change each generation, so that a world strobing as a whole (every cell
    // flipping together) ranks below localised structures that come and go, and by how much
    // of that activity is still there in the last tenth of the run, so that a burst dying
    // out ranks below a world that keeps going.
    const int tail = std::max(1, G / 10);
    double tailSum = 0;
    for (int t = G - tail + 1; t <= G; ++t)
        tailSum += sc.changed[t];
    const double tailActivity = tailSum / tail / CELLS;
    const double persistence = m.activity > 0 ? std::min(1.0, tailActivity / m.activity) : 0.0;
    m.score = std::nearbyint(m.inputEntropySd * (1.0 - m.activity) * persistence * 1e9) / 1e9;
    return m;
}
