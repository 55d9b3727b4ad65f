// MCell files: the '#' lines, the families and the cells of the '#L' lines.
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
    interop::readPattern(interop::PatternFormat::Mcell, std::vector<uint8_t>(data, data + size), p, error);
    return 0;
}
