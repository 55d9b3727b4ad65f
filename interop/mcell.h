// MCell files (.mcl): "#MCell" first, then '#' lines: #GAME (the rule family), #RULE (the
// rule in the family's notation: S/B for Life, S/B/C for Generations), #BOARD WxH, #WRAP 0
// or 1, #D description, and #L lines whose concatenation is the pattern: runs of '.' (dead)
// and 'A' to 'X' (states 1 to 24, a lower-case 'a' to 'j' before one adding 24 each), '$'
// ending rows, a count before any of them. The pattern is centred. Read for the Life and
// Generations families, which the two-dimensional world runs; the other families (Larger
// than Life, rule tables, weighted and cyclic rules, one-dimensional and Margolus rules)
// need neighbourhoods or tables this world has not, and are refused naming the family.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interop/pattern.h"
#include "interop/rulestring.h"

namespace interop {

bool readMcell(std::string_view text, ForeignPattern& out, Canvas& cells, std::string& error);

// The w x h world as an MCell file of the Life or Generations family (spec: the world's
// rule, torus: its wrap; the board is the world's size); false with error for a rule of no
// such family or a cell the rule cannot hold.
bool writeMcell(const std::vector<uint8_t>& states, int w, int h, const RuleSpec* spec, bool torus, std::string& text,
                std::string& error);

}  // namespace interop
