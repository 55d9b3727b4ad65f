// The command numbers of the main window (world/commands.h) and the window messages of its
// own. Every user action on the window arrives as one of the numbers and is handled by
// MainWindow::command.
#pragma once

#include "world/commands.h"

// The window message the soundtrack player posts when it has stopped.
constexpr int EndOfPlayNotice = 1025;

// The desktop program's own commands for worlds larger than the window, after the shared
// numbers of world/commands.h.
namespace cmd {
constexpr int WorldSize = 240;   // Options > World Size...: a new empty world of a chosen size
constexpr int ZoomIn = 241;      // the next scale up, from 1:64 to 32:1
constexpr int ZoomOut = 242;     // the next scale down
constexpr int ZoomFit = 243;     // the whole world in the window
constexpr int CentreView = 244;  // the view's middle on the live cells (Home)
constexpr int Overview = 245;    // a small picture of the whole world and the part in view
}  // namespace cmd
