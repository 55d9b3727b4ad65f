// The explorer's measures and classes on rules whose runs can be worked out by hand, the
// per-generation statistics on every instruction-set path, and the candidate families.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "engine/plane.h"
#include "explore/explorer.h"
#include "explore/family.h"
#include "explore/measure.h"
#include "explore/results.h"
#include "rules/algorithmic.h"
#include "rules/rule.h"

namespace {

// The plane is PLANE_SIZE bytes, which includes the border around the 320 x 200 cells. The default
// seed and density let most tests start from the same half-full world.
std::vector<uint8_t> soup(uint64_t seed = 1, int percent = 50)
{
    std::vector<uint8_t> p(PLANE_SIZE);
    seededSoup(p.data(), seed, percent);
    return p;
}

// Builds a rule table by calling f for each of the 65536 indices. The high byte of an index is the
// cell's own byte and the low byte its neighbours' live bits, so i >> 8 gives the old cell back. f
// is a plain function pointer, so a lambda passed here must capture nothing.
std::vector<uint8_t> table(uint8_t (*f)(unsigned))
{
    std::vector<uint8_t> t(65536);
    for (unsigned i = 0; i < 65536; ++i)
        t[i] = f(i);
    return t;
}

std::vector<uint8_t> nluky(int32_t v)
{
    std::vector<uint8_t> t(65536);
    buildNlukyTable(t.data(), v);
    return t;
}

// The Runner ends with this call and only the measures come back. A test that also looks at the
// final world, as the long transient test does, has to keep a Runner of its own.
Measures run(const std::vector<uint8_t>& t, const std::vector<uint8_t>& start, int generations)
{
    RunSettings s;
    s.generations = generations;
    Runner r(s);
    return r.run(t.data(), start.data());
}

// Entropy in bits of counts over their total.
double entropy(const std::map<unsigned, int>& counts)
{
    // The total needs a pass of its own, since the second loop divides by it. Entries are made by
    // counting, so n is at least 1 and log2 never sees zero. Two entries counted 2 and 2 give 0.5
    // + 0.5 = 1 bit.
    double total = 0, h = 0;
    for (auto& [k, n] : counts)
        total += n;
    for (auto& [k, n] : counts)
        h -= n / total * std::log2(n / total);
    return h;
}

// Reads a cell of the wrapped world straight from the cells, without relying on the border bytes.
// Adding the size first keeps the remainder from going negative: x = -1 gives 319 and x = 320
// gives 0.
uint8_t at(const std::vector<uint8_t>& p, int x, int y)
{
    return p[cellOffset((x + WORLD_W) % WORLD_W, (y + WORLD_H) % WORLD_H)];
}

TEST(ExploreMeasures, IdentityRuleIsFixedWithTheStartsOwnEntropies)
{
    const auto start = soup(7, 30);
    // The high byte of the index is the cell itself, so returning it leaves each cell as it was
    // whatever its neighbours are.
    const Measures m = run(table([](unsigned i) { return uint8_t(i >> 8); }), start, 200);
    // Worked out here from the start: the sampled rows (every eighth from the top), their
    // states and the table entries the wrapped world's cells use.
    std::map<unsigned, int> states, entries;
    int alive = 0;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            alive += at(start, x, y) >> 7;
    for (int y = 0; y < WORLD_H; y += SAMPLE_ROW_STEP)
        for (int x = 0; x < WORLD_W; ++x) {
            // Bit 7 is the north-west neighbour, then north, north-east, south-west, south,
            // south-east, west and east at bit 0. The order has to be that of the rule table,
            // because the index built from it is counted as a table entry.
            unsigned nb = 0;
            const int dx[8] = {-1, 0, 1, -1, 0, 1, -1, 1}, dy[8] = {-1, -1, -1, 1, 1, 1, 0, 0};
            for (int i = 0; i < 8; ++i)
                nb |= unsigned(at(start, x + dx[i], y + dy[i]) >> 7) << (7 - i);
            // The row step applies to the cells being counted only; their neighbours come from the
            // rows above and below, sampled or not.
            ++states[at(start, x, y)];
            ++entries[unsigned(at(start, x, y)) << 8 | nb];
        }
    EXPECT_EQ(m.cls, RuleClass::Fixed);
    EXPECT_EQ(m.period, 1);
    EXPECT_EQ(m.transient, 0);
    EXPECT_EQ(m.diedAt, -1);
    // One step is enough: generation 1 equals generation 0, which settles period 1 with no
    // transient.
    EXPECT_EQ(m.generations, 1);
    EXPECT_DOUBLE_EQ(m.activity, 0.0);
    EXPECT_NEAR(m.pop0, alive / 64000.0, 1e-12);
    EXPECT_NEAR(m.pop0Mean, alive / 64000.0, 1e-12);
    EXPECT_NEAR(m.stateEntropy, entropy(states), 1e-5);
    EXPECT_NEAR(m.inputEntropy, entropy(entries), 1e-5);
    EXPECT_DOUBLE_EQ(m.inputEntropySd, 0.0);
    // The soup holds only dead cells and cells of byte 0x80, which is state 1, so all live cells
    // are counted under that state.
    EXPECT_EQ(m.states, 2);
    EXPECT_EQ(m.stateCounts[1], uint32_t(alive));
}

TEST(ExploreMeasures, ClearingRuleDiesAtOnce)
{
    // The soup is generation 0, the empty world generation 1, and generation 2 repeats it. That
    // gives a death and a transient of 1, but two generations run before the cycle is seen.
    const Measures m = run(table([](unsigned) { return uint8_t(0); }), soup(), 300);
    EXPECT_EQ(m.cls, RuleClass::Dies);
    EXPECT_EQ(m.diedAt, 1);
    EXPECT_EQ(m.transient, 1);
    EXPECT_EQ(m.generations, 2);
    EXPECT_DOUBLE_EQ(m.pop0, 0.0);
    EXPECT_DOUBLE_EQ(m.activity, 0.0);
    EXPECT_DOUBLE_EQ(m.stateEntropy, 0.0);
    EXPECT_DOUBLE_EQ(m.inputEntropy, 0.0);
    EXPECT_EQ(m.stateCounts[0], 64000u);
    // Point 0 is the soup itself and is not empty, so the check starts at point 1.
    for (int i = 1; i <= SERIES_POINTS; ++i)
        EXPECT_EQ(m.pop0Series[size_t(i)], 0);
}

TEST(ExploreMeasures, LoneBlinkerUnderLifeIsPeriodTwo)
{
    std::vector<uint8_t> start(PLANE_SIZE, 0);
    // Three cells in a row, 0x80 being state 1. Under n(3323), Conway's Life, the two end cells
    // die and two are born above and below the middle, so the row and the column alternate.
    for (int x = 100; x < 103; ++x)
        start[cellOffset(x, 50)] = 0x80;
    const Measures m = run(nluky(3323), start, 100);
    EXPECT_EQ(m.cls, RuleClass::Periodic);
    EXPECT_EQ(m.period, 2);
    EXPECT_EQ(m.transient, 0);
    EXPECT_LT(m.generations, 100);  // stops once the cycle is sure
    // Three cells alive in every generation, four of them changing every generation.
    EXPECT_NEAR(m.pop0, 3 / 64000.0, 1e-12);
    EXPECT_NEAR(m.pop0Mean, 3 / 64000.0, 1e-12);
    EXPECT_NEAR(m.activity, 4 / 64000.0, 1e-12);
    // The run stops early, yet the series must be filled to its end: the points beyond the stop
    // are checked for the same 3 cells.
    for (int32_t p : m.pop0Series)
        EXPECT_EQ(p, 3);
}

TEST(ExploreMeasures, LongerCyclesAndTheirTransient)
{
    // A cell that dies passes N refractory states: from one live cell with no births, the
    // world is empty after N + 1 generations (n(39099): N = 3, no birth, no survival).
    std::vector<uint8_t> one(PLANE_SIZE, 0);
    one[cellOffset(5, 5)] = 0x80;
    // The cell is alive in generation 0, passes three refractory states in generations 1 to 3 and
    // is gone in generation 4, which is N + 1.
    const Measures d = run(nluky(39099), one, 50);
    EXPECT_EQ(d.cls, RuleClass::Dies);
    EXPECT_EQ(d.diedAt, 4);

    // Two blinkers out of step still cycle with period 2; a blinker beside a pulsar-free
    // period-1 block stays period 2.
    std::vector<uint8_t> w(PLANE_SIZE, 0);
    // A flat blinker and an upright one, far enough apart not to meet. Each returns to its start
    // after two generations, so the whole world does too.
    for (int x = 10; x < 13; ++x)
        w[cellOffset(x, 10)] = 0x80;
    for (int y = 30; y < 33; ++y)
        w[cellOffset(40, y)] = 0x80;
    // A block of 2 x 2 cells, which Life leaves unchanged. The live count is then 3 + 3 + 4 = 10
    // in both phases.
    w[cellOffset(80, 80)] = w[cellOffset(81, 80)] = w[cellOffset(80, 81)] = w[cellOffset(81, 81)] = 0x80;
    const Measures p = run(nluky(3323), w, 60);
    EXPECT_EQ(p.period, 2);
    EXPECT_NEAR(p.pop0, 10 / 64000.0, 1e-12);
}

TEST(ExploreMeasures, ACycleAfterALongTransientAndThePopulationsOfEveryState)
{
    // Under Life a diagonal line loses both end cells every generation and gives no births,
    // so 190 cells are gone after 95 generations; a blinker far off keeps going. The world
    // cycles with period 2 from generation 95 on, found after two snapshots.
    std::vector<uint8_t> w(PLANE_SIZE, 0);
    for (int i = 0; i < 190; ++i)
        w[cellOffset(5 + i, 5 + i)] = 0x80;
    for (int x = 250; x < 253; ++x)
        w[cellOffset(x, 20)] = 0x80;
    // Live cells at generation t: the blinker's 3 plus what is left of the line. At t = 94 that is
    // 3 + 2 = 5, and from t = 95 on it is 3; max keeps the line's share from going negative.
    auto alive = [](int t) { return 3 + std::max(0, 190 - 2 * t); };
    // An even and an odd length end in different phases of the blinker, and 201 also makes the
    // sampled generations round down.
    for (int G : {200, 201}) {
        RunSettings s;
        s.generations = G;
        Runner r(s);
        const Measures m = r.run(nluky(3323).data(), w.data());
        EXPECT_EQ(m.cls, RuleClass::Periodic) << G;
        EXPECT_EQ(m.period, 2);
        EXPECT_EQ(m.transient, 95);
        // The run must stop before G once the cycle is known, so the later points, the final
        // counts and the final world checked below have to be those of generation G, not of the
        // generation where it stopped.
        EXPECT_LT(m.generations, G);
        // Point i stands for generation i * G / SERIES_POINTS in whole numbers, from the start at
        // point 0 to G at the last point.
        for (int i = 0; i <= SERIES_POINTS; ++i)
            EXPECT_EQ(m.pop0Series[size_t(i)], alive(i * G / SERIES_POINTS)) << G << " point " << i;
        // Only states 0 and 1 ever occur.
        ASSERT_EQ(m.stateSeries.size(), 2u);
        EXPECT_EQ(m.stateSeries[0].state, 0);
        EXPECT_EQ(m.stateSeries[1].state, 1);
        // These points leave out generation 0 and end at G. With eight points and G = 201 the
        // first is 201 / 8 = 25, where 3 + 140 = 143 cells live.
        for (int i = 0; i < STATE_POINTS; ++i) {
            const int t = (i + 1) * G / STATE_POINTS;
            EXPECT_EQ(m.stateSeries[1].n[size_t(i)], alive(t)) << G << " point " << i;
            EXPECT_EQ(m.stateSeries[0].n[size_t(i)], 64000 - alive(t)) << G << " point " << i;
        }
        EXPECT_EQ(m.stateCounts[1], 3u);
        // The world kept is generation G's: the blinker lies flat at even generations.
        const uint8_t* end = r.world();
        // The flat blinker covers columns 250 to 252 of row 20. Upright it stands in column 251,
        // rows 19 to 21, so each of these two cells is live in one phase only.
        EXPECT_EQ(end[cellOffset(250, 20)] != 0, G % 2 == 0) << G;
        EXPECT_EQ(end[cellOffset(251, 19)] != 0, G % 2 == 1) << G;
        // Two cells change in every generation of the settled half.
        EXPECT_NEAR(m.activity, 4 / 64000.0, 1e-12);
    }
}

TEST(ExploreMeasures, LifeSettlesIntoPeriodicOrComplex)
{
    const Measures m = run(nluky(3323), soup(), 2000);
    // Both classes are accepted: the ash may have reached a cycle by generation 2000, or something
    // may still be moving.
    EXPECT_TRUE(m.cls == RuleClass::Periodic || m.cls == RuleClass::Complex) << className(m.cls);
    EXPECT_GT(m.pop0, 0.0);
    EXPECT_LT(m.pop0, 0.1);  // the ash of a half-full soup
    EXPECT_LT(m.activity, 0.05);
}

TEST(ExploreMeasures, RandomRulesAreChaotic)
{
    std::vector<uint8_t> t(65536);
    for (uint64_t e : {0u, 1u, 2u}) {
        buildSeededRandomTable(t.data(), 30, 5, e);
        const Measures m = run(t, soup(), 300);
        EXPECT_EQ(m.cls, RuleClass::Chaotic)
            << "random rule " << e << ": input entropy " << m.inputEntropy << " sd " << m.inputEntropySd;
        EXPECT_GT(m.activity, 0.3);
    }
}

TEST(ExploreMeasures, ClassThresholds)
{
    // Each bound the classes check, on both sides; input entropy plays no part.
    const double A = classify::APERIODIC_MIN, CA = classify::CHAOTIC_APERIODIC, CS = classify::CHAOTIC_ACTIVITY;
    struct Case {
        int period;
        int diedAt;
        double aperiodic, steady;
        RuleClass want;
    } cases[] = {
        {1, 4, 0, 0, RuleClass::Dies},
        {1, -1, 0, 0, RuleClass::Fixed},
        {7, -1, 0.9, 0.5, RuleClass::Periodic},
        {0, -1, 0, 0, RuleClass::Periodic},
        {0, -1, A - 1e-9, 0.9, RuleClass::Periodic},
        {0, -1, A, 0.9, RuleClass::Complex},
        {0, -1, CA - 1e-9, 0.9, RuleClass::Complex},
        {0, -1, CA, CS - 1e-9, RuleClass::Complex},
        {0, -1, CA, CS, RuleClass::Chaotic},
        {0, -1, 1.0, 1.0, RuleClass::Chaotic},
    };
    for (const Case& c : cases) {
        Measures m;
        m.period = c.period;
        m.diedAt = c.diedAt;
        m.aperiodicShare = c.aperiodic;
        m.steadyActivity = c.steady;
        m.inputEntropy = 9;
        m.inputEntropySd = 0.01;
        EXPECT_EQ(classOf(m), c.want) << c.period << " " << c.aperiodic << " " << c.steady;
    }
}

TEST(ExploreMeasures, EveryStatisticsPathAgreesWithTheCount)
{
    // The generator has a fixed seed, so a path that disagrees will do so again on the next run.
    std::mt19937 g(3);
    std::vector<uint8_t> a(PLANE_SIZE), b(PLANE_SIZE);
    for (int trial = 0; trial < 3; ++trial) {
        // The loop fills the whole plane, border included, so a path that counts border bytes
        // disagrees with the plain count below. About a third of a gets a random byte, and about a
        // quarter of b is drawn afresh.
        for (size_t i = 0; i < PLANE_SIZE; ++i) {
            a[i] = uint8_t(g() % 3 == 0 ? g() : 0);
            b[i] = g() % 4 == 0 ? uint8_t(g()) : a[i];
        }
        // The reference count, over the cells only. Any difference between the two bytes is a
        // change, but only the top bit counts for the population: 0x80 counts, 0x7F does not.
        uint32_t changed = 0, pop = 0;
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x) {
                const size_t o = cellOffset(x, y);
                changed += a[o] != b[o];
                pop += a[o] >> 7;
            }
        WorldStats portable;
        // The portable path has to work on every machine. The others may answer false, and are
        // then skipped below rather than failed.
        ASSERT_TRUE(worldStats(StatsPath::Portable, a.data(), b.data(), portable));
        EXPECT_EQ(portable.changed, changed);
        EXPECT_EQ(portable.pop0, pop);
        for (StatsPath p : {StatsPath::Sse2, StatsPath::Avx2}) {
            WorldStats s;
            if (!worldStats(p, a.data(), b.data(), s))
                continue;
            EXPECT_EQ(s.changed, portable.changed);
            EXPECT_EQ(s.pop0, portable.pop0);
        }
    }
    // The border is not counted.
    std::fill(a.begin(), a.end(), 0);
    std::fill(b.begin(), b.end(), 0);
    // A corner byte and the two bytes either side of the first row of cells. b is all zero, so any
    // of them that was read would show as both a change and a live cell.
    a[0] = a[PLANE_ROW] = a[PLANE_ROW + WORLD_W + 1] = 0xFF;
    WorldStats border;
    worldStats(StatsPath::Portable, a.data(), b.data(), border);
    EXPECT_EQ(border.changed, 0u);
    EXPECT_EQ(border.pop0, 0u);
}

