// Life 1.06 (a line "x y" per live cell, relative to the world's middle) and Life 1.05
// ('#P x y' blocks of '.' and '*' rows, '#N' for Life's rule, '#R s/b' for another).
// Both two-state.
#pragma once

#include <string>
#include <vector>

#include "interop/pattern.h"

namespace interop {

bool readLife106(const std::string& text, ForeignPattern& out, std::string& error);
bool readLife105(const std::string& text, ForeignPattern& out, std::string& error);
// False when a cell holds a state other than 0 or 1.
bool writeLife106(const std::vector<uint8_t>& states, std::string& text, std::string& error);

}  // namespace interop
