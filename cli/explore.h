// kineta-cli explore: the rule explorer's command line (explore/ does the work).
#pragma once

// args after the word "explore"; returns the exit status (0, 1 failed, 2 usage, 130 interrupted).
int exploreCommand(int argc, char** argv);
