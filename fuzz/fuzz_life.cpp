// Life 1.05 and 1.06 files; the first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "interop/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initialiser runs once, so the sink is installed by the first input alone.
    static bool once = (quietMessages(), true);
    (void)once;
    // Without a first byte there is nothing to choose a reader by.
    if (size == 0)
        return 0;
    interop::ForeignPattern p;
    std::string error;
    const auto f = data[0] & 1 ? interop::PatternFormat::Life105 : interop::PatternFormat::Life106;
    interop::readPattern(f, std::vector<uint8_t>(data + 1, data + size), p, error);
    return 0;
}
