// Rule strings of other programs: parsed, and when they parse, built into a table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "interop/rulestring.h"
#include "rules/rule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), true);
    (void)once;
    static std::vector<uint8_t> table(rule::TABLE_SIZE);
    interop::RuleSpec spec;
    std::string error;
    interop::buildRuleFromString(std::string(reinterpret_cast<const char*>(data), size), table.data(), spec, error);
    return 0;
}
