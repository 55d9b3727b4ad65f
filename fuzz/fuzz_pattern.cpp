// Pattern files in every form, on their own and embedded at an offset as in an experiment.
// The first input byte chooses the offset, so both paths are explored.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "world/globals.h"
#include "world/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), amap.setscreen(&ascreen), true);
    (void)once;
    if (size == 0)
        return 0;
    size_t prefix = data[0] & 1 ? 37 : 0;
    const char* name = scratchFileWithPrefix(data + 1, size - 1, prefix);
    amap.load(name, int32_t(prefix));
    return 0;
}
