// The command numbers of the main window (world/commands.h) and the window messages of its
// own. Every user action on the window arrives as one of the numbers and is handled by
// MainWindow::command.
#pragma once

#include "world/commands.h"

// The window message the soundtrack player posts when it has stopped.
constexpr int EndOfPlayNotice = 1025;
