// The rule object's start state, its seed request, and the algorithmic rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/plane.h"
#include "engine/randtab.h"
#include "engine/worldmode.h"
#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "rulefixture.h"
#include "tests/fileopcodes.h"

namespace {

// Index of a cell byte with its first k neighbour bits set.
size_t idx(uint8_t cell, int k) { return size_t(cell) << 8 | ((1u << k) - 1); }

TEST(RuleObject, FreshObject)
{
    rule r;
    EXPECT_STREQ(r.name(), "Identity");
    EXPECT_EQ(int(r.world()), -1);
    EXPECT_EQ(r.rand(), -1);
    EXPECT_EQ(r.auxp(), -1);
    EXPECT_EQ(r.rpat(), nullptr);
    EXPECT_EQ(r.rpal(), nullptr);
    EXPECT_EQ(r.rocode(), nullptr);
    EXPECT_EQ(r.repat(), 0);
    EXPECT_EQ(r.repal(), 0);
    EXPECT_EQ(r.reocode(), 0);
    EXPECT_EQ(r.getrandth(), 68);
    EXPECT_FALSE(r.hasown());
    for (auto [i, v] : std::map<size_t, int>{{0, 0}, {255, 0}, {256, 1}, {511, 1}, {65535, 255}})
        EXPECT_EQ(r.ltab()[i], v) << i;
    int16_t a, b, c;
    r.htext(a, b);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    r.rseed(a, b, c);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 255);
}

TEST(RuleObject, SeedRequestIsResetByAnAlgorithmicLoad)
{
    rule r;
    r.setrseed(2, 3, 100);
    int16_t a, b, c;
    r.rseed(a, b, c);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 100);
    ASSERT_TRUE(r.load("t(976)"));
    r.rseed(a, b, c);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 255);
}

TEST(RuleObject, BitCount)
{
    for (int v = 0; v < 256; ++v) {
        int n = 0;
        for (int k = 0; k < 8; ++k)
            n += v >> k & 1;
        EXPECT_EQ(bitcount[v], n) << v;
    }
}

struct NameCase {
    const char* name;
    bool ok;
    const char* built;
};

TEST(AlgorithmicRule, Names)
{
    const NameCase cases[] = {
        {"t(976)", true, "Tot-976"},
        {"th(976)", true, "Tot-H-976"},
        {"Th(976)", true, "Tot-H-976"},
        {"T(976)H", true, "Tot-H-976"},
        {"t(0)", true, "Tot-0"},
        {"t(0x3D0)", true, "Tot-976"},
        {"t(01720)", true, "Tot-976"},
        {"n(12232)", true, "NLUKY-1-2-2-3-2"},
        {"N(32232)", true, "NLUKY-3-2-2-3-2"},
        {"n(1282232)", true, "NLUKY-0-2-2-3-2"},
        {"r(150)", true, "Random-100"},
        {"R(7)", true, "Random-7"},
        {"r(-5)", false, nullptr},
        {"x(5)", false, nullptr},
        {"t(-1)", false, nullptr},
        {"t(abc)", false, nullptr},
        {"t()", false, nullptr},
        {"t(40000)", false, nullptr},
        {"n(99999999999)", false, nullptr},
        {"r(70000)", false, nullptr},
        {")(", false, nullptr},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMessageSink sink;
        CountingShellHooks hooks;
        setShellHooks(&hooks);
        rule r;
        ASSERT_TRUE(r.load("n(3323)"));
        generation = 41;
        EXPECT_EQ(r.load(c.name), c.ok ? True : False);
        if (c.ok) {
            EXPECT_STREQ(r.name(), c.built);
            EXPECT_EQ(generation, 0);
            EXPECT_EQ(hooks.slapdashCalls, 2);
        } else {
            EXPECT_STREQ(r.name(), "NLUKY-0-3-3-2-3");
            EXPECT_EQ(generation, 41);
            EXPECT_EQ(hooks.slapdashCalls, 1);
        }
        EXPECT_TRUE(sink.entries.empty());
        setShellHooks(nullptr);
    }
    resetWorldMode();
}

struct CellCase {
    const char* rule;
    uint8_t cell;
    int neighbours;
    uint8_t next;
};