TEST(ExploreMeasures, DifferingRowFindsAnyCellAndSkipsTheBorder)
{
    std::vector<uint8_t> a(PLANE_SIZE, 0), b(PLANE_SIZE, 0);
    // The search may start at any row from 1 to 200. The result counts rows from 1 as well, which
    // leaves 0 free to mean that the planes agree.
    for (int from : {1, 57, 200}) {
        EXPECT_EQ(differingRow(a.data(), b.data(), from), 0);
        // First, second, middle and last rows, with columns at both ends and either side of a
        // 32-byte step, where a search by blocks could miss a cell.
        for (int y : {0, 1, 99, 199})
            for (int x : {0, 31, 32, 319}) {
                b[cellOffset(x, y)] = 1;
                EXPECT_EQ(differingRow(a.data(), b.data(), from), y + 1) << x << "," << y << " from " << from;
                // Put back at once, so that there is only one difference at a time and the
                // expected row does not depend on the start.
                b[cellOffset(x, y)] = 0;
            }
    }
    // Bytes above, left of, right of and below the cells. A difference there must not be taken for
    // a changed row.
    b[0] = b[PLANE_ROW] = b[2 * PLANE_ROW - 1] = b[size_t(PLANE_ROW) * (WORLD_H + 1)] = 0xFF;
    EXPECT_EQ(differingRow(a.data(), b.data(), 1), 0);
    // With two differences it reports the first from where it starts, wrapping round.
    b[cellOffset(5, 10)] = b[cellOffset(5, 150)] = 3;
    EXPECT_EQ(differingRow(a.data(), b.data(), 1), 11);
    // The cells are in rows 10 and 150, reported as 11 and 151. Starting at 12 passes the first
    // by; starting at 152 finds nothing up to the end and wraps round to 11.
    EXPECT_EQ(differingRow(a.data(), b.data(), 12), 151);
    EXPECT_EQ(differingRow(a.data(), b.data(), 152), 11);
}

