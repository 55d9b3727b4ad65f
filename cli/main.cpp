#include "cli/cli.h"

int main(int argc, char** argv) { return kinetaCliMain(argc, argv); }

// Unicorn keeps a little memory for good when a module writes to the block its code lives
// in; that is the library's, so the leak checker of sanitizer builds lets it be.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libunicorn.so\n";
}
