// RLE text through the whole load: the reader, the rule it names, Generations states and
// the world they land in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "interop/pattern.h"
#include "world/foreignpattern.h"
#include "world/globals.h"
#include "world/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), amap.setscreen(&ascreen), true);
    (void)once;
    interop::ForeignPattern p;
    std::string error;
    interop::readPattern(interop::PatternFormat::Rle, std::vector<uint8_t>(data, data + size), p, error);
    bool recognised = false;
    loadPatternText(std::string(reinterpret_cast<const char*>(data), size), recognised);
    return 0;
}