TEST(ExploreFamily, TablesMatchTheRulesTheirNamesLoad)
{
    Family f;
    std::string error;
    ASSERT_TRUE(parseFamily("nluky", f, error));
    EXPECT_EQ(f.size(), 1280000u);
    std::vector<uint8_t> t(65536);
    // The first and the last element are among these, 1279999 being the size less one.
    for (uint64_t e : {0ull, 12232ull, 1279999ull, 523340ull}) {
        std::string name, display;
        buildCandidate(f, 1, e, t.data(), name, display);
        // A fresh rule loads the name that buildCandidate gave, so the two ways to a table are
        // compared over all 65536 bytes and the name is proved to bring the same rule back.
        rule r;
        ASSERT_TRUE(r.load(name.c_str())) << name;
        EXPECT_EQ(display, r.name());
        EXPECT_EQ(0, std::memcmp(t.data(), r.ltab(), 65536)) << name;
    }
    for (const char* spec : {"totalistic", "totalistic-history"}) {
        // f still holds the family parsed before. The size of 1024 shows that parsing replaces it
        // rather than adding to it.
        ASSERT_TRUE(parseFamily(spec, f, error));
        EXPECT_EQ(f.size(), 1024u);
        std::string name, display;
        buildCandidate(f, 1, 976, t.data(), name, display);
        rule r;
        ASSERT_TRUE(r.load(name.c_str()));
        EXPECT_EQ(display, r.name());
        EXPECT_EQ(0, std::memcmp(t.data(), r.ltab(), 65536)) << name;
    }
}

