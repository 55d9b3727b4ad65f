/*
 * Forwards the installed shell hooks to the main window and its view, and puts the previous hooks
 * back when the object is destroyed.
 */
#include "shell/qtshellhooks.h"

#include "shell/mainwindow.h"
#include "shell/worldview.h"

QtShellHooks::QtShellHooks(MainWindow* w) : window(w), previous(setShellHooks(this)) {}

QtShellHooks::~QtShellHooks() { setShellHooks(previous); }

void QtShellHooks::slapdash() { window->slapdash(); }

void QtShellHooks::invalidate() { window->view()->update(); }

void QtShellHooks::halt() { window->halt(); }

bool QtShellHooks::generationWait() { return window->waitDuringGeneration(); }