TEST(AlgorithmicRule, Cells)
{
    const CellCase cases[] = {
        {"th(976)", 0x80, 3, 0x81},
        {"th(976)", 0x00, 3, 0x00},
        {"th(976)", 0x00, 4, 0x80},
        {"th(976)", 0x80, 2, 0x01},
        {"t(976)", 0x80, 3, 0x80},
        {"t(976)", 0x80, 2, 0x00},
        {"t(1023)", 0x80, 8, 0x80},
        {"t(512)", 0x80, 8, 0x80},
        {"t(1024)", 0x80, 8, 0x00},
        {"n(12232)", 0x00, 2, 0x80},
        {"n(12232)", 0x00, 3, 0x00},
        {"n(12232)", 0x00, 1, 0x00},
        {"n(12232)", 0x01, 2, 0x00},
        {"n(12232)", 0x01, 0, 0x00},
        // A dying cell passes 0x01, 0x02, 0x03 and then empties.
        {"n(32232)", 0x80, 0, 0x01},
        {"n(32232)", 0x01, 5, 0x02},
        {"n(32232)", 0x02, 0, 0x03},
        {"n(32232)", 0x03, 2, 0x00},
        // Odd states climb by two as well: state 3 (0x81) -> 5 (0x82).
        {"n(32232)", 0x81, 0, 0x82},
        {"n(1282232)", 0x80, 0, 0x00},
        {"n(1282232)", 0x01, 0, 0x00},
        {"n(12235)", 0x80, 4, 0x80},
        {"n(12235)", 0x80, 6, 0x01},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rule << " cell " << int(c.cell) << " with " << c.neighbours);
        rule r;
        ASSERT_TRUE(r.load(c.rule));
        EXPECT_EQ(r.ltab()[idx(c.cell, c.neighbours)], c.next);
    }
    // An alive cell of n(12232) never survives, whatever its neighbours.
    rule r;
    ASSERT_TRUE(r.load("n(12232)"));
    for (int low = 0; low < 256; ++low)
        EXPECT_EQ(r.ltab()[0x8000 | low], 0x01) << low;
}

TEST(AlgorithmicRule, N3323IsLife)
{
    rule r;
    ASSERT_TRUE(r.load("n(3323)"));
    for (unsigned i = 0; i < 65536; ++i) {
        unsigned cell = i >> 8;
        int live = 0;
        for (unsigned low = i & 0xFF; low; low >>= 1)
            live += low & 1;
        uint8_t want = 0;
        if (cell == 0x80 && (live == 2 || live == 3))
            want = 0x80;
        if (cell == 0x00 && live == 3)
            want = 0x80;
        // With N = 0 no other cell byte has a successor but the empty one.
        ASSERT_EQ(r.ltab()[i], want) << "index " << i;
    }
}

TEST(AlgorithmicRule, RandomRule)
{
    rule r;
    kineta::srandom(12345);
    ASSERT_TRUE(r.load("r(50)"));
    EXPECT_STREQ(r.name(), "Random-50");
    EXPECT_EQ(r.getrandth(), 50);
    const uint8_t* t = r.ltab();
    EXPECT_EQ(t[0], 0);
    // Each entry is a plane byte of one of the 16 states, and depends only on the cell's
    // state (mod 16) and its neighbour count.
    std::map<int, uint8_t> bySC;
    int zeros = 0;
    for (unsigned i = 1; i < 65536; ++i) {
        uint8_t v = t[i];
        ASSERT_TRUE(v <= 0x07 || (v >= 0x80 && v <= 0x87)) << i;
        zeros += v == 0;
        int key = (stateOf(uint8_t(i >> 8)) % 16) * 9 + bitcount[i & 0xFF];
        auto [it, fresh] = bySC.emplace(key, v);
        ASSERT_EQ(it->second, v) << "index " << i;
    }
    EXPECT_EQ(bySC.size(), 144u);
    // About half of the buffer falls under the sparseness cut.
    EXPECT_GT(zeros, 65536 / 4);
    EXPECT_LT(zeros, 65536 * 3 / 4);

    // Same seed, same rule.
    Bytes first = tableOf(r);
    kineta::srandom(12345);
    ASSERT_TRUE(r.load("r(50)"));
    EXPECT_EQ(tableOf(r), first);

    // Full sparseness keeps only the bytes at the very top (255 -> state 15).
    ASSERT_TRUE(r.load("r(100)"));
    for (unsigned i = 0; i < 65536; ++i)
        ASSERT_TRUE(t[i] == 0 || t[i] == 0x87) << i;
}

// The random source written out from its definition (the additive feedback generator of
// degree 31 and separation 3, seeded by the linear congruence and 310 discarded values), and
// the random rule built from it, so that the whole table is known for a seed.
class ReferenceRandom {
public:
    explicit ReferenceRandom(uint32_t seed)
    {
        state[0] = seed;
        for (int i = 1; i < 31; ++i)
            state[i] = 1103515245u * state[i - 1] + 12345u;
        for (int i = 0; i < 310; ++i)
            next();
    }
    uint32_t next()
    {
        state[front] += state[rear];
        const uint32_t r = state[front] >> 1 & 0x7FFFFFFFu;
        if (++front == 31) {
            front = 0;
            ++rear;
        } else if (++rear == 31) {
            rear = 0;
        }
        return r;
    }
    // n bytes as a full-byte table fill takes them: three per value, then one per value.
    Bytes fill(size_t n)
    {
        Bytes b;
        for (size_t g = 0; g < n / 3; ++g) {
            const uint32_t r = next();
            b.insert(b.end(), {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)});
        }
        for (size_t i = 0; i < n % 3; ++i)
            b.push_back(uint8_t(next()));
        return b;
    }

