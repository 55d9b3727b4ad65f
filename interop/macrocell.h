// Macrocell patterns (.mc): "[M2]", '#R' rule and '#G' generation lines, then the nodes of
// a quadtree, children before parents: 8 x 8 leaves drawn with '.', '*' and '$' for two
// states, "1 a b c d" nodes of four cell states for more, and "k nw ne sw se" nodes that
// refer to earlier nodes by number (0 = empty). The last node is the whole pattern; a
// node of level k spans 2^k cells with cell (0, 0), the world's middle, at offset
// (2^(k-1), 2^(k-1) - 1) from its top-left corner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interop/pattern.h"
#include "interop/rulestring.h"

namespace interop {

// Bounded by a world of w x h cells: only the nodes that meet the kept window are walked.
bool readMacrocell(std::string_view text, ForeignPattern& out, std::string& error, int w, int h);

// A w x h world, states and rule handled as by writeRleBlock, its middle cell (w / 2, h / 2)
// at the origin; generation goes to '#G'. The root is the smallest level that holds the
// world around that origin (level 9 for 320 x 200).
std::string writeMacrocell(const std::vector<uint8_t>& states, int w, int h, const std::string& rule,
                           const RuleSpec* spec, int64_t generation);

}  // namespace interop
