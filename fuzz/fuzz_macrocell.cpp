// Macrocell quadtrees: node references, levels and leaves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "interop/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), true);
    (void)once;
    // Built afresh for each input, so one input's cells or message cannot affect the next.
    interop::ForeignPattern p;
    std::string error;
    interop::readPattern(interop::PatternFormat::Macrocell, std::vector<uint8_t>(data, data + size), p, error);
    return 0;
}
