// The comments of other programs' pattern files, for Pattern Info: RLE "#C", "#c", "#N"
// and "#O" lines (name and author), macrocell "#C" lines, Life 1.05 and 1.06 "#D" and "#C" lines, and the
// "!" lines of plaintext. Only the lines before the pattern itself are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace interop {

// Each comment without its marker and the space after it; "#N" names come as "Name: ...",
// "#O" as "Author: ...". At most maxComments lines of at most maxCommentLength bytes.
std::vector<std::string> patternComments(const uint8_t* data, size_t len);

constexpr size_t maxComments = 200;
constexpr size_t maxCommentLength = 400;

}  // namespace interop
