// User evaluators in worlds of other sizes: plug-ins are given the real plane size at load
// and again when the world is resized, spinquad follows the size it is given (checked
// against a rotation written here), and own-code modules, made for 322-byte rows, are
// warned about at load and refused at the first generation off 320 x 200.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/screen.h"
#include "engine/geometry.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "evaltest.h"
#include "platform/dynlib.h"
#include "plugins/kineta_evaluator.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/turn.h"
#include "world/worldops.h"

namespace {

// A plane of w x h cells with its border ring, and room behind it the plug-in must not touch.
struct SizedPlane {
    int w, h;
    std::vector<uint8_t> bytes;
    SizedPlane(int width, int height, uint32_t seed)
        : w(width), h(height), bytes(std::max<size_t>(size_t(width + 2) * size_t(height + 2) + 4096, 65536))
    {
        fillRandom(bytes.data(), bytes.size(), seed);
    }
    size_t at(int x, int y) const { return size_t(y + 1) * size_t(w + 2) + size_t(x + 1); }
    uint8_t cell(int x, int y) const { return bytes[at(x, y)]; }
};

// What one turn of the quarters leaves at (x, y): inside a whole 40 x 40 block the cell of
// the quarter before it clockwise (top-left -> top-right -> bottom-right -> bottom-left ->
// top-left), anywhere else the cell itself.
uint8_t turnedCell(const SizedPlane& old, int x, int y)
{
    const int bx = x / 40, by = y / 40;
    if (bx >= old.w / 40 || by >= old.h / 40)
        return old.cell(x, y);
    const int lx = x % 40, ly = y % 40, ox = bx * 40, oy = by * 40;
    if (lx >= 20 && ly < 20)
        return old.cell(ox + lx - 20, oy + ly);  // top-right from top-left
    if (lx >= 20)
        return old.cell(ox + lx, oy + ly - 20);  // bottom-right from top-right
    if (ly >= 20)
        return old.cell(ox + lx + 20, oy + ly);  // bottom-left from bottom-right
    return old.cell(ox + lx, oy + ly + 20);      // top-left from bottom-left
}

struct SizedSpinquad : ::testing::Test {
    void SetUp() override
    {
        lib = openLibrary(SPINQUAD_PATH);
        ASSERT_NE(lib, nullptr) << lastLibraryErrorText();
        init = reinterpret_cast<kinetaEvalInitFn*>(librarySymbol(lib, "evalInit"));
        update = reinterpret_cast<kinetaEvalUpdateFn*>(librarySymbol(lib, "evalUpdate"));
        term = reinterpret_cast<kinetaEvalTermFn*>(librarySymbol(lib, "evalTerm"));
        ASSERT_TRUE(init && update && term);
    }
    void TearDown() override { closeLibrary(lib); }

