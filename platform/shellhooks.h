// The calls core code makes back into the program around it: refresh the open modeless
// dialogs (slapdash), mark the main window for repainting, stop the run (halt). The
// desktop program installs its own hooks; the batch tool and tests use the counting
// default, which does nothing visible.
#pragma once

class ShellHooks {
public:
    virtual ~ShellHooks() = default;
    virtual void slapdash() = 0;
    virtual void invalidate() = 0;
    virtual void halt() = 0;
};

// Installs hooks and returns the previous ones; null restores the counting default.
ShellHooks* setShellHooks(ShellHooks* hooks);

void slapdash();          // refresh the open modeless dialogs
void invalidateMain();    // mark the main window for repainting
void halt();              // stop the run

// Counts the calls; the default hooks, and a recorder for tests.
class CountingShellHooks : public ShellHooks {
public:
    void slapdash() override { ++slapdashCalls; }
    void invalidate() override { ++invalidateCalls; }
    void halt() override { ++haltCalls; }
    int slapdashCalls = 0;
    int invalidateCalls = 0;
    int haltCalls = 0;
};
