// The spinquad plug-in, called through the dynamic-library seam as the program calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/plane.h"
#include "evaltest.h"
#include "lowmemory.h"
#include "platform/dynlib.h"
#include "plugins/kineta_evaluator.h"

namespace {

// Calls the plug-in's entry points through pointers looked up afresh for each test, so the library
// has to stay open until the test body is done with them. A test gets a context from init, passes
// it to update or config, and gives it back with term. Results are judged by comparing the new
// plane with the old one at chosen offsets, or by reading the counters straight out of the
// context's memory.
struct Spinquad : ::testing::Test {
    void SetUp() override
    {
        lib = openLibrary(SPINQUAD_PATH);
        ASSERT_NE(lib, nullptr) << lastLibraryErrorText();
        init = reinterpret_cast<kinetaEvalInitFn*>(librarySymbol(lib, "evalInit"));
        config = reinterpret_cast<kinetaEvalConfigFn*>(librarySymbol(lib, "evalConfig"));
        update = reinterpret_cast<kinetaEvalUpdateFn*>(librarySymbol(lib, "evalUpdate"));
        term = reinterpret_cast<kinetaEvalTermFn*>(librarySymbol(lib, "evalTerm"));
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null pointer.
        ASSERT_TRUE(init && config && update && term);
    }
    void TearDown() override { closeLibrary(lib); }

    LibraryHandle lib = nullptr;
    kinetaEvalInitFn* init = nullptr;
    kinetaEvalConfigFn* config = nullptr;
    kinetaEvalUpdateFn* update = nullptr;
    kinetaEvalTermFn* term = nullptr;
};

TEST_F(Spinquad, ExportsTheEntryPointsInUpperCaseAndTheExitProcedure)
{
    for (const char* name : {"EVALINIT", "EVALCONFIG", "EVALUPDATE", "EVALTERM", "WEP"})
        EXPECT_NE(librarySymbol(lib, name), nullptr) << name;
    auto* wep = reinterpret_cast<int (*)(int)>(librarySymbol(lib, "WEP"));
    EXPECT_EQ(wep(0), 1);
}

TEST_F(Spinquad, QuartersTurnClockwise)
{
    // The sizes include the border: 320 + 2 columns and 200 + 2 rows.
    const uint32_t context = init(nullptr, 322, 202, 65536);
    ASSERT_NE(context, 0u);
    Block oldp, newp;
    fillRandom(oldp.data(), 65536, 31);
    update(context, oldp.data(), newp.data(), nullptr, 1, 0, 0);
    struct Move {
        int fromX, fromY, toX, toY;
    };
    // The first four moves go once round the block at the origin. The last two lie in the block
    // that starts at (280, 160) and ends in the world's corner: (319, 199) is in its bottom-right
    // quarter, so it moves 20 to the left, to 299.
    const Move moves[] = {{0, 0, 20, 0},    {20, 0, 20, 20},      {20, 20, 0, 20},     {0, 20, 0, 0},
                          {39, 39, 19, 39}, {280, 160, 300, 160}, {319, 199, 299, 199}};
    for (const Move& m : moves)
        EXPECT_EQ(newp[cellOffset(m.toX, m.toY)], oldp[cellOffset(m.fromX, m.fromY)]) << m.fromX << "," << m.fromY;
    term(context);
}

TEST_F(Spinquad, FourTurnsRestoreTheWorldAndTheBorderIsNeverWritten)
{
    const uint32_t context = init(nullptr, 322, 202, 65536);
    Block a, b, start;
    fillRandom(a.data(), 65536, 32);
    fillRandom(b.data(), 65536, 33);
    std::memcpy(start.data(), a.data(), 65536);
    uint8_t *oldp = a.data(), *newp = b.data();
    for (int turn = 0; turn < 4; ++turn) {
        // The target plane has its own random border, or what an earlier turn left there, so it is
        // copied before each update to show a border byte that gets written.
        Block before;
        std::memcpy(before.data(), newp, 65536);
        update(context, oldp, newp, nullptr, 1, 0, turn);
        for (int r = 0; r < PLANE_ROWS; ++r) {
            for (int c = 0; c < PLANE_ROW; ++c) {
                if (r == 0 || r == PLANE_ROWS - 1 || c == 0 || c == PLANE_ROW - 1) {
                    ASSERT_EQ(newp[PLANE_ROW * r + c], before[PLANE_ROW * r + c]) << r << "," << c;
                }
            }
        }
        if (turn < 3) {
            EXPECT_NE(std::memcmp(newp + VISIBLE_START, start.data() + VISIBLE_START, VISIBLE_LEN), 0);
        }
        // The plane just written is the next turn's input. After the fourth swap oldp is the first
        // buffer again, now holding the fourth result.
        std::swap(oldp, newp);
    }
    for (int y = 0; y < WORLD_H; ++y)
        ASSERT_EQ(std::memcmp(oldp + cellOffset(0, y), start.data() + cellOffset(0, y), WORLD_W), 0) << y;
    term(context);
}

TEST_F(Spinquad, ContextCountsUpdatesAndConfigurations)
{
    const uint32_t first = init(nullptr, 322, 202, 65536);
    // A second context stays open beside the first, so that counters shared between contexts would
    // show up in it.
    const uint32_t second = init(nullptr, 322, 202, 65536);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    Block oldp, newp;
    for (int i = 0; i < 3; ++i)
        update(first, oldp.data(), newp.data(), nullptr, 0, 0, i);
    config(first, nullptr);
    config(first, nullptr);
    // The context is the 32-bit address of its own memory, widened here to a pointer. Word 0
    // counts updates and word 1 configurations; bytes 8 to 255 must stay zero.
    const auto* words = reinterpret_cast<const int32_t*>(uintptr_t(first));
    EXPECT_EQ(words[0], 3);
    EXPECT_EQ(words[1], 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(uintptr_t(first));
    for (int i = 8; i < 256; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    const auto* other = reinterpret_cast<const int32_t*>(uintptr_t(second));
    EXPECT_EQ(other[0], 0);
    EXPECT_EQ(other[1], 0);
    term(first);
    term(second);
}

TEST_F(Spinquad, WithoutAContextTheBlocksStillTurn)
{
    Block oldp, newp;
    fillRandom(oldp.data(), 65536, 34);
    update(0, oldp.data(), newp.data(), nullptr, 0, 0, 0);
    EXPECT_EQ(newp[cellOffset(20, 0)], oldp[cellOffset(0, 0)]);
    config(0, nullptr);
    term(0);
}

// Without memory for the context the plug-in says so (standard error outside a Qt
// program) and returns 0.
TEST_F(Spinquad, ContextThatCannotBeObtainedIsReported)
{
    auto starve = [this] {
        LowMemoryTaken taken;
        const uint32_t context = init(nullptr, 322, 202, 65536);
        // EXPECT_EXIT runs this in a child process, so the starved memory does not reach other
        // tests, and the exit status carries the result out: 0 only when init returned 0.
        std::_Exit(context == 0 ? 0 : 1);
    };
    EXPECT_EXIT(starve(), ::testing::ExitedWithCode(0), "Spinquad Initialisation: Can't allocate context buffer!");
}

}  // namespace