private:
    uint32_t state[31];
    int front = 3, rear = 0;
};

// The 144 drawn bytes of a random rule (16 states x 9 counts) for a seed.
Bytes randomRuleDraw(uint32_t seed) { return ReferenceRandom(seed).fill(144); }

// The whole table of r(sparseness) after the seed. Cells beyond the 16 states (planes 4 to
// 7 set) take the entry of their state modulo 16.
Bytes randomRuleTable(uint32_t seed, int sparseness)
{
    const Bytes draw = randomRuleDraw(seed);
    const int cut = sparseness * 255 / 100;
    Bytes t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const int v = int(i >> 8);
        const int state = (v << 1 | v >> 7) & 0xFF;  // plane 0 is the byte's top bit
        int live = 0;
        for (unsigned b = i & 0xFF; b; b >>= 1)
            live += int(b & 1);
        const int x = draw[size_t(9 * (state % 16) + live)];
        t[i] = x < cut ? 0 : uint8_t((x % 16) / 2 + 128 * (x % 2));
    }
    t[0] = 0;
    return t;
}

TEST(AlgorithmicRule, TheRandomSourceFollowsItsDefinition)
{
    ReferenceRandom r(1);
    EXPECT_EQ(r.next(), 2078917053u);
    EXPECT_EQ(r.next(), 143302914u);
    EXPECT_EQ(r.next(), 1027100827u);
    EXPECT_EQ(ReferenceRandom(1).fill(7), (Bytes{0xBD, 0xC1, 0xE9, 0x02, 0xA1, 0x8A, 0x9B}));
    for (uint32_t seed : {1u, 12345u, 0xFFFFFFFFu}) {
        ReferenceRandom ref(seed);
        kineta::srandom(seed);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(kineta::random(), ref.next()) << "seed " << seed << " value " << i;
    }
}

TEST(AlgorithmicRule, RandomRuleTableForAFixedSeed)
{
    // Seeds whose draw holds the bytes just under, at and just over the sparseness cut,
    // so that a cut moved by one, or taken as <=, changes the table.
    struct Case {
        uint32_t seed;
        int sparseness;
        bool throughRandomise;  // Random Rule on a fresh rule object: sparseness 68
    } cases[] = {{24, 50, false}, {29, 68, true}, {24, 0, false}, {24, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", sparseness " + std::to_string(c.sparseness));
        if (c.sparseness > 0 && c.sparseness < 100) {
            const Bytes draw = randomRuleDraw(c.seed);
            const int cut = c.sparseness * 255 / 100;
            for (int x : {cut - 1, cut, cut + 1})
                ASSERT_NE(std::find(draw.begin(), draw.end(), uint8_t(x)), draw.end()) << "no byte " << x;
        }
        rule r;
        kineta::srandom(c.seed);
        if (c.throughRandomise) {
            r.randomise();
        } else {
            ASSERT_TRUE(r.load(("r(" + std::to_string(c.sparseness) + ")").c_str()));
        }
        EXPECT_EQ(r.name(), "Random-" + std::to_string(c.sparseness));
        const Bytes want = randomRuleTable(c.seed, c.sparseness);
        const Bytes got = tableOf(r);
        ASSERT_EQ(got.size(), want.size());
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i] && !wrong++)
                first = i;
        EXPECT_EQ(wrong, 0u) << "first at index " << first << ": " << int(got[first]) << ", want " << int(want[first]);
    }
}

TEST(AlgorithmicRule, RandomiseKeepsRequestsAndGeneration)
{
    ScratchDir dir;
    // A plain identity file that asks for world 10.
    Bytes file;
    for (int p = 0; p < 256; ++p)
        file.insert(file.end(), {op::RUN, 255, uint8_t(p)});
    file.insert(file.end(), {op::HTEXT, 1, 2, op::END, 10});
    writeBytes(dir.file("w.jc"), file);

    rule r;
    ASSERT_TRUE(r.load("r(30)"));
    ASSERT_TRUE(r.load(dir.file("w.jc").c_str()));
    generation = 9;
    Bytes before = tableOf(r);
    r.randomise();
    EXPECT_STREQ(r.name(), "Random-30");
    EXPECT_NE(tableOf(r), before);
    EXPECT_EQ(int(r.world()), 10);
    int16_t b, n;
    r.htext(b, n);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(generation, 9);
    resetWorldMode();
}

}  // namespace