TEST(ExploreFamily, RandomRulesAreSeededAndWellFormed)
{
    std::vector<uint8_t> a(65536), b(65536), c(65536);
    // a and b get the same arguments and must be equal; c differs only in the element number and
    // must not be.
    buildSeededRandomTable(a.data(), 68, 9, 4);
    buildSeededRandomTable(b.data(), 68, 9, 4);
    buildSeededRandomTable(c.data(), 68, 9, 5);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Entry 0 is an empty cell with no live neighbours. It has to stay empty, or empty space would
    // fill by itself.
    EXPECT_EQ(a[0], 0);
    int zeros = 0;
    for (unsigned i = 0; i < 65536; ++i) {
        EXPECT_EQ(stateOf(a[i]) & 0xF0, 0) << i;  // one of the 16 states
        zeros += a[i] == 0;
    }
    EXPECT_GT(zeros, 65536 / 2);  // sparseness 68: most entries empty
}

TEST(ExploreFamily, SamplesArePermutationsOfTheFamily)
{
    Family f;
    std::string error;
    ASSERT_TRUE(parseFamily("nluky", f, error));
    // The set drops duplicates, so 5000 entries at the end mean that no element was drawn twice.
    std::set<uint64_t> seen;
    for (uint64_t k = 0; k < 5000; ++k) {
        uint64_t e = candidateElement(f, 5000, 42, k);
        EXPECT_LT(e, f.size());
        // Asking again gives the same element: the choice depends on the sample size, the seed and
        // k, not on earlier calls.
        EXPECT_EQ(e, candidateElement(f, 5000, 42, k));
        seen.insert(e);
    }
    EXPECT_EQ(seen.size(), 5000u);
    EXPECT_NE(candidateElement(f, 5000, 42, 0), candidateElement(f, 5000, 43, 0));
    // A small family taken whole is walked in order; any sample of it is all of it.
    ASSERT_TRUE(parseFamily("t([0-2]X)", f, error));
    // Three digits for the range times ten for the X make 30 entries.
    ASSERT_EQ(f.size(), 30u);
    std::set<uint64_t> all;
    for (uint64_t k = 0; k < 30; ++k) {
        EXPECT_EQ(candidateElement(f, 30, 1, k), k);
        // A sample of 29 out of 30 has indices 0 to 28, so the last turn asks for index 0 again.
        // The set must still end with 29 different elements.
        all.insert(candidateElement(f, 29, 1, k % 29));
    }
    EXPECT_EQ(all.size(), 29u);
}

