// Algorithmic rule names: anything with "(" and ")" that load accepts or refuses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "rules/rule.h"
#include "world/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), true);
    (void)once;
    if (size > 255)
        return 0;  // names live in 256-byte buffers
    std::string name(reinterpret_cast<const char*>(data), size);
    // Only the algorithmic path: a name without both brackets would open a file.
    if (name.find('\0') != std::string::npos || name.find('(') == std::string::npos ||
        name.find(')') == std::string::npos)
        return 0;
    arule.load(name.c_str());
    return 0;
}
