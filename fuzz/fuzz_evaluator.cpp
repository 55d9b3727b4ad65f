// User evaluator files: the kind test on every input, and for everything that is not a
// library the own-code module record (whole file, or sized at an offset as inside a rule
// file), bound and run for one generation in the emulator, which runs in a child process as
// in the programs: an input that brings the emulator down must still leave this process
// standing. Inputs that pass the kind test are never loaded: that would run them as native
// code.
#include <cstddef>
#include <cstdint>

#include "engine/worldmode.h"
#include "fuzz/harness.h"
#include "platform/elfkind.h"
#include "platform/shellhooks.h"
#include "platform/unicorn/isolatedcpu.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A small budget (milliseconds) so that a module that never returns is stopped well
    // inside the fuzzer's one-second limit.
    static IsolatedOwnCodeCpu cpu(50);
    static bool once = (quietMessages(), setOwnCodeCpu(&cpu), true);
    (void)once;
    if (size == 0)
        return 0;
    bool atOffset = data[0] & 1;
    const uint8_t* body = data + 1;
    size_t len = size - 1;
    bool library = isLibraryHeader(body, len) == True;
    if (library && !atOffset)
        return 0;
    size_t prefix = atOffset ? 11 : 0;
    const char* name = scratchFileWithPrefix(body, len, prefix);
    if (arule.loadcode(name, int32_t(prefix)) && arule.hasown()) {
        arule.runowncode(amap.oldv(), amap.newv(), data[0] & 2 ? True : False, int16_t(data[0] >> 2));
        arule.load("");  // unbind
    }
    return 0;
}
