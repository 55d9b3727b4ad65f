// Life 1.06 (a line "x y" per live cell, relative to the world's middle) and Life 1.05
// ('#P x y' blocks of '.' and '*' rows, a bare '#P' a block at 0 0, '#N' for Life's rule,
// '#R s/b' for another).
// Both two-state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interop/pattern.h"

namespace interop {

bool readLife106(std::string_view text, ForeignPattern& out, Canvas& cells, std::string& error);
bool readLife105(std::string_view text, ForeignPattern& out, Canvas& cells, std::string& error);
// False when a cell holds a state other than 0 or 1. Without ruleNamed the file carries
// NO_RULE_MARK.
// states: a w x h world; cells are written relative to its middle cell (w / 2, h / 2).
bool writeLife106(const std::vector<uint8_t>& states, int w, int h, bool ruleNamed, std::string& text,
                  std::string& error);

}  // namespace interop
