// Plaintext patterns (.cells): '!' comment lines, then one line per row of '.' (dead) and
// 'O' or '*' (alive). Two states only; the pattern is centred in the world.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interop/pattern.h"

namespace interop {

bool readPlaintext(std::string_view text, ForeignPattern& out, Canvas& cells, std::string& error);
// The whole w x h world (rows kept at their places: the first row is written at full width
// and empty rows as "."); false when a cell holds a state other than 0 or 1. Without
// ruleNamed the file carries NO_RULE_MARK.
bool writePlaintext(const std::vector<uint8_t>& states, int w, int h, bool ruleNamed, std::string& text,
                    std::string& error);

}  // namespace interop
