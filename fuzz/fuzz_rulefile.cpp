// Rule files: the opcode stream, its requests and the trailing bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "rules/rule.h"
#include "world/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), true);
    (void)once;
    arule.load(scratchFile(data, size));
    return 0;
}
