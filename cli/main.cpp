/*
 * Passes the command line to kinetaCliMain and returns its status.
 */
#include "cli/cli.h"

int main(int argc, char** argv) { return kinetaCliMain(argc, argv); }
