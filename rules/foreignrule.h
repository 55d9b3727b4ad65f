// The program's rule seen from other programs' files: whether the current rule is one a
// rule string names (so that a written file can name it), and what the rule a foreign
// pattern names (or does not name) does to the program's rule when the pattern is loaded.
// The decision is made before anything changes, so that a pattern can still be refused.
#pragma once

#include <string>

#include "engine/boolean.h"
#include "interop/pattern.h"
#include "interop/rulestring.h"

// Whether the program's current rule is one built from a rule string (its name parses and
// its table is that rule's), and its spec.
bool currentRuleSpec(interop::RuleSpec& spec);

// What loading a foreign pattern does to the rule.
struct PatternRule {
    bool apply = false;        // load spec as Load Rule would
    interop::RuleSpec spec;    // the rule to load, or the rule the file's states follow
    bool generations = false;  // the file's states are a Generations rule's (to translate)
    std::string warning;       // why the current rule stays
};

// The decision for pattern p: the rule it names when that can be built; B3/S23 for a
// two-state file that names none (the wider world's default); the current rule for a
// multi-state file that names none, for a file this program marked as written under a
// rule of its own, and (with a warning) for a rule that cannot be built here.
PatternRule patternRule(const interop::ForeignPattern& p, const std::string& what);

// Loads the decided rule into the program's rule (a plain two-dimensional world, no
// textures); a rule without a grid keeps the world's wrap.
void applyPatternRule(const PatternRule& r);
