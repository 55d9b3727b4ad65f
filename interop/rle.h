// RLE patterns: a header "x = m, y = n, rule = R" after optional '#' lines, then runs of
// cell letters ('b' / 'o' for two states; '.', 'A' to 'X', 'pA' to 'yO' for states up to
// 255), '$' ending rows and '!' ending the pattern. Positions from "#R x y", "#P x y" or
// "#CXRLE Pos=x,y" are taken from the world's middle; without one the pattern is centred.
// Read as files in the wild are written: the header may be missing or give a size smaller
// than the cells (the cells decide), a run count may be split by a line break, the '!' may
// be missing, and an unknown letter is an empty cell (with a warning).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interop/pattern.h"
#include "interop/rulestring.h"

namespace interop {

bool readRle(std::string_view text, ForeignPattern& out, Canvas& cells, std::string& error);

// states: a w x h world (or a selection of one), our states row by row. rule: the
// header's rule, or empty for none (the file then carries NO_RULE_MARK). spec: that rule,
// whose Generations states are written as the format's; when a cell holds a state the rule
// cannot, states are written as they are and the rule left out, so the file still gives
// back this world. Lines are at most 70 characters.
std::string writeRleBlock(const std::vector<uint8_t>& states, int w, int h, const std::string& rule,
                          const RuleSpec* spec);
// The same for the 320 x 200 world.
std::string writeRle(const std::vector<uint8_t>& states, const std::string& rule, const RuleSpec* spec);

// The letters of state s in a multi-state pattern (".", "A".."X", "pA".."yO").
std::string rleStateLetters(int s);

}  // namespace interop