    LibraryHandle lib = nullptr;
    kinetaEvalInitFn* init = nullptr;
    kinetaEvalUpdateFn* update = nullptr;
    kinetaEvalTermFn* term = nullptr;
};

TEST_F(SizedSpinquad, TurnsTheWholeBlocksOfTheSizeItIsGivenAndKeepsTheRest)
{
    struct Case {
        int w, h;
    } cases[] = {{333, 77}, {320, 200}, {40, 40}, {79, 41}, {39, 100}, {8, 8}, {1000, 1000}, {16384, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const uint32_t context = init(nullptr, int16_t(c.w + 2), int16_t(c.h + 2), 65536);
        ASSERT_NE(context, 0u);
        const SizedPlane old(c.w, c.h, uint32_t(c.w));
        SizedPlane out(c.w, c.h, uint32_t(c.h) + 1);
        const std::vector<uint8_t> before = out.bytes;
        update(context, const_cast<uint8_t*>(old.bytes.data()), out.bytes.data(), nullptr, 1, 0, 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(out.cell(x, y), turnedCell(old, x, y)) << "cell (" << x << ", " << y << ")";
        // Nothing but the cells is written: the border ring and what lies behind the plane.
        for (size_t k = 0; k < out.bytes.size(); ++k) {
            const size_t row = k / size_t(c.w + 2), col = k % size_t(c.w + 2);
            const bool isCell = row >= 1 && row <= size_t(c.h) && col >= 1 && col <= size_t(c.w);
            if (!isCell) {
                ASSERT_EQ(out.bytes[k], before[k]) << "byte " << k;
            }
        }
        term(context);
    }
}

TEST_F(SizedSpinquad, SizesNoWorldHasLeaveThe320x200Planes)
{
    // A host that passes no sizes: the plug-in keeps to the planes of the 320 x 200 world.
    for (int16_t bad : {int16_t(0), int16_t(-5), int16_t(2), int16_t(20000)}) {
        SCOPED_TRACE(bad);
        const uint32_t context = init(nullptr, bad, bad, 65536);
        ASSERT_NE(context, 0u);
        const SizedPlane old(320, 200, 5);
        SizedPlane out(320, 200, 6);
        update(context, const_cast<uint8_t*>(old.bytes.data()), out.bytes.data(), nullptr, 1, 0, 0);
        EXPECT_EQ(out.cell(20, 0), old.cell(0, 0));
        EXPECT_EQ(out.cell(299, 199), old.cell(319, 199));
        term(context);
    }
}

// The global world at another size with plug-ins bound through the real loader.
class SizedEvaluators : public ::testing::Test, public SandboxFixture {
protected:
    void SetUp() override
    {
        pluginCalls().clear();
        resetWorldMode();
        arule.load("");
    }
    void TearDown() override
    {
        arule.load("");
        resetWorldMode();
        resizeWorld(Geometry());
    }
    static std::vector<std::string> entries()
    {
        std::vector<std::string> out;
        for (const PluginCall& c : pluginCalls())
            out.push_back(c.entry);
        return out;
    }
};

Geometry sized(int w, int h) { return Geometry::of(w, h).value_or(Geometry()); }

TEST_F(SizedEvaluators, PluginIsGivenThePlaneSizeAtLoadAndAgainAfterEachResize)
{
    ASSERT_TRUE(resizeWorld(sized(333, 77)));
    ASSERT_EQ(arule.loadcode(RECORDER_PATH, 0), True);
    ASSERT_EQ(entries(), std::vector<std::string>{"evalInit"});
    EXPECT_EQ(pluginCalls()[0].args[1], 335);
    EXPECT_EQ(pluginCalls()[0].args[2], 79);
    EXPECT_EQ(pluginCalls()[0].args[3], 65536);
    const uint32_t first = pluginCalls()[0].context;

    // A resize: evalTerm with the old context, then evalInit with the new size.
    ASSERT_TRUE(resizeWorld(sized(64, 48)));
    ASSERT_EQ(entries(), (std::vector<std::string>{"evalInit", "evalTerm", "evalInit"}));
    EXPECT_EQ(pluginCalls()[1].context, first);
    EXPECT_EQ(pluginCalls()[2].args[1], 66);
    EXPECT_EQ(pluginCalls()[2].args[2], 50);
    const uint32_t second = pluginCalls()[2].context;
    EXPECT_NE(second, first);
    // The same size again tells it nothing new.
    ASSERT_TRUE(resizeWorld(sized(64, 48)));
    EXPECT_EQ(pluginCalls().size(), 3u);

    // Generations go to the new context.
    owncode = True;
    turn();
    ASSERT_EQ(pluginCalls().size(), 4u);
    EXPECT_EQ(pluginCalls()[3].entry, "evalUpdate");
    EXPECT_EQ(pluginCalls()[3].context, second);

    // A map resized behind the world's back: the plug-in is told before its next generation.
    ASSERT_TRUE(amap.resize(Geometry()));
    turn();
    ASSERT_EQ(entries(), (std::vector<std::string>{"evalInit", "evalTerm", "evalInit", "evalUpdate", "evalTerm",
                                                   "evalInit", "evalUpdate"}));
    EXPECT_EQ(pluginCalls()[4].context, second);
    EXPECT_EQ(pluginCalls()[5].args[1], 322);
    EXPECT_EQ(pluginCalls()[5].args[2], 202);
    EXPECT_EQ(pluginCalls()[6].context, pluginCalls()[5].context);

    // Released once, with the context it has now.
    const uint32_t last = pluginCalls()[5].context;
    arule.load("");
    ASSERT_EQ(pluginCalls().size(), 8u);
    EXPECT_EQ(pluginCalls()[7].entry, "evalTerm");
    EXPECT_EQ(pluginCalls()[7].context, last);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(SizedEvaluators, PluginWithoutEvalInitIsNeverReinitialised)
{
    ASSERT_EQ(arule.loadcode(UPDATE_ONLY_PATH, 0), True);
    ASSERT_TRUE(resizeWorld(sized(333, 77)));
    owncode = True;
    turn();
    ASSERT_EQ(entries(), std::vector<std::string>{"evalUpdate"});
    EXPECT_EQ(pluginCalls()[0].context, 0u);
}

TEST_F(SizedEvaluators, SpinquadRunsAsTheWorldAt333x77)
{
    // Bound in the 320 x 200 world, then the world changes size under it.
    ASSERT_EQ(arule.loadcode(SPINQUAD_PATH, 0), True);
    ASSERT_TRUE(resizeWorld(sized(333, 77)));
    owncode = True;
    const Geometry& g = amap.geometry();
    fillRandom(amap.oldv(), g.used(), 71);
    SizedPlane want(333, 77, 0);
    std::memcpy(want.bytes.data(), amap.oldv(), g.used());
    for (int gen = 0; gen < 3; ++gen) {
        turn();
        SizedPlane next = want;
        for (int y = 0; y < 77; ++y)
            for (int x = 0; x < 333; ++x)
                next.bytes[next.at(x, y)] = turnedCell(want, x, y);
        want = next;
        for (int y = 0; y < 77; ++y)
            for (int x = 0; x < 333; ++x)
                ASSERT_EQ(amap.oldv()[g.cellOffset(x, y)], want.cell(x, y))
                    << "generation " << gen + 1 << " cell (" << x << ", " << y << ")";
    }
    EXPECT_EQ(generation, 3);
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(SizedEvaluators, OwnCodeModuleIsWarnedAboutAtLoadAndRefusedAtItsFirstGeneration)
{
    ASSERT_TRUE(resizeWorld(sized(333, 77)));
    ASSERT_EQ(arule.loadcode(BLOCKS_MODULE_PATH, 0), True);
    EXPECT_EQ(arule.hasown(), True);
    ASSERT_EQ(messages.entries.size(), 1u);
    const std::string warning = messages.entries[0].text;
    EXPECT_TRUE(messages.entries[0].isWarning);
    EXPECT_NE(warning.find("runs only in the 320 x 200 world"), std::string::npos) << warning;
    EXPECT_NE(warning.find("this world is 333 x 77"), std::string::npos) << warning;
    EXPECT_NE(warning.find("blocks.jco"), std::string::npos) << warning;

    owncode = True;
    fillRandom(amap.oldv() + amap.geometry().visibleStart(), amap.geometry().visibleLen(), 9);
    const std::vector<uint8_t> world(amap.oldv(), amap.oldv() + amap.geometry().used());
    const int halts = hooks.haltCalls;
    turn();
    EXPECT_EQ(generation, 0);
    EXPECT_EQ(hooks.haltCalls, halts + 1);
    ASSERT_EQ(messages.entries.size(), 2u);
    EXPECT_EQ(messages.entries[1].caption, "Simulation Halted");
    EXPECT_NE(messages.entries[1].text.find("320 x 200"), std::string::npos);
    EXPECT_TRUE(std::equal(world.begin(), world.end(), amap.oldv())) << "the world is left as it was";

    // In the 320 x 200 world the same module loads quietly and runs.
    ASSERT_TRUE(resizeWorld(Geometry()));
    ASSERT_EQ(arule.loadcode(BLOCKS_MODULE_PATH, 0), True);
    owncode = True;
    turn();
    EXPECT_EQ(generation, 1);
    EXPECT_EQ(messages.entries.size(), 2u);
}

}  // namespace
