// Drawing cells by hand and the world's history: what a stroke writes (never outside the
// world or into its border), and the undo and redo steps: their order, their memory limit,
// whole-world steps beside strokes, and cells the world changed since.
#include "world/celldraw.h"

#include "display/screen.h"
#include "engine/worldmode.h"
#include "world/history.h"

#include "worldfixture.h"

namespace {

class CellDrawTest : public WorldTest {};

TEST_F(CellDrawTest, StrokesOffTheWorldTouchNeitherTheBorderNorTheOtherPlane)
{
    fillRandomCells(amap.oldv(), 11);
    const Bytes before = planeOf(amap.oldv());
    const Bytes other = planeOf(amap.newvec);
    CellDrawing d;
    WorldHistory h;
    d.setHistory(&h);
    // From beyond the top left corner to beyond the bottom right: only the diagonal's
    // cells inside the world change.
    d.begin(-5, -5, 0x33);
    d.lineTo(330, 210);
    d.end();
    const Bytes after = planeOf(amap.oldv());
    int changed = 0;
    for (size_t i = 0; i < PLANE_SIZE; ++i)
        if (after[i] != before[i]) {
            ++changed;
            const int y = int(i / PLANE_ROW) - 1, x = int(i % PLANE_ROW) - 1;
            ASSERT_TRUE(x >= 0 && x < WORLD_W && y >= 0 && y < WORLD_H) << "byte " << i;
            EXPECT_EQ(after[i], byteOf(0x33));
        }
    EXPECT_GT(changed, 150);
    EXPECT_EQ(planeOf(amap.newvec), other);
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(planeOf(amap.oldv()), before);
    ASSERT_TRUE(h.redo());
    EXPECT_EQ(planeOf(amap.oldv()), after);
}

TEST_F(CellDrawTest, AStrokeThatChangesNothingIsNoUndoStep)
{
    CellDrawing d;
    WorldHistory h;
    d.setHistory(&h);
    d.begin(10, 10, 0);  // the world is all 0
    d.lineTo(20, 15);
    d.end();
    d.begin(-3, 4, 1);  // wholly outside
    d.end();
    EXPECT_EQ(h.steps(), 0u);
    EXPECT_FALSE(h.undo());
    EXPECT_FALSE(h.redo());
}

TEST_F(CellDrawTest, TheMemoryLimitKeepsTheNewestSteps)
{
    // A limit of exactly three one-cell strokes: the fourth pushes the first out.
    WorldHistory probe;
    probe.recordStroke({{uint32_t(cellOffset(0, 0)), 0}}, 1);
    const size_t one = probe.bytes();
    ASSERT_GT(one, 0u);
    for (const size_t limit : {3 * one, 3 * one + one - 1}) {
        std::memset(amap.oldv() + VISIBLE_START, 0, VISIBLE_LEN);
        CellDrawing d;
        WorldHistory h;
        h.setLimit(limit);
        d.setHistory(&h);
        for (int i = 0; i < 4; ++i) {
            d.begin(i, 0, uint8_t(i + 1));
            d.end();
        }
        EXPECT_LE(h.bytes(), limit);
        EXPECT_EQ(h.steps(), 3u);
        while (h.undo()) {
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(CellDrawing::stateAt(i, 0), i == 0 ? 1 : 0) << i;
    }
    // No memory at all: nothing is kept, and the stroke still draws.
    CellDrawing d;
    WorldHistory none;
    none.setLimit(0);
    d.setHistory(&none);
    d.begin(7, 7, 9);
    d.end();
    EXPECT_EQ(CellDrawing::stateAt(7, 7), 9);
    EXPECT_FALSE(none.canUndo());
}

TEST_F(CellDrawTest, WholeWorldStepsAndStrokesUndoAndRedoInOrder)
{
    std::memset(amap.oldv() + VISIBLE_START, 0, VISIBLE_LEN);
    generation = 17;
    CellDrawing d;
    WorldHistory h;
    d.setHistory(&h);
    d.begin(3, 3, 2);
    d.end();
    h.record("Random Map");
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] = byteOf(uint8_t(x ^ y));
    generation = 0;
    EXPECT_EQ(h.undoName(), "Random Map");
    ASSERT_TRUE(h.undo());
    // Back to the drawn world at generation 17: one cell of state 2, the rest 0.
    EXPECT_EQ(generation, 17);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            ASSERT_EQ(CellDrawing::stateAt(x, y), x == 3 && y == 3 ? 2 : 0) << x << "," << y;
    EXPECT_EQ(h.redoName(), "Random Map");
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(CellDrawing::stateAt(3, 3), 0);
    EXPECT_FALSE(h.canUndo());
    ASSERT_TRUE(h.redo());
    EXPECT_EQ(CellDrawing::stateAt(3, 3), 2);
    ASSERT_TRUE(h.redo());
    EXPECT_EQ(generation, 0);
    EXPECT_EQ(CellDrawing::stateAt(5, 6), 5 ^ 6);
    EXPECT_FALSE(h.canRedo());
    // A new change forgets what could be redone.
    ASSERT_TRUE(h.undo());
    d.begin(0, 0, 4);
    d.end();
    EXPECT_FALSE(h.canRedo());
    EXPECT_TRUE(h.lastIsStroke());
}

TEST_F(CellDrawTest, StrokesOverEachOtherUndoToTheEarlierState)
{
    CellDrawing d;
    WorldHistory h;
    d.setHistory(&h);
    d.begin(0, 0, 5);
    d.lineTo(9, 0);
    d.end();
    d.begin(5, 0, 7);
    d.lineTo(14, 0);
    d.end();
    ASSERT_TRUE(h.undo());
    for (int x = 0; x < 15; ++x)
        EXPECT_EQ(CellDrawing::stateAt(x, 0), x < 10 ? 5 : 0) << x;
    EXPECT_EQ(CellDrawing::stateAt(-1, 0), -1);
    EXPECT_EQ(CellDrawing::stateAt(0, WORLD_H), -1);
}

}  // namespace
