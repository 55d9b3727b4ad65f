// The selection's operations on the world, with hand-worked blocks: clipping at each edge,
// quarter turns and mirrors, a block laid partly outside the world.
#include "world/selection.h"

#include "worldfixture.h"

namespace {

class SelectionTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        std::memset(amap.oldv() + VISIBLE_START, 0, VISIBLE_LEN);
    }
    static uint8_t at(int x, int y) { return stateOf(amap.oldv()[cellOffset(x, y)]); }
    static void put(int x, int y, uint8_t s) { amap.oldv()[cellOffset(x, y)] = byteOf(s); }
};

TEST_F(SelectionTest, ClipsToTheWorldAtEveryEdge)
{
    const struct {
        CellRect in, out;
    } cases[] = {
        {{0, 0, WORLD_W, WORLD_H}, {0, 0, WORLD_W, WORLD_H}},
        {{-5, -5, 10, 10}, {0, 0, 5, 5}},
        {{WORLD_W - 1, WORLD_H - 1, 5, 5}, {WORLD_W - 1, WORLD_H - 1, 1, 1}},
        {{WORLD_W, 0, 5, 5}, {}},  // just beyond the right edge
        {{0, WORLD_H, 5, 5}, {}},  // just below the bottom
        {{-3, 10, 3, 3}, {}},      // ends just before column 0
        {{3, 3, 0, 4}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clipToWorld(c.in), c.out) << c.in.x << "," << c.in.y << " " << c.in.w << "x" << c.in.h;
}

TEST_F(SelectionTest, QuarterTurnsAndMirrors)
{
    // a b c      clockwise:  d a      anticlockwise:  c f
    // d e f                  e b                      b e
    //                        f c                      a d
    const uint8_t block[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            put(50 + i, 60 + j, block[j][i]);
    const CellRect turned = rotateBlock({50, 60, 3, 2}, true);
    EXPECT_EQ(turned, (CellRect{50, 60, 2, 3}));
    const uint8_t cw[3][2] = {{4, 1}, {5, 2}, {6, 3}};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(at(50 + i, 60 + j), cw[j][i]) << i << "," << j;
    EXPECT_EQ(at(52, 60), 0);  // left by the turn
    EXPECT_EQ(rotateBlock(turned, false), (CellRect{50, 60, 3, 2}));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(at(50 + i, 60 + j), block[j][i]);
    flipBlock({50, 60, 3, 2}, true);
    EXPECT_EQ(at(50, 60), 3);
    EXPECT_EQ(at(51, 61), 5);
    EXPECT_EQ(at(52, 61), 4);
    flipBlock({50, 60, 3, 2}, false);
    EXPECT_EQ(at(50, 60), 6);
    EXPECT_EQ(at(52, 61), 1);
}

TEST_F(SelectionTest, ABlockLaidAcrossTheEdgeKeepsTheInsidePart)
{
    const std::vector<uint8_t> states{7, 0, 7, 7};  // 2 x 2, one dead cell
    put(WORLD_W - 1, 0, 9);
    layBlock(states, 2, 2, WORLD_W - 1, -1);
    // Only (1, 1) of the block lands inside, at (WORLD_W, 0): outside too; (0, 1) lands
    // at (WORLD_W - 1, 0).
    EXPECT_EQ(at(WORLD_W - 1, 0), 7);
    EXPECT_EQ(blockStates({WORLD_W - 2, 0, 5, 1}), (std::vector<uint8_t>{0, 7}));
    // A dead cell of the block leaves the world as it is.
    put(10, 10, 9);
    layBlock(states, 2, 2, 9, 10);
    EXPECT_EQ(at(10, 10), 9);
    EXPECT_EQ(at(9, 10), 7);
    // A block shorter than its size says is ignored.
    layBlock(std::vector<uint8_t>{1}, 2, 2, 0, 0);
    EXPECT_EQ(at(0, 0), 0);
}

TEST_F(SelectionTest, ClearAndFill)
{
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            put(x, y, 1);
    clearOutside({10, 20, 3, 4});
    int live = 0;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            live += at(x, y) != 0;
    EXPECT_EQ(live, 12);
    clearInside({11, 21, 1, 1});
    EXPECT_EQ(at(11, 21), 0);
    EXPECT_EQ(at(10, 20), 1);
    fillRandom({0, 0, 100, 100}, 100, 5);
    EXPECT_EQ(at(99, 99), 5);
    EXPECT_EQ(at(100, 99), 0);
    fillRandom({0, 0, 100, 100}, 0, 5);
    EXPECT_EQ(at(0, 0), 0);
    // Half: close to half of 10,000 cells.
    fillRandom({0, 0, 100, 100}, 50, 5);
    int set = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            set += at(x, y) == 5;
    EXPECT_GT(set, 4500);
    EXPECT_LT(set, 5500);
}

}  // namespace