TEST(ExploreFamily, RangesExpandAndBadSpecsSayWhy)
{
    Family f;
    std::string error;
    ASSERT_TRUE(parseFamily("n(1XXX3)", f, error)) << error;
    // Three X give 10 x 10 x 10 entries. The rightmost one moves fastest, so 10003 is followed by
    // 10013.
    ASSERT_EQ(f.size(), 1000u);
    EXPECT_EQ(f.entries.front(), "n(10003)");
    EXPECT_EQ(f.entries[1], "n(10013)");
    EXPECT_EQ(f.entries.back(), "n(19993)");
    ASSERT_TRUE(parseFamily("th([13]2[5-7])", f, error)) << error;
    EXPECT_EQ(f.entries, (std::vector<std::string>{"th(125)", "th(126)", "th(127)", "th(325)", "th(326)", "th(327)"}));
    ASSERT_TRUE(parseFamily("r(6X)", f, error)) << error;
    EXPECT_EQ(f.kind, Family::Random);
    // The ten are the sparseness values 60 to 69. They are not elements, and size() stays 0 for a
    // random family.
    EXPECT_EQ(f.sparseness.size(), 10u);
    EXPECT_EQ(f.size(), 0u);

    // The twenty-digit numbers do not fit 64 bits and must be refused, not wrapped into range.
    // 1280000 is one past the last n rule.
    struct Bad {
        const char* spec;
        const char* says;
    } bad[] = {
        {"n(1Y3)", "'Y' in a range"},
        {"n([3-1]2)", "bad digit range"},
        {"n([12)", "unclosed"},
        {"q(12)", "unknown range family"},
        {"r(1XX)", "above 100"},
        {"r(99999999999999999999)", "above 100"},
        {"n(99999999999999999999)", "not a rule of the family"},
        {"n(1280000)", "not a rule of the family"},
        {"n(XXXXXXX)", "more than"},
        {"n()", "empty range"},
        {"/no/such/list.txt", "cannot read list file /no/such/list.txt"},
    };
    for (const Bad& b : bad) {
        // Cleared each time, so the message of the previous case cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(parseFamily(b.spec, f, error)) << b.spec;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.spec << ": " << error;
    }
}

