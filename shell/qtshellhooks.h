// The core's calls back into the desktop program: slapdash refreshes the open modeless
// dialogs, invalidate schedules a repaint of the world, halt stops the run loop. Installed
// by the main window for its lifetime.
#pragma once

#include "platform/shellhooks.h"

class MainWindow;

class QtShellHooks : public ShellHooks {
public:
    explicit QtShellHooks(MainWindow* w);
    ~QtShellHooks() override;

    void slapdash() override;
    void invalidate() override;
    void halt() override;
    bool generationWait() override;

private:
    MainWindow* window;
    ShellHooks* previous;
};
