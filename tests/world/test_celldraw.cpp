// Drawing cells by hand: what a stroke writes (never outside the world or into its border),
// and the undo steps: their order, their limit, and cells the world changed since.
#include "world/celldraw.h"

#include "worldfixture.h"

namespace {

class CellDrawTest : public WorldTest {};

TEST_F(CellDrawTest, StrokesOffTheWorldTouchNeitherTheBorderNorTheOtherPlane)
{
    fillRandomCells(amap.oldv(), 11);
    const Bytes before = planeOf(amap.oldv());
    const Bytes other = planeOf(amap.newvec);
    CellDrawing d;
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
    ASSERT_TRUE(d.undo());
    EXPECT_EQ(planeOf(amap.oldv()), before);
}

TEST_F(CellDrawTest, AStrokeThatChangesNothingIsNoUndoStep)
{
    CellDrawing d;
    d.begin(10, 10, 0);  // the world is all 0
    d.lineTo(20, 15);
    d.end();
    d.begin(-3, 4, 1);  // wholly outside
    d.end();
    EXPECT_EQ(d.undoSteps(), 0u);
    EXPECT_FALSE(d.undo());
}

TEST_F(CellDrawTest, UndoKeepsTheLastStepsAndGoesBackInOrder)
{
    CellDrawing d;
    const size_t strokes = CellDrawing::kUndoSteps + 5;
    for (size_t i = 0; i < strokes; ++i) {
        d.begin(int(i % WORLD_W), 0, uint8_t(i + 1));
        d.end();
    }
    EXPECT_EQ(d.undoSteps(), CellDrawing::kUndoSteps);
    // Undo until nothing is left: the strokes kept come off, the first five stay drawn.
    while (d.undo()) {
    }
    for (size_t i = 0; i < strokes; ++i)
        EXPECT_EQ(CellDrawing::stateAt(int(i), 0), i < 5 ? int(i + 1) : 0) << i;
}

TEST_F(CellDrawTest, StrokesOverEachOtherUndoToTheEarlierState)
{
    CellDrawing d;
    d.begin(0, 0, 5);
    d.lineTo(9, 0);
    d.end();
    d.begin(5, 0, 7);
    d.lineTo(14, 0);
    d.end();
    ASSERT_TRUE(d.undo());
    for (int x = 0; x < 15; ++x)
        EXPECT_EQ(CellDrawing::stateAt(x, 0), x < 10 ? 5 : 0) << x;
    EXPECT_EQ(CellDrawing::stateAt(-1, 0), -1);
    EXPECT_EQ(CellDrawing::stateAt(0, WORLD_H), -1);
}

}  // namespace