TEST(ExploreFamily, ListFilesNameRulesAndRuleFiles)
{
    char tmpl[] = "/tmp/kineta-explore-list-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    {
        std::ofstream l(dir + "/rules.txt");
        l << "# a comment\n\nn(3323)\n"
          << KINETA_SOURCE_DIR << "/library/highlife.jc   # with a comment\n"
          << "r(50)\n";
    }
    Family f;
    std::string error;
    ASSERT_TRUE(parseFamily(dir + "/rules.txt", f, error)) << error;
    ASSERT_EQ(f.size(), 3u);
    std::vector<uint8_t> t(65536);
    std::string name, display;
    buildCandidate(f, 1, 1, t.data(), name, display);
    rule r;
    ASSERT_TRUE(r.load((std::string(KINETA_SOURCE_DIR) + "/library/highlife.jc").c_str()));
    EXPECT_EQ(0, std::memcmp(t.data(), r.ltab(), 65536));
    EXPECT_EQ(display, "highlife.jc");
    name.clear();
    buildCandidate(f, 1, 2, t.data(), name, display);
    EXPECT_EQ(name, "r(50)#2");
    // A file whose name has parentheses is still a file, as Load Rule reads it.
    std::system(("cp '" + std::string(KINETA_SOURCE_DIR) + "/library/highlife.jc' '" + dir + "/odd (1).jc'").c_str());
    std::ofstream(dir + "/rules.txt") << "odd (1).jc\n";
    ASSERT_TRUE(parseFamily(dir + "/rules.txt", f, error)) << error;
    buildCandidate(f, 1, 0, t.data(), name, display);
    EXPECT_EQ(0, std::memcmp(t.data(), r.ltab(), 65536));

    struct Bad {
        const char* text;
        const char* says;
    } bad[] = {
        {"n(3323)\nx(5)\n", "rules.txt:2: 'x(5)' is not a rule name"},
        {"n(3323)\nmissing.jc\n", "rules.txt:2: 'missing.jc' is neither a file beside the list nor a rule name"},
        {"# nothing\n", "names no rules"},
    };
    for (const Bad& b : bad) {
        std::ofstream(dir + "/rules.txt") << b.text;
        error.clear();
        EXPECT_FALSE(parseFamily(dir + "/rules.txt", f, error));
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ExploreResults, RowsRoundTripAndTornLinesAreDropped)
{
    ResultRow r;
    r.k = 17;
    r.element = 4242;
    r.rule = "/some dir/a \"quoted\", rule.jc";
    r.name = "a\\b";
    r.m = run(nluky(3323), soup(), 40);
    const std::string line = jsonLine(r);
    ResultRow back;
    ASSERT_TRUE(parseJsonLine(line, back));
    EXPECT_EQ(jsonLine(back), line);
    EXPECT_EQ(csvLine(back), csvLine(r));
    EXPECT_NE(csvLine(r).find(",\"/some dir/a \"\"quoted\"\", rule.jc\","), std::string::npos);
    EXPECT_FALSE(parseJsonLine(line.substr(0, line.size() / 2), back));
    ASSERT_EQ(r.m.stateSeries.size(), 2u);
    // The state populations are read as written: states in order, eight counts each.
    const size_t at = line.find("\"state_series\":{\"0\":[");
    ASSERT_NE(at, std::string::npos) << line;
    for (const char* bad : {"{\"1\":[1,1,1,1,1,1,1,1],\"0\":[1,1,1,1,1,1,1,1]}}", "{\"0\":[1,1,1,1,1,1,1]}}",
                            "{\"0\":[1,1,1,1,1,1,1,64001]}}", "{\"256\":[1,1,1,1,1,1,1,1]}}"}) {
        EXPECT_FALSE(parseJsonLine(line.substr(0, at) + "\"state_series\":" + bad, back)) << bad;
    }
    ASSERT_TRUE(parseJsonLine(line.substr(0, at) + "\"state_series\":{}}", back));
    EXPECT_TRUE(back.m.stateSeries.empty());

    char tmpl[] = "/tmp/kineta-explore-rows-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string file = std::string(tmpl) + "/rows";
    std::vector<ResultRow> rows;
    std::string error;
    std::ofstream(file) << line << "\n" << line << "\n" << line.substr(0, 30);
    ASSERT_TRUE(readRows(file, rows, error)) << error;
    EXPECT_EQ(rows.size(), 2u);
    std::ofstream(file) << line << "\n{\"k\":1}\n" << line << "\n";
    rows.clear();
    EXPECT_FALSE(readRows(file, rows, error));
    EXPECT_NE(error.find(":2: not a result row"), std::string::npos) << error;
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

}  // namespace

namespace {

// The starter library's boiling, fizzing and meandering rules are chaotic, its gliders,
// sparks, streaks and coarsening blobs complex, as the labelled set has them: here at 1,000
// generations with the second look at 4,000.
TEST(ExploreLibrary, StarterRulesFallInTheClassesTheThresholdsWereChosenFor)
{
    Family f;
    std::string error;
    ASSERT_TRUE(parseFamily(std::string(KINETA_SOURCE_DIR) + "/tests/explore/library-rules.txt", f, error)) << error;
    const std::set<std::string> chaotic = {"n(2290)", "t(682)", "th(24)", "n(52334)"};
    const auto start = soup(), second = soup(2);
    ExploreOptions o;
    o.run.generations = 1000;
    RunSettings longer = o.run;
    longer.generations = secondLookGenerations(o);
    Runner first(o.run), look(longer);
    std::vector<uint8_t> t(65536);
    for (uint64_t e = 0; e < f.size(); ++e) {
        std::string name, display;
        buildCandidate(f, 1, e, t.data(), name, display);
        ResultRow r;
        r.m = first.run(t.data(), start.data());
        secondLook(look, t.data(), second.data(), r);
        const Measures& m = r.verified ? r.second : r.m;
        // HighLife's soups settle at about 2,000 generations: complex or periodic by then.
        const bool settles = name.find("highlife") != std::string::npos;
        const RuleClass want = chaotic.count(name) ? RuleClass::Chaotic : RuleClass::Complex;
        EXPECT_TRUE(r.m.cls == want || (settles && r.m.cls == RuleClass::Periodic))
            << name << " is " << className(r.m.cls) << ": aperiodic " << m.aperiodicShare << " steady activity "
            << m.steadyActivity << " compression " << m.compression;
    }
}

}  // namespace

namespace {

// Life on the wrapped 320 x 200 world, written out here, plane 0 only: the expected values
// below come from it, not from the explorer.
std::vector<uint8_t> lifeStep(const std::vector<uint8_t>& w)
{
    std::vector<uint8_t> n(size_t(WORLD_W) * WORLD_H);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            int c = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy)
                        c += w[size_t((y + dy + WORLD_H) % WORLD_H) * WORLD_W + size_t((x + dx + WORLD_W) % WORLD_W)];
            const bool alive = w[size_t(y) * WORLD_W + size_t(x)];
            n[size_t(y) * WORLD_W + size_t(x)] = c == 3 || (alive && c == 2);
        }
    return n;
}

