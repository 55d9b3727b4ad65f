// PNG pictures through libpng: every colour type, depth and damaged chunk.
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
    interop::ForeignPattern p;
    std::string error;
    interop::readPattern(interop::PatternFormat::Png, std::vector<uint8_t>(data, data + size), p, error);
    return 0;
}
