// Palette files, text and binary, on their own and embedded at an offset; the first input
// byte chooses the offset.
#include <cstddef>
#include <cstdint>

#include "display/screen.h"
#include "fuzz/harness.h"
#include "world/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), true);
    (void)once;
    if (size == 0)
        return 0;
    size_t prefix = data[0] & 1 ? 23 : 0;
    ascreen.load_pal(scratchFileWithPrefix(data + 1, size - 1, prefix), int32_t(prefix));
    return 0;
}