// The first generation t whose world comes back p generations later, p the smallest such
// period, searched by brute force over the first `horizon` generations.
std::pair<int, int> lifeCycle(std::vector<uint8_t> w, int horizon)
{
    std::vector<std::vector<uint8_t>> seen{w};
    for (int t = 1; t <= horizon; ++t) {
        w = lifeStep(w);
        for (int s = 0; s < t; ++s)
            if (seen[size_t(s)] == w)
                return {s, t - s};
        seen.push_back(w);
    }
    return {-1, 0};
}

TEST(ExploreBounds, TransientIsTheFirstGenerationOfTheCycle)
{
    // A blinker, and beside it a diagonal line of n cells, which loses its two end cells
    // each generation under Life; a lone cell (n = 1) is gone at generation 1. The cycle of
    // the blinker alone begins when the line is gone, in the first snapshot interval and
    // just past it.
    for (int n : {1, 2, 4, 65, 126, 127, 128, 129, 130}) {
        std::vector<uint8_t> plane(PLANE_SIZE, 0), cells(size_t(WORLD_W) * WORLD_H, 0);
        auto set = [&](int x, int y) {
            plane[cellOffset(x, y)] = 0x80;
            cells[size_t(y) * WORLD_W + size_t(x)] = 1;
        };
        for (int x = 10; x < 13; ++x)
            set(x, 190);
        for (int i = 0; i < n; ++i)
            set(40 + i, 20 + i);
        const auto [transient, period] = lifeCycle(cells, 200);
        ASSERT_GE(transient, 0) << n;
        const Measures m = run(nluky(3323), plane, 400);
        EXPECT_EQ(m.cls, RuleClass::Periodic) << n;
        EXPECT_EQ(m.period, period) << n;
        EXPECT_EQ(m.transient, transient) << n;
        EXPECT_EQ(m.diedAt, -1) << n;
    }
}

TEST(ExploreBounds, APeriodAtTheLimitIsFoundAndOneBeyondIsNot)
{
    // A table that moves each cell's byte along its own cycle of byte values, whatever the
    // neighbours: one cell on a cycle of each length given makes a world whose period is
    // their least common multiple.
    auto world = [](std::vector<int> lengths, std::vector<uint8_t>& table, std::vector<uint8_t>& start) {
        table.assign(65536, 0);
        start.assign(PLANE_SIZE, 0);
        int next = 1, x = 20;
        for (int len : lengths) {
            for (int i = 0; i < len; ++i) {
                const int from = next + i, to = next + (i + 1) % len;
                for (int nb = 0; nb < 256; ++nb)
                    table[size_t(from) << 8 | size_t(nb)] = uint8_t(to);
            }
            start[cellOffset(x, 33)] = uint8_t(next);
            next += len;
            x += 40;
        }
        ASSERT_LE(next, 256);
    };
    struct Case {
        std::vector<int> lengths;
        int period;  // expected from the lengths: their lcm when at most the limit, else 0
    } cases[] = {{{8, 125}, 0}, {{7, 11, 13}, 0}, {{4, 249}, 0}};
    for (Case& c : cases) {
        int l = 1;
        for (int len : c.lengths)
            l = std::lcm(l, len);
        c.period = l <= MAX_PERIOD ? l : 0;
    }
    EXPECT_EQ(cases[0].period, 1000);  // exactly the limit
    EXPECT_EQ(cases[1].period, 0);     // 1001: one beyond it
    for (const Case& c : cases) {
        std::vector<uint8_t> table, start;
        world(c.lengths, table, start);
        const Measures m = run(table, start, 1200);
        EXPECT_EQ(m.period, c.period) << c.lengths.size();
        EXPECT_EQ(m.transient, c.period ? 0 : -1);
        // Every cell repeats on its own within the window bound or stays empty: periodic
        // either way, with the world's period or without one.
        EXPECT_EQ(m.cls, RuleClass::Periodic);
    }
}

TEST(ExploreBounds, BirthFromNothingStrobesWithPeriodTwo)
{
    // B0/S: from an empty world every cell is born (no live neighbours), then every cell dies
    // (eight neighbours, no survival): empty and full in turn from generation 0.
    const auto t = table([](unsigned i) { return uint8_t((i >> 8) == 0 && (i & 0xFF) == 0 ? 0x80 : 0); });
    const std::vector<uint8_t> empty(PLANE_SIZE, 0);
    for (int G : {100, 101}) {
        RunSettings s;
        s.generations = G;
        Runner r(s);
        const Measures m = r.run(t.data(), empty.data());
        EXPECT_EQ(m.cls, RuleClass::Periodic) << G;
        EXPECT_EQ(m.period, 2) << G;
        EXPECT_EQ(m.transient, 0) << G;
        EXPECT_EQ(m.diedAt, -1) << G;
        // The final world is generation G's: full when G is odd.
        EXPECT_EQ(m.stateCounts[1], G % 2 ? 64000u : 0u) << G;
        // Every cell flips every generation: all of it activity, none of it steady.
        EXPECT_DOUBLE_EQ(m.activity, 1.0) << G;
        EXPECT_DOUBLE_EQ(m.steadyActivity, 0.0) << G;
        EXPECT_EQ(m.strobePeriod, 2) << G;
    }
}

}  // namespace

