// The calls core code makes back into the program around it: refresh the open modeless
// dialogs (slapdash), mark the main window for repainting, stop the run (halt), and keep
// the program alive while a long generation is waited for. The desktop program installs
// its own hooks; the batch tool and tests use the counting default, which does nothing
// visible.
#pragma once

class ShellHooks {
public:
    virtual ~ShellHooks() = default;
    virtual void slapdash() = 0;
    virtual void invalidate() = 0;
    virtual void halt() = 0;
    // Called on the waiting thread, about every GENERATION_PUMP_MS, once a generation has
    // been running for GENERATION_QUIET_MS (an own-code module in the emulator): the
    // program repaints and takes input meanwhile, but must not start another generation.
    // Returns false when the generation is to be given up (the run was stopped); the
    // world then stays as it was before it. The default waits on, doing nothing.
    virtual bool generationWait() { return true; }
};

constexpr int GENERATION_QUIET_MS = 100;
constexpr int GENERATION_PUMP_MS = 20;

// Installs hooks and returns the previous ones; null restores the counting default.
ShellHooks* setShellHooks(ShellHooks* hooks);

void slapdash();        // refresh the open modeless dialogs
void invalidateMain();  // mark the main window for repainting
void halt();            // stop the run
bool generationWait();  // keep the program alive; false: give the generation up

// Counts the calls; the default hooks, and a recorder for tests.
class CountingShellHooks : public ShellHooks {
public:
    void slapdash() override { ++slapdashCalls; }
    void invalidate() override { ++invalidateCalls; }
    void halt() override { ++haltCalls; }
    bool generationWait() override
    {
        ++waitCalls;
        return waitCalls <= giveUpAfterWaits;
    }
    int slapdashCalls = 0;
    int invalidateCalls = 0;
    int haltCalls = 0;
    int waitCalls = 0;
    // Tests set it to see a generation given up after that many waits.
    int giveUpAfterWaits = 1 << 30;
};
