// Own-code modules in the sandbox, in place and in a child process: the example modules
// against the built-in kernel and a plain reference, and modules that fault or never return.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/border.h"
#include "engine/kernels.h"
#include "rules/ownc.h"
#include "engine/plane.h"
#include "owncodetest.h"

namespace {

// The world as a module sees it: the border ring prepared as the driver does.
uint8_t at(const uint8_t* plane, int r, int c) { return plane[PLANE_ROW * r + c]; }

// The block rule written out plainly, from its definition.
void blockRuleReference(uint8_t* oldp, uint8_t* newp, const uint8_t* table, bool wrap, int phase)
{
    prepareBorder(oldp, wrap ? True : False);
    for (int r = 1; r <= WORLD_H; ++r) {
        for (int c = 0; c < PLANE_ROW; ++c) {
            if (c == 0 || c == PLANE_ROW - 1) {
                newp[PLANE_ROW * r + c] = 0;
                continue;
            }
            // Blocks start at (1, 1) in even phases and at (0, 0) in odd ones.
            const int top = ((r - 1 + phase) & ~1) + 1 - phase;
            const int left = ((c - 1 + phase) & ~1) + 1 - phase;
            const int position = 2 * (r - top) + (c - left);
            int n = phase << 6 | position << 4;
            n |= (at(oldp, top, left) >> 7) << 3;
            n |= (at(oldp, top, left + 1) >> 7) << 2;
            n |= (at(oldp, top + 1, left) >> 7) << 1;
            n |= at(oldp, top + 1, left + 1) >> 7;
            newp[PLANE_ROW * r + c] = table[at(oldp, r, c) << 8 | n];
        }
    }
}

template <class Cpu>
class OwnCode : public ::testing::Test, public BasicSandbox<Cpu> {
};
TYPED_TEST_SUITE(OwnCode, Cpus, CpuNames);

TYPED_TEST(OwnCode, EightNeighbourModuleEqualsTheBuiltInKernel)
{
    Module og8(this->cpu, moduleFile(OG8_MODULE_PATH));
    ASSERT_NE(og8.entry, nullptr);
    Block table;
    fillRandom(table.data(), 65536, 7);

    for (bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrapped" : "open");
        Block a, b, refA, refB, before;
        fillRandom(a.data(), 65536, wrap ? 11 : 12);
        fillRandom(b.data(), 65536, 13);
        std::memcpy(refA.data(), a.data(), 65536);
        uint8_t *oldp = a.data(), *newp = b.data(), *refOld = refA.data(), *refNew = refB.data();
        for (int g = 0; g < 300; ++g) {
            std::memcpy(before.data(), newp, 65536);
            og8.run(oldp, newp, table.data(), wrap);
            if (wrap)
                OG8C(refOld, refNew, table.data());
            else
                OG8O(refOld, refNew, table.data());
            // The cells, and column 321 as the wrapped kernel leaves it (column 1 again;
            // in the open world that column is border, rewritten before it is read).
            for (int r = 1; r <= WORLD_H; ++r) {
                const size_t row = size_t(PLANE_ROW) * r;
                ASSERT_EQ(std::memcmp(newp + row + 1, refNew + row + 1, WORLD_W), 0) << "generation " << g;
                ASSERT_EQ(newp[row + PLANE_ROW - 1], newp[row + 1]) << "generation " << g;
            }
            // Nothing else of the new plane is written.
            for (size_t i = 0; i < PLANE_USED; ++i) {
                const size_t r = i / PLANE_ROW, c = i % PLANE_ROW;
                if (r >= 1 && r <= WORLD_H && c >= 1)
                    continue;
                ASSERT_EQ(newp[i], before[i]) << "generation " << g << " byte " << i;
            }
            std::swap(oldp, newp);
            std::swap(refOld, refNew);
        }
    }
    EXPECT_TRUE(this->messages.messages().empty());
    EXPECT_EQ(this->hooks.haltCalls, 0);
}

TYPED_TEST(OwnCode, BlockModuleMovesTheGridEveryGenerationAndReadsTheBorderRing)
{
    Block table;
    fillRandom(table.data(), 65536, 21);
    for (bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrapped" : "open");
        // A module bound afresh starts in the even phase.
        Module blocks(this->cpu, moduleFile(BLOCKS_MODULE_PATH));
        ASSERT_NE(blocks.entry, nullptr);
        Block a, b, refA, refB;
        fillRandom(a.data(), 65536, 22);
        std::memcpy(refA.data(), a.data(), 65536);
        uint8_t *oldp = a.data(), *newp = b.data(), *refOld = refA.data(), *refNew = refB.data();
        for (int g = 0; g < 40; ++g) {
            blocks.run(oldp, newp, table.data(), wrap);
            blockRuleReference(refOld, refNew, table.data(), wrap, g & 1);
            for (int r = 1; r <= WORLD_H; ++r)
                ASSERT_EQ(std::memcmp(newp + PLANE_ROW * r, refNew + PLANE_ROW * r, PLANE_ROW), 0)
                    << "generation " << g << " row " << r;
            std::swap(oldp, newp);
            std::swap(refOld, refNew);
        }
    }
    EXPECT_TRUE(this->messages.messages().empty());
}

TYPED_TEST(OwnCode, RowRoutineGetsTheAuxiliaryByteAndCursorsOnEveryRow)
{
    // mov al, cl / mov cx, 320 / rep stosb / add bp, 320 / retf: every cell becomes CL,
    // which only works if ES:DI walks the new plane row by row.
    Module fill(this->cpu, {0x88, 0xC8, 0xB9, 0x40, 0x01, 0xF3, 0xAA, 0x81, 0xC5, 0x40, 0x01, 0xCB});
    Block oldp, newp, table;
    fill.run(oldp.data(), newp.data(), table.data(), true, 0x1234);
    for (int r = 0; r < PLANE_ROWS; ++r)
        for (int c = 0; c < PLANE_ROW; ++c) {
            const bool visible = r >= 1 && r <= WORLD_H && c >= 1 && c <= WORLD_W;
            ASSERT_EQ(newp[PLANE_ROW * r + c], visible ? 0x34 : 0) << r << "," << c;
        }
    EXPECT_EQ(this->hooks.haltCalls, 0);
}

struct BadModule {
    const char* what;
    std::vector<uint8_t> image;
    const char* message;  // expected part of the message
};

TYPED_TEST(OwnCode, FaultingModulesHaltTheRunWithTheFaultAndLeaveTheWorld)
{
    const BadModule cases[] = {
        // mov byte [0], 1: the table is read-only
        {"table write", {0xC6, 0x06, 0x00, 0x00, 0x01, 0xCB}, "write to read-only memory at 40000h (the lookup table)"},
        // mov ax, 8000h / mov ds, ax / mov al, [0]: nothing lives there
        {"wild read",
         {0xB8, 0x00, 0x80, 0x8E, 0xD8, 0xA0, 0x00, 0x00, 0xCB},
         "read from unmapped memory at 80000h (outside the module's blocks)"},
        // push ss / push bp / retf: into the old plane, which holds no code
        {"jump into plane", {0x16, 0x55, 0xCB}, "jump into non-executable memory"},
        // an opcode no processor knows
        {"invalid opcode", {0x0F, 0xFF, 0xCB}, "invalid instruction at 1000:0100"},
        // int 21h: no system to call
        {"interrupt", {0xCD, 0x21, 0xCB}, "interrupt 21h"},
        // xor bx, bx / div bx
        {"division", {0x31, 0xDB, 0xF7, 0xF3, 0xCB}, "division overflow"},
        // hlt
        {"halt", {0xF4, 0xCB}, "stopped at 1000:0101 without returning"},
        // mov eax, cr0 / or al, 1 / mov cr0, eax / retf: protected mode has no way back to
        // the driver; the next call must start in real mode again and fail the same way
        {"mode switch", {0x0F, 0x20, 0xC0, 0x0C, 0x01, 0x0F, 0x22, 0xC0, 0xCB}, "1000:0108"},
        // std / xor bx, bx / div bx: flags left behind must not change the next call
        {"flags then division", {0xFD, 0x31, 0xDB, 0xF7, 0xF3, 0xCB}, "division overflow at 1000:0103"},
    };
    Block table;
    fillRandom(table.data(), 65536, 3);
    for (const BadModule& bad : cases) {
        SCOPED_TRACE(bad.what);
        this->messages.clear();
        this->hooks.haltCalls = 0;
        Module m(this->cpu, bad.image);
        ASSERT_NE(m.entry, nullptr);
        Block oldp, newp;
        fillRandom(oldp.data(), 65536, 4);
        m.run(oldp.data(), newp.data(), table.data(), true);
        ASSERT_EQ(this->messages.messages().size(), 1u);
        const std::string text = this->messages.messages()[0];
        EXPECT_NE(text.find("User evaluator module fault: "), std::string::npos) << text;
        EXPECT_NE(text.find(bad.message), std::string::npos) << text;
        EXPECT_NE(text.find("the run is halted."), std::string::npos) << text;
        EXPECT_EQ(this->messages.entries[0].icon, MessageIcon::Error);
        EXPECT_EQ(this->messages.entries[0].caption, "");
        EXPECT_EQ(this->hooks.haltCalls, 1);
        EXPECT_TRUE(sameVisibleWorld(oldp.data(), newp.data()));
        // The same module faults the same way, at the same place, on the next steps: each
        // call starts from a clean processor.
        for (int again = 2; again <= 3; ++again) {
            m.run(oldp.data(), newp.data(), table.data(), true);
            ASSERT_EQ(this->messages.messages().size(), size_t(again));
            EXPECT_EQ(this->messages.messages().back(), text);
            EXPECT_EQ(this->hooks.haltCalls, again);
        }
    }
}

TYPED_TEST(OwnCode, FaultHalfwayKeepsTheRowsBeforeItAndLeavesTheRest)
{
    // cmp bp, offset of (100, 1) / jae +12 / the fill routine above / int 21h / retf:
    // rows 1 to 99 are filled with CL, row 100 faults.
    Module halfway(this->cpu, {0x81, 0xFD, 0xC9, 0x7D, 0x73, 0x0C, 0x88, 0xC8, 0xB9, 0x40, 0x01,
                               0xF3, 0xAA, 0x81, 0xC5, 0x40, 0x01, 0xCB, 0xCD, 0x21, 0xCB});
    ASSERT_NE(halfway.entry, nullptr);
    Block oldp, newp, table;
    fillRandom(oldp.data(), 65536, 31);
    fillRandom(newp.data(), 65536, 32);
    halfway.run(oldp.data(), newp.data(), table.data(), true, 0x5A);
    for (int r = 1; r <= WORLD_H; ++r)
        for (int c = 1; c <= WORLD_W; ++c)
            ASSERT_EQ(newp[PLANE_ROW * r + c], r < 100 ? 0x5A : oldp[PLANE_ROW * r + c]) << r << "," << c;
    ASSERT_EQ(this->messages.messages().size(), 1u);
    EXPECT_NE(this->messages.messages()[0].find("interrupt 21h"), std::string::npos);
    EXPECT_EQ(this->hooks.haltCalls, 1);
}

template <class Cpu>
class OwnCodeBudget : public ::testing::Test {
};
TYPED_TEST_SUITE(OwnCodeBudget, Cpus, CpuNames);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

TYPED_TEST(OwnCodeBudget, RunawayModulesAreStoppedByTheDefaultBudgetAndTheNextModuleRuns)
{
    struct Runaway {
        const char* what;
        std::vector<uint8_t> image;
    };
    const Runaway cases[] = {
        {"jmp $", {0xEB, 0xFE}},
        {"rewrites its own code", moduleFile(SELFMOD_MODULE_PATH)},
        // mov cx, -1 / rep lodsb / jmp back to the mov: one instruction that runs long
        {"long string loop", {0xB9, 0xFF, 0xFF, 0xF3, 0xAC, 0xEB, 0xF9}},
    };
    BasicSandbox<TypeParam> sandbox;
    Block table, oldp, newp;
    fillRandom(table.data(), 65536, 5);
    fillRandom(oldp.data(), 65536, 6);
    for (const Runaway& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.messages.clear();
        sandbox.hooks.haltCalls = 0;
        Module loop(sandbox.cpu, c.image);
        ASSERT_NE(loop.entry, nullptr);
        const Clock::time_point t0 = Clock::now();
        loop.run(oldp.data(), newp.data(), table.data(), true);
        // Stopped by the emulator after the 1 s budget: the message below tells that apart
        // from the child's watchdog, which would say the emulator hung. The budget counts
        // processor time, so on a loaded machine the wall time can be several times it; the
        // bound only catches a stop that came from somewhere else much later.
        EXPECT_LT(secondsSince(t0), 30.0);
        EXPECT_EQ(sandbox.messages.messages(),
                  std::vector<std::string>{
                      "User evaluator module did not return within its time limit of 1 s per generation; the run "
                      "is halted."});
        EXPECT_EQ(sandbox.hooks.haltCalls, 1);
        EXPECT_TRUE(sameVisibleWorld(oldp.data(), newp.data()));
    }
    // A later module computes its generation as if nothing had happened.
    Module og8(sandbox.cpu, moduleFile(OG8_MODULE_PATH));
    Block refNew, refOld;
    std::memcpy(refOld.data(), oldp.data(), 65536);
    std::memcpy(refNew.data(), newp.data(), 65536);
    og8.run(oldp.data(), newp.data(), table.data(), true);
    OG8C(refOld.data(), refNew.data(), table.data());
    EXPECT_EQ(std::memcmp(newp.data(), refNew.data(), PLANE_USED), 0);
    EXPECT_EQ(sandbox.hooks.haltCalls, 1);
}

TYPED_TEST(OwnCodeBudget, SetBudgetIsTheLimitTheMessageNames)
{
    BasicSandbox<TypeParam> sandbox(250u);
    Block table, oldp, newp;
    Module loop(sandbox.cpu, {0xEB, 0xFE});
    loop.run(oldp.data(), newp.data(), table.data(), true);
    EXPECT_EQ(sandbox.messages.messages(),
              std::vector<std::string>{"User evaluator module did not return within its time limit of 250 ms per "
                                       "generation; the run is halted."});
}

// The heavy module written out plainly: 300 reads round the 17 cells about each cell.
void heavyReference(uint8_t* oldp, uint8_t* newp, bool wrap)
{
    prepareBorder(oldp, wrap ? True : False);
    for (int r = 1; r <= WORLD_H; ++r)
        for (int c = 1; c <= WORLD_W; ++c) {
            const size_t at = size_t(PLANE_ROW) * r + c;
            uint8_t sum = 0;
            for (int k = 0; k < 300; ++k)
                sum = uint8_t(sum + oldp[at + (k % 17) - 8]);
            newp[at] = sum;
        }
}

TYPED_TEST(OwnCodeBudget, HeavyModuleRunsItsWholeGenerationsAtTheDefaultBudget)
{
    BasicSandbox<TypeParam> sandbox;
    Module heavy(sandbox.cpu, moduleFile(HEAVY_MODULE_PATH));
    ASSERT_NE(heavy.entry, nullptr);
    Block table, a, b, refA, refB;
    fillRandom(a.data(), 65536, 41);
    std::memcpy(refA.data(), a.data(), 65536);
    uint8_t *oldp = a.data(), *newp = b.data(), *ro = refA.data(), *rn = refB.data();
    for (int g = 0; g < 2; ++g) {
        heavy.run(oldp, newp, table.data(), true);
        heavyReference(ro, rn, true);
        ASSERT_TRUE(sameVisibleWorld(newp, rn)) << "generation " << g;
        std::swap(oldp, newp);
        std::swap(ro, rn);
    }
    EXPECT_TRUE(sandbox.messages.messages().empty());
    EXPECT_EQ(sandbox.hooks.haltCalls, 0);
}

TYPED_TEST(OwnCodeBudget, RandomImagesEndWithinTheBudget)
{
    // Whatever a module's bytes are, a generation ends: returned, faulted or stopped, with
    // at most one message, never by the child's last-resort watchdog.
    BasicSandbox<TypeParam> sandbox(100u);
    Block table, oldp, newp;
    fillRandom(table.data(), 65536, 51);
    for (uint32_t seed = 0; seed < 24; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<uint8_t> image(48);
        fillRandom(image.data(), image.size(), 1000 + seed);
        sandbox.messages.clear();
        Module m(sandbox.cpu, image);
        ASSERT_NE(m.entry, nullptr);
        fillRandom(oldp.data(), 65536, seed);
        const Clock::time_point t0 = Clock::now();
        m.run(oldp.data(), newp.data(), table.data(), seed & 1);
        // The message check below is what tells the budget from the watchdog; the wall-time
        // bound is loose because the budget counts processor time.
        EXPECT_LT(secondsSince(t0), 20.0);
        ASSERT_LE(sandbox.messages.messages().size(), 1u);
        for (const std::string& text : sandbox.messages.messages())
            EXPECT_EQ(text.find("hung the emulator"), std::string::npos) << text;
    }
}

TYPED_TEST(OwnCodeBudget, GenerationGivenUpWhileItRunsLeavesNoMessageAndTheModuleRunsAgain)
{
    BasicSandbox<TypeParam> sandbox;
    // The program's wait says stop the second time it is asked.
    sandbox.hooks.giveUpAfterWaits = 1;
    Block table, oldp, newp;
    fillRandom(oldp.data(), 65536, 61);
    Module m(sandbox.cpu, {0xEB, 0xFE});  // jmp $
    ASSERT_NE(m.entry, nullptr);
    const Clock::time_point t0 = Clock::now();
    EXPECT_FALSE(OWNC(oldp.data(), newp.data(), table.data(), m.entry, nullptr, True, 0x77));
    // Given up, not stopped by the budget (which would have left its message).
    EXPECT_LT(secondsSince(t0), 10.0);
    EXPECT_EQ(sandbox.hooks.waitCalls, 2);
    EXPECT_TRUE(sandbox.messages.messages().empty());
    EXPECT_EQ(sandbox.hooks.haltCalls, 0);

    // The processor is ready for the next generation (the isolated one in a fresh child).
    sandbox.hooks.giveUpAfterWaits = 1 << 30;
    sandbox.hooks.waitCalls = 0;
    Module fill(sandbox.cpu, {0x88, 0xC8, 0xB9, 0x40, 0x01, 0xF3, 0xAA, 0x81, 0xC5, 0x40, 0x01, 0xCB});
    EXPECT_TRUE(OWNC(oldp.data(), newp.data(), table.data(), fill.entry, nullptr, True, 0x77));
    EXPECT_EQ(newp[PLANE_ROW * 100 + 5], 0x77);
    EXPECT_TRUE(sandbox.messages.messages().empty());
}

// Hooks whose wait releases the module that runs, as a rule loaded meanwhile would.
struct ReleasingHooks : CountingShellHooks {
    OwnCodeCpu* cpu = nullptr;
    OwnCodeModule* module = nullptr;
    bool generationWait() override
    {
        ++waitCalls;
        if (module)
            cpu->release(std::exchange(module, nullptr));
        return true;
    }
};

TYPED_TEST(OwnCodeBudget, ModuleReleasedWhileItsGenerationIsWaitedForIsGivenUpSafely)
{
    BasicSandbox<TypeParam> sandbox;
    ReleasingHooks hooks;
    ShellHooks* previous = setShellHooks(&hooks);
    Block table, oldp, newp;
    Module loop(sandbox.cpu, {0xEB, 0xFE});  // jmp $
    ASSERT_NE(loop.entry, nullptr);
    hooks.cpu = &sandbox.cpu;
    hooks.module = loop.entry;
    EXPECT_FALSE(OWNC(oldp.data(), newp.data(), table.data(), loop.entry, nullptr, True, 0));
    EXPECT_EQ(hooks.module, nullptr);
    EXPECT_TRUE(sandbox.messages.messages().empty());
    setShellHooks(previous);
    // The processor goes on with the next module.
    Module fill(sandbox.cpu, {0x88, 0xC8, 0xB9, 0x40, 0x01, 0xF3, 0xAA, 0x81, 0xC5, 0x40, 0x01, 0xCB});
    ASSERT_NE(fill.entry, nullptr);
    EXPECT_TRUE(OWNC(oldp.data(), newp.data(), table.data(), fill.entry, nullptr, True, 0x42));
    EXPECT_EQ(newp[PLANE_ROW * 7 + 9], 0x42);
    EXPECT_TRUE(sandbox.messages.messages().empty());
}

TYPED_TEST(OwnCode, OtherPlanesHandedOverAreTheOnesComputed)
{
    // The processor keeps its planes mapped between generations; when it is given other
    // blocks it must compute in those, not in the ones it saw before.
    Module og8(this->cpu, moduleFile(OG8_MODULE_PATH));
    Block table;
    fillRandom(table.data(), 65536, 8);
    Block first[2];
    og8.run(first[0].data(), first[1].data(), table.data(), true);
    Block a, b, refOld, refNew;
    fillRandom(a.data(), 65536, 9);
    std::memcpy(refOld.data(), a.data(), 65536);
    og8.run(a.data(), b.data(), table.data(), true);
    OG8C(refOld.data(), refNew.data(), table.data());
    EXPECT_EQ(std::memcmp(b.data(), refNew.data(), PLANE_USED), 0);
}

}  // namespace
