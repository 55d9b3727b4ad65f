#include "rules/foreignrule.h"

#include <cstring>
#include <vector>

#include "platform/readfile.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "world/globals.h"
#include "world/map.h"

bool currentRuleSpec(interop::RuleSpec& spec)
{
    // The name alone could be a rule file's path that reads like a rule string.
    std::string error;
    if (!interop::parseRuleString(arule.name(), spec, error))
        return false;
    static std::vector<uint8_t> table(rule::TABLE_SIZE);
    interop::fillTable(spec, table.data());
    return std::memcmp(table.data(), arule.ltab(), rule::TABLE_SIZE) == 0;
}

PatternRule patternRule(const interop::ForeignPattern& p, const std::string& what)
{
    PatternRule r;
    std::string error;
    if (p.rule.empty()) {
        // Other programs read a two-state file without a rule as Life.
        if (!p.ruleOfItsOwn && !p.multiState && interop::parseRuleString("B3/S23", r.spec, error))
            r.apply = true;
        return r;
    }
    if (interop::parseRuleString(p.rule, r.spec, error)) {
        r.apply = true;
        // Loading the rule says so when its grid is not the world's size.
        r.generations = r.spec.states > 2;
        return r;
    }
    if (interop::isGollyRuleName(p.rule))
        r.warning = "The rule \"" + printable(p.rule) + "\" of the pattern " + what +
                    " is a rule defined in a Golly rule file, which this program does not read; the cells are "
                    "loaded with the current rule.";
    else
        r.warning = "The rule \"" + printable(p.rule) + "\" of the pattern " + what + " cannot be built here (" +
                    printable(error) + "); the current rule stays.";
    return r;
}

void applyPatternRule(const PatternRule& r)
{
    if (!r.apply)
        return;
    const Boolean torus = amap.torus();
    arule.loadstring(r.spec.name.c_str());
    rulemodes("");
    if (r.spec.wrap == interop::GridWrap::None)
        amap.settorus(torus);
}
