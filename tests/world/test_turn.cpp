/*
 * Checks that one call of turn() makes a generation properly: the count goes up, the two world
 * planes trade places, a bound evaluator or the rule table fills the new plane, and watchers are
 * told. It then holds quietTurns() to the same results as repeated turn() calls. The tests work on
 * shared globals such as generation, amap, arule and the mode switches, so each sets what it needs
 * before stepping. Two counting watchers and a recording evaluator stand in for the dashboard, the
 * soundtrack and a rule library, and leave their findings in file-level variables that are reset
 * before use.
 */
#include <algorithm>
#include <random>

#include "display/screen.h"
#include "engine/kernels.h"
#include "engine/worldmode.h"
#include "platform/generationwatch.h"
#include "rules/rule.h"
#include "world/turn.h"
#include "worldfixture.h"

// Binds a library evaluator the way the loader leaves it (the fields are the rule's own).
struct ruleTestPeer {
    static void bindLibrary(rule& r, rule::evalUpdateProc update)
    {
        // The pointer leads to the rule itself and not to a loaded library, so unbind() has to
        // clear it before anything could treat it as a real handle.
        r.evaluator = &r;  // any non-null handle
        r.evalContext = 99;
        r.evalUpdate = update;
        r.evalTerm = nullptr;
    }
    static void unbind(rule& r)
    {
        r.evaluator = nullptr;
        r.evalUpdate = nullptr;
    }
};

namespace {

int dashCalls = 0;
int trackCalls = 0;

// Counts through a pointer, so that one type serves both watchers and a test can zero the plain
// ints without touching the registered objects.
struct CountingWatcher : GenerationWatcher {
    explicit CountingWatcher(int* c) : calls(c) {}
    void generationChanged() override { ++*calls; }
    int* calls;
};
CountingWatcher dashWatcher{&dashCalls};
CountingWatcher trackWatcher{&trackCalls};

struct UpdateCall {
    uint32_t context = 0;
    uint8_t* oldp = nullptr;
    uint8_t* newp = nullptr;
    int16_t torus = -1, aux = -1;
    int32_t gen = -1;
    int calls = 0;
} update;

extern "C" void recordUpdate(uint32_t context, uint8_t* oldp, uint8_t* newp, uint8_t*, int16_t torus, int16_t aux,
                             int32_t gen)
{
    // The right-hand side is built before the assignment, so update.calls + 1 still reads the
    // previous count. The values must follow the field order of UpdateCall.
    update = {context, oldp, newp, torus, aux, gen, update.calls + 1};
    // Leaves a mark in the new plane; after turn() swaps the planes the test finds it through
    // oldv().
    newp[cellOffset(0, 0)] = 0xA5;
}

}  // namespace

// The base SetUp runs first, then the identity rule is loaded, so that cells change only where a
// test makes them. Watchers are registered by address and outlast a single test, hence TearDown
// clears both events, including the one that only some tests set.
class TurnTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(arule.load(""));  // identity: every cell keeps its byte
        dashCalls = trackCalls = 0;
        setGenerationWatcher(GenerationEvent::CounterChanged, &dashWatcher);
    }
    void TearDown() override
    {
        setGenerationWatcher(GenerationEvent::CounterChanged, nullptr);
        setGenerationWatcher(GenerationEvent::GenerationMade, nullptr);
    }
};

TEST_F(TurnTest, CountsWithoutWrappingSwapsAndTellsTheScreen)
{
    // The count is 64 bits: past 2^31 and 2^32 it goes on; at the very top it stays.
    struct Case {
        int64_t from, to;
    } cases[] = {{0, 1},
                 {41, 42},
                 {2147483647, 2147483648LL},
                 {4294967295LL, 4294967296LL},
                 {INT64_MAX - 1, INT64_MAX},
                 {INT64_MAX, INT64_MAX}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from);
        fillRandomCells(amap.oldv(), 2);
        // The copy starts at the first visible cell, so the comparison below subtracts
        // VISIBLE_START from a plane offset to index it.
        const Bytes world = visibleOf(amap.oldv());
        uint8_t* old0 = amap.oldv();
        uint8_t* new0 = amap.newv();
        generation = k.from;
        // One call is expected in the last case too: the count stays at INT64_MAX, yet the watcher
        // is told and the planes swap.
        dashCalls = 0;
        turn();
        EXPECT_EQ(generation, k.to);
        EXPECT_EQ(dashCalls, 1) << "the count went through setgeneration";
        EXPECT_EQ(amap.oldv(), new0);
        EXPECT_EQ(amap.newv(), old0);
        // The identity rule: the world just written holds the same cells.
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                ASSERT_EQ(amap.oldv()[cellOffset(x, y)], world[cellOffset(x, y) - VISIBLE_START]);
    }
}

