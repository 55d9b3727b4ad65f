// The main window's handle as the core hands it to plug-ins (evalInit, evalConfig): opaque
// here. The desktop program sets it to its main window (a QWidget*); null without a window.
#pragma once

extern void* hWndMain;
