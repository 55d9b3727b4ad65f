// The emulator in a child process: a module that kills or hangs the emulator, or a child
// killed from outside, halts the run with a message and leaves the world as it was; the
// program carries on, the next generation binds the module again in a fresh child; the
// child's sandbox kills it for anything beyond its round trip; nothing is left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "owncodetest.h"

namespace {

using IsolatedSandbox = BasicSandbox<IsolatedOwnCodeCpu>;

// True when pid is no child of ours any more: exited and reaped, no zombie.
bool reaped(pid_t pid)
{
    errno = 0;
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// A world whose visible cells and planes are remembered, to see that a run left them.
struct World {
    World()
    {
        fillRandom(table.data(), 65536, 1);
        fillRandom(oldp.data(), 65536, 2);
        fillRandom(newp.data(), 65536, 3);
        std::memcpy(start.data(), oldp.data(), 65536);
    }
    // The old plane's cells are the ones it started with, and the new plane shows them too.
    bool standing()
    {
        return sameVisibleWorld(oldp.data(), start.data()) && sameVisibleWorld(newp.data(), start.data());
    }
    Block table, oldp, newp, start;
};

// Runs generations of og8 and checks each against the built-in kernel.
void expectEightNeighbourGenerations(Module& og8, World& w, int generations)
{
    Block refOld, refNew;
    std::memcpy(refOld.data(), w.oldp.data(), 65536);
    std::memcpy(refNew.data(), w.newp.data(), 65536);
    uint8_t *oldp = w.oldp.data(), *newp = w.newp.data(), *ro = refOld.data(), *rn = refNew.data();
    for (int g = 0; g < generations; ++g) {
        og8.run(oldp, newp, w.table.data(), true);
        OG8C(ro, rn, w.table.data());
        ASSERT_TRUE(sameVisibleWorld(newp, rn)) << "generation " << g;
        std::swap(oldp, newp);
        std::swap(ro, rn);
    }
}

const char CRASHED_ABORT[] = "The user evaluator module crashed the emulator (signal 6, Aborted); the run is halted.";

TEST(IsolatedCpu, ModuleThatAbortsTheEmulatorHaltsTheRunEveryTimeAndTheNextModuleRuns)
{
    IsolatedSandbox sandbox;
    World w;
    pid_t first = 0;
    {
        // call far bx: a far call needs a memory operand, so this must be an invalid
        // instruction; the emulator aborts on it instead.
        Module crasher(sandbox.cpu, {0xFF, 0xDB, 0xFF, 0x00, 0xFF, 0x00});
        ASSERT_NE(crasher.entry, nullptr);
        first = sandbox.cpu.childPid();
        ASSERT_GT(first, 0);
        crasher.run(w.oldp.data(), w.newp.data(), w.table.data(), true);
        EXPECT_EQ(sandbox.messages.messages(), std::vector<std::string>{CRASHED_ABORT});
        EXPECT_EQ(sandbox.hooks.haltCalls, 1);
        EXPECT_TRUE(w.standing());
        EXPECT_EQ(sandbox.cpu.childPid(), 0);
        EXPECT_TRUE(reaped(first));

        // Each later generation binds it again in a fresh child, which it brings down
        // again: a message and a halt every time, never a silent standstill.
        for (int i = 2; i <= 3; ++i) {
            crasher.run(w.oldp.data(), w.newp.data(), w.table.data(), true);
            ASSERT_EQ(sandbox.messages.messages().size(), size_t(i));
            EXPECT_EQ(sandbox.messages.messages().back(), CRASHED_ABORT);
            EXPECT_EQ(sandbox.hooks.haltCalls, i);
        }
        EXPECT_TRUE(w.standing());
    }
    Module og8(sandbox.cpu, moduleFile(OG8_MODULE_PATH));
    ASSERT_NE(og8.entry, nullptr);
    EXPECT_GT(sandbox.cpu.childPid(), 0);
    EXPECT_NE(sandbox.cpu.childPid(), first);
    expectEightNeighbourGenerations(og8, w, 5);
    EXPECT_EQ(sandbox.messages.messages().size(), 3u);
}

TEST(IsolatedCpu, ChildKilledBetweenGenerationsIsReportedAndTheModuleIsBoundAgain)
{
    IsolatedSandbox sandbox;
    World w;
    Module before(sandbox.cpu, moduleFile(OG8_MODULE_PATH));
    ASSERT_NE(before.entry, nullptr);
    before.run(w.oldp.data(), w.newp.data(), w.table.data(), true);
    ASSERT_TRUE(sandbox.messages.messages().empty());
    std::memcpy(w.start.data(), w.oldp.data(), 65536);

    const pid_t killed = sandbox.cpu.childPid();
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    before.run(w.oldp.data(), w.newp.data(), w.table.data(), true);
    EXPECT_EQ(sandbox.messages.messages(),
              std::vector<std::string>{
                  "The user evaluator module crashed the emulator (signal 9, Killed); the run is halted."});
    EXPECT_EQ(sandbox.hooks.haltCalls, 1);
    EXPECT_TRUE(w.standing());
    EXPECT_TRUE(reaped(killed));

    // The same module goes on computing in a fresh child, and so does a new one.
    expectEightNeighbourGenerations(before, w, 3);
    EXPECT_GT(sandbox.cpu.childPid(), 0);
    EXPECT_NE(sandbox.cpu.childPid(), killed);
    Module after(sandbox.cpu, moduleFile(OG8_MODULE_PATH));
    ASSERT_NE(after.entry, nullptr);
    expectEightNeighbourGenerations(after, w, 2);
    EXPECT_EQ(sandbox.messages.messages().size(), 1u);
}

// What a module might make an emulator do if it ever broke out of it.
std::string probeFile;
void openFileInChild()
{
    const int fd = open(probeFile.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd >= 0)
        close(fd);
}
void forkInChild()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
}

TEST(IsolatedCpu, ChildThatOpensAFileOrForksIsKilledAndReportedAsLost)
{
    struct Probe {
        const char* what;
        void (*probe)();
    };
    for (const Probe& p : {Probe{"open", openFileInChild}, Probe{"fork", forkInChild}}) {
        SCOPED_TRACE(p.what);
        probeFile = scratchDir(std::string("sandbox-") + p.what) + "/made-by-child";
        IsolatedOwnCodeCpu::setChildProbe(p.probe);
        IsolatedSandbox sandbox;
        World w;
        Module og8(sandbox.cpu, moduleFile(OG8_MODULE_PATH));
        ASSERT_NE(og8.entry, nullptr);
        const pid_t child = sandbox.cpu.childPid();
        og8.run(w.oldp.data(), w.newp.data(), w.table.data(), true);
        IsolatedOwnCodeCpu::setChildProbe(nullptr);
        EXPECT_EQ(sandbox.messages.messages(),
                  std::vector<std::string>{
                      "The user evaluator module crashed the emulator (signal 31, Bad system call); the run is "
                      "halted."});
        EXPECT_EQ(sandbox.hooks.haltCalls, 1);
        EXPECT_TRUE(w.standing());
        EXPECT_TRUE(reaped(child));
        EXPECT_NE(access(probeFile.c_str(), F_OK), 0) << "the child made " << probeFile;
        // This process is untouched, and the module runs on in a fresh child.
        expectEightNeighbourGenerations(og8, w, 2);
    }
}

TEST(IsolatedCpu, ChildThatStopsAnsweringIsKilledAfterTheTimeout)
{
    // A budget the loop never exhausts: only the timeout ends it, a short one here.
    IsolatedSandbox sandbox(MAX_MODULE_BUDGET_MS, 100);
    World w;
    Module loop(sandbox.cpu, {0xEB, 0xFE});  // jmp $
    ASSERT_NE(loop.entry, nullptr);
    const pid_t hung = sandbox.cpu.childPid();
    loop.run(w.oldp.data(), w.newp.data(), w.table.data(), true);
    EXPECT_EQ(sandbox.messages.messages(),
              std::vector<std::string>{"The user evaluator module hung the emulator (no answer within 100 ms); the "
                                       "emulator was stopped and the run is halted."});
    EXPECT_EQ(sandbox.hooks.haltCalls, 1);
    EXPECT_TRUE(w.standing());
    EXPECT_TRUE(reaped(hung));

    Module og8(sandbox.cpu, moduleFile(OG8_MODULE_PATH));
    ASSERT_NE(og8.entry, nullptr);
    expectEightNeighbourGenerations(og8, w, 2);
}

TEST(IsolatedCpu, DestructionEndsTheChildAliveOrDead)
{
    const std::vector<uint8_t> image = moduleFile(OG8_MODULE_PATH);
    for (bool killFirst : {false, true}) {
        SCOPED_TRACE(killFirst ? "killed first" : "alive");
        pid_t pid = 0;
        {
            IsolatedOwnCodeCpu cpu;
            std::vector<uint8_t> block(256 + image.size(), 0);
            std::memcpy(block.data() + 256, image.data(), image.size());
            // Never released: the processor takes its modules with it.
            ASSERT_NE(cpu.makeExecutable(block.data(), block.size()), nullptr);
            pid = cpu.childPid();
            ASSERT_GT(pid, 0);
            if (killFirst) {
                ASSERT_EQ(kill(pid, SIGKILL), 0);
            }
        }
        EXPECT_TRUE(reaped(pid));
    }
}

TEST(IsolatedCpu, MoreCallsThanOneRequestHoldsAllRun)
{
    // es inc byte [di] / retf
    IsolatedSandbox sandbox;
    Module inc(sandbox.cpu, {0x26, 0xFE, 0x05, 0xCB});
    ASSERT_NE(inc.entry, nullptr);
    World w;
    Block expected;
    std::memcpy(expected.data(), w.newp.data(), 65536);
    ASSERT_TRUE(sandbox.cpu.begin(inc.entry, w.oldp.data(), w.newp.data(), w.table.data()));
    for (int i = 0; i < 10007; ++i) {
        const uint16_t at = uint16_t(1000 + i % 7);
        ASSERT_TRUE(sandbox.cpu.callRow(inc.entry, at, at, 0)) << i;
        ++expected[at];
    }
    sandbox.cpu.end(inc.entry);
    EXPECT_EQ(std::memcmp(w.newp.data(), expected.data(), 65536), 0);
    EXPECT_TRUE(sandbox.messages.messages().empty());
}

}  // namespace