TEST_F(TurnTest, BoundEvaluatorComputesTheGenerationAheadOfTheWorldType)
{
    ruleTestPeer::bindLibrary(arule, recordUpdate);
    owncode = True;
    oned = True;
    // With oned set this value is expected back as aux. 300 does not fit in a byte, so narrowing
    // to 8 bits would show up as 44.
    stotmask = 300;
    amap.settorus(False);
    generation = 6;
    uint8_t* old0 = amap.oldv();
    uint8_t* new0 = amap.newv();
    update = {};
    turn();
    ruleTestPeer::unbind(arule);
    EXPECT_EQ(update.calls, 1);
    EXPECT_EQ(update.context, 99u);
    EXPECT_EQ(update.oldp, old0);
    EXPECT_EQ(update.newp, new0);
    EXPECT_EQ(update.torus, 0);
    EXPECT_EQ(update.aux, 300);
    EXPECT_EQ(update.gen, 6);
    EXPECT_EQ(amap.oldv()[cellOffset(0, 0)], 0xA5);
    EXPECT_EQ(amap.oldv()[cellOffset(1, 0)], 0) << "no built-in kernel ran";
}

// The plug-in interface holds 32 bits: the count modulo 2^31, parity kept, never negative.
TEST_F(TurnTest, EvaluatorIsGivenTheCountModulo2To31)
{
    ruleTestPeer::bindLibrary(arule, recordUpdate);
    owncode = True;
    struct Case {
        int64_t count;
        // For example 2^31 + 7 leaves 7, and 5 * 2^32 + 3 leaves 3, as 5 * 2^32 is a multiple of
        // 2^31. Since 2^31 is even, odd counts stay odd.
        int32_t given;
    } cases[] = {{2147483647, 2147483647}, {2147483648LL, 0}, {2147483648LL + 7, 7}, {(int64_t(5) << 32) + 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        generation = c.count;
        update = {};
        turn();
        EXPECT_EQ(update.gen, c.given);
        EXPECT_EQ(generation, c.count + 1);
    }
    ruleTestPeer::unbind(arule);
    owncode = False;
}

TEST_F(TurnTest, RandomPlanesComeFromTheStepsOwnTable)
{
    plrandmask = 0x01;  // plane 0 fresh at random every generation
    int set = 0;
    turn();
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            const uint8_t b = amap.oldv()[cellOffset(x, y)];
            // Plane 0 is bit 0 in plrandmask but bit 7 in a stored cell, so the only bytes
            // accepted are 0 and 0x80.
            ASSERT_EQ(b & 0x7F, 0);
            set += b != 0;
        }
    // For 64000 fair coin tosses the standard deviation of the share is about 0.002, so the
    // tolerance of 0.01 is some five deviations wide.
    EXPECT_NEAR(set / 64000.0, 0.5, 0.01);
}

TEST_F(TurnTest, SoundtrackChoiceOnlyWhileOneIsSet)
{
    turn();
    EXPECT_EQ(trackCalls, 0);
    setGenerationWatcher(GenerationEvent::GenerationMade, &trackWatcher);
    turn();
    turn();
    EXPECT_EQ(trackCalls, 2);
}

