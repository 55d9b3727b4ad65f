// kineta-cli: the workbench without a window. The world starts as the desktop program's
// does when its window opens; then each command on the line is performed, in order, as
// the menu command, dialog action or key it names. Features of later work add their
// commands to the table in cli.cpp.
#pragma once

// Runs the tool; returns the exit status (0 success, 1 a command failed, 2 usage error).
int kinetaCliMain(int argc, char** argv);
