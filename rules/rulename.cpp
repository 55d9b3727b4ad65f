/*
 * Keeps a rule string whole and cuts other names down to a file name without directory or
 * extension.
 */
#include "rules/rulename.h"

#include "interop/rulestring.h"

std::string shownRuleName(const char* name)
{
    std::string s = name ? name : "";
    interop::RuleSpec spec;
    std::string error;
    // Text that parses but differs from spec.name is shortened like a path.
    if (!s.empty() && interop::parseRuleString(s, spec, error) && spec.name == s)
        return s;
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos)
        s.erase(dot);
    for (char sep : {'\\', '/', ':'}) {
        const size_t at = s.rfind(sep);
        if (at != std::string::npos)
            return s.substr(at + 1);
    }
    return s;
}
