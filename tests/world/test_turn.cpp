#include "display/screen.h"
#include "rules/rule.h"
#include "world/turn.h"
#include "worldfixture.h"

// Binds a library evaluator the way the loader leaves it (the fields are the rule's own).
struct ruleTestPeer {
    static void bindLibrary(rule& r, rule::evalUpdateProc update)
    {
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

struct UpdateCall {
    uint32_t context = 0;
    uint8_t* oldp = nullptr;
    uint8_t* newp = nullptr;
    int16_t torus = -1, aux = -1;
    int32_t gen = -1;
    int calls = 0;
} update;

extern "C" void recordUpdate(uint32_t context, uint8_t* oldp, uint8_t* newp, uint8_t*, int16_t torus,
                             int16_t aux, int32_t gen)
{
    update = {context, oldp, newp, torus, aux, gen, update.calls + 1};
    newp[cellOffset(0, 0)] = 0xA5;
}

}  // namespace

class TurnTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(arule.load(""));  // identity: every cell keeps its byte
        dashCalls = trackCalls = 0;
        dashSetGen = [] { ++dashCalls; };
    }
    void TearDown() override
    {
        dashSetGen = nullptr;
        turnTrackChoice = nullptr;
    }
};

TEST_F(TurnTest, CountsWrapsSwapsAndTellsTheScreen)
{
    struct Case {
        int32_t from, to;
    } cases[] = {{0, 1}, {41, 42}, {-1, 0}, {INT32_MAX, INT32_MIN}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from);
        fillRandomCells(amap.oldv(), 2);
        const Bytes world = visibleOf(amap.oldv());
        uint8_t* old0 = amap.oldv();
        uint8_t* new0 = amap.newv();
        generation = k.from;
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

TEST_F(TurnTest, RandomPlanesComeFromTheStepsOwnTable)
{
    plrandmask = 0x01;  // plane 0 fresh at random every generation
    int set = 0;
    turn();
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            const uint8_t b = amap.oldv()[cellOffset(x, y)];
            ASSERT_EQ(b & 0x7F, 0);
            set += b != 0;
        }
    EXPECT_NEAR(set / 64000.0, 0.5, 0.01);
}

TEST_F(TurnTest, SoundtrackChoiceOnlyWhileOneIsSet)
{
    turn();
    EXPECT_EQ(trackCalls, 0);
    turnTrackChoice = [] { ++trackCalls; };
    turn();
    turn();
    EXPECT_EQ(trackCalls, 2);
}