// Runs nobody looks into: as many turn() calls would leave both planes and the counter, on
// both grids; and no run at once whenever something watches or feeds the generations.
TEST_F(TurnTest, QuietRunsLeaveWhatTurnsLeave)
{
    // SetUp registered the dashboard watcher, and with it in place quietTurns() would refuse to
    // run.
    setGenerationWatcher(GenerationEvent::CounterChanged, nullptr);
    uint8_t* t = arule.ltab();
    for (unsigned i = 0; i < 65536; ++i) {
        const int n = __builtin_popcount(i & 0xFF);
        // Conway's Life: bits 0 to 7 of the index are the neighbours, bit 15 the cell itself.
        // Index 0x8003 has two neighbours and a live cell and gives 0x80; 0x0003 has the same two
        // around a dead cell and gives 0.
        t[i] = (n == 3 || ((i >> 15) && n == 2)) ? 0x80 : 0;
    }
    tableChanged();
    for (Boolean torus : {True, False}) {
        SCOPED_TRACE(torus ? "torus" : "open");
        amap.settorus(torus);
        // Odd and even lengths are both needed: 3 and 101 swaps leave the planes exchanged, 4
        // leaves them in place.
        for (long n : {3L, 4L, 101L}) {
            std::mt19937 g{uint32_t(n)};
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x)
                    amap.oldv()[cellOffset(x, y)] = g() % 3 == 0 ? 0x80 : 0;
            generation = 7;
            // Both planes are saved, since the one left behind by the last step is compared as
            // well.
            const Bytes start(amap.oldv(), amap.oldv() + PLANE_SIZE), other(amap.newv(), amap.newv() + PLANE_SIZE);
            uint8_t* a = amap.oldv();
            for (long k = 0; k < n; ++k)
                turn();
            const Bytes wantOld(amap.oldv(), amap.oldv() + PLANE_SIZE), wantNew(amap.newv(), amap.newv() + PLANE_SIZE);
            const bool wantSwapped = amap.oldv() != a;
            // Back to the start, planes in their places.
            if (amap.oldv() != a)
                amap.swap();
            std::copy(start.begin(), start.end(), amap.oldv());
            std::copy(other.begin(), other.end(), amap.newv());
            generation = 7;
            ASSERT_EQ(quietTurns(n), n);
            EXPECT_EQ(generation, 7 + n);
            EXPECT_EQ(amap.oldv() != a, wantSwapped);
            EXPECT_TRUE(Bytes(amap.oldv(), amap.oldv() + PLANE_SIZE) == wantOld);
            EXPECT_TRUE(Bytes(amap.newv(), amap.newv() + PLANE_SIZE) == wantNew);
        }
    }
    amap.settorus(True);

    // Each of these watches or feeds every generation.
    struct Watcher {
        const char* name;
        void (*on)();
        void (*off)();
    } watchers[] = {
        {"plane-1 input", [] { plane1 = 8; }, [] { plane1 = 0; }},
        {"fresh random planes", [] { plrandmask = 4; }, [] { plrandmask = 0; }},
        {"sum of neighbours", [] { margn = True; }, [] { margn = False; }},
        {"one-dimensional", [] { oned = True; }, [] { oned = False; }},
        {"user evaluator", [] { owncode = True; }, [] { owncode = False; }},
        {"soundtrack", [] { setGenerationWatcher(GenerationEvent::GenerationMade, &trackWatcher); },
         [] { setGenerationWatcher(GenerationEvent::GenerationMade, nullptr); }},
        {"dashboard", [] { setGenerationWatcher(GenerationEvent::CounterChanged, &dashWatcher); },
         [] { setGenerationWatcher(GenerationEvent::CounterChanged, nullptr); }},
        {"histogram", [] { amap.sethisto(True); }, [] { amap.sethisto(False); }},
        {"population log", [] { ascreen.setpopfreq(10); }, [] { ascreen.setpopfreq(0); }},
        {"movie", [] { ascreen.tableh = 1; }, [] { ascreen.tableh = -1; }},
    };
    for (const Watcher& w : watchers) {
        SCOPED_TRACE(w.name);
        w.on();
        // Set anew for each entry, because the run of 3 that ends a round moves the count to 10.
        generation = 7;
        EXPECT_EQ(quietTurns(100), 0);
        EXPECT_EQ(generation, 7);
        w.off();
        EXPECT_EQ(quietTurns(3), 3) << "off again";
    }
    generation = 2147483645;  // past 2^31 on the way: a 64-bit count goes on
    EXPECT_EQ(quietTurns(5), 5);
    EXPECT_EQ(generation, 2147483650LL);
    generation = INT64_MAX - 4;  // the top is turn()'s to handle
    // Five steps from INT64_MAX - 4 would pass the top, so the whole run is refused and the count
    // stays put; the run of 4 below therefore starts from the same value and ends exactly at
    // INT64_MAX.
    EXPECT_EQ(quietTurns(5), 0);
    EXPECT_EQ(quietTurns(4), 4);
    EXPECT_EQ(generation, INT64_MAX);
    EXPECT_EQ(quietTurns(1), 0) << "too short a run";
}