namespace {

TEST(ExploreWindow, SharesPeriodsAndSteadyActivityOfKnownSequences)
{
    // Half the cells quiet, 1,920 with period 2, 960 with period 3, and 320 that are 0 but
    // for a pulse late in the window, which no period up to the bound repeats.
    const int W = WINDOW, C = WINDOW_CELLS, pulse = WINDOW - 56;
    ASSERT_GE(pulse - 6, W - LOCAL_PERIOD_MAX);
    ASSERT_EQ(C, 6400);
    std::vector<uint8_t> frames(size_t(W) * C);
    for (int t = 0; t < W; ++t)
        for (int c = 0; c < C; ++c)
            frames[size_t(t) * C + size_t(c)] = uint8_t(c < 3200   ? 5
                                                        : c < 5120 ? t % 2
                                                        : c < 6080 ? 7 + t % 3
                                                                   : t == pulse);
    Measures m;
    windowMeasures(frames.data(), W, m);
    EXPECT_DOUBLE_EQ(m.quietShare, 0.5);
    EXPECT_DOUBLE_EQ(m.oscillatingShare, 2880 / 6400.0);
    EXPECT_DOUBLE_EQ(m.aperiodicShare, 320 / 6400.0);
    // Periods 1, 2 and 3 all divide 6, the smallest such q: the pulse cells alone differ
    // from six generations before, at the pulse and six after it, of the window's last
    // W - LOCAL_PERIOD_MAX generations.
    EXPECT_EQ(m.strobePeriod, 6);
    EXPECT_DOUBLE_EQ(m.steadyActivity, 2.0 * 320 / (6400.0 * (W - LOCAL_PERIOD_MAX)));
    EXPECT_GT(m.compression, 0.0);
    EXPECT_LT(m.compression, 0.1);  // 64 change maps of the same pattern

    // A window without change compresses to nothing; a period of exactly half a short window
    // is found, one more is not.
    std::fill(frames.begin(), frames.end(), 9);
    windowMeasures(frames.data(), W, m);
    EXPECT_DOUBLE_EQ(m.quietShare, 1.0);
    EXPECT_DOUBLE_EQ(m.compression, 0.0);
    EXPECT_EQ(m.strobePeriod, 1);
    for (int w : {6, 7}) {
        // Period 3 over w frames: found when 3 <= w / 2.
        for (int t = 0; t < w; ++t)
            for (int c = 0; c < C; ++c)
                frames[size_t(t) * C + size_t(c)] = uint8_t(t % 3);
        windowMeasures(frames.data(), w, m);
        EXPECT_DOUBLE_EQ(m.oscillatingShare, 1.0) << w;
        for (int t = 0; t < w; ++t)
            for (int c = 0; c < C; ++c)
                frames[size_t(t) * C + size_t(c)] = uint8_t(t % 4);
        windowMeasures(frames.data(), w, m);
        EXPECT_DOUBLE_EQ(m.aperiodicShare, 1.0) << w;  // 4 > w / 2
    }
}

}  // namespace

namespace {

TEST(ExploreSecondLook, AFindThatSettlesLaterTakesTheLongerRunsClass)
{
    // Under Life a diagonal line of 2n cells shrinks by two cells a generation and is gone
    // at generation n; a blinker stays. At 40 generations six such lines are still going (a
    // find); the second look, 200 generations of the same start, sees the blinker's cycle
    // from n.
    const int n = 90;
    std::vector<uint8_t> w(PLANE_SIZE, 0);
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 2 * n; ++i)
            w[cellOffset(5 + 10 * k + i, 5 + i)] = 0x80;
    for (int x = 250; x < 253; ++x)
        w[cellOffset(x, 20)] = 0x80;
    const auto life = nluky(3323);
    ExploreOptions o;
    o.run.generations = 40;
    ASSERT_EQ(secondLookGenerations(o), 160);
    o.verifyGenerations = 200;
    RunSettings s = o.run;
    s.generations = secondLookGenerations(o);
    Runner first(o.run), longer(s);
    ResultRow r;
    r.m = first.run(life.data(), w.data());
    ASSERT_TRUE(r.m.cls == RuleClass::Complex || r.m.cls == RuleClass::Chaotic) << className(r.m.cls);
    const RuleClass before = r.m.cls;
    secondLook(longer, life.data(), w.data(), r);
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.firstClass, before);
    EXPECT_EQ(r.m.cls, RuleClass::Periodic);
    EXPECT_EQ(r.second.cls, RuleClass::Periodic);
    EXPECT_EQ(r.second.period, 2);
    EXPECT_EQ(r.second.transient, n);
    EXPECT_EQ(r.m.period, 0);  // the first run's own figures stay
    EXPECT_TRUE(r.second.stateSeries.empty());
    // The row keeps both runs through the files.
    const std::string line = jsonLine(r);
    for (const char* key : {"\"first_class\":\"", "\"second_class\":\"periodic\"", "\"second_transient\":90",
                            "\"second_period\":2", "\"second_aperiodic_share\":"})
        EXPECT_NE(line.find(key), std::string::npos) << key << " in " << line;
    ResultRow back;
    ASSERT_TRUE(parseJsonLine(line, back));
    EXPECT_EQ(jsonLine(back), line);
    EXPECT_EQ(csvLine(back), csvLine(r));
    // A periodic first run takes no second look; nor does any run without one.
    ResultRow p;
    p.m = longer.run(life.data(), w.data());
    secondLook(longer, life.data(), w.data(), p);
    EXPECT_FALSE(p.verified);
    EXPECT_EQ(jsonLine(p).find("second_"), std::string::npos);
    o.verify = false;
    EXPECT_EQ(secondLookGenerations(o), 0);
}

}  // namespace
