// Pattern comments for Pattern Info: each format's comment lines, in order, only those
// before the pattern, and the caps on their number and length.
#include "interop/comments.h"

#include <gtest/gtest.h>

namespace {

// The text is passed as a pointer and a length, so no terminating zero is needed; a string literal
// given as argument is copied up to its first zero byte.
std::vector<std::string> commentsOf(const std::string& text)
{
    return interop::patternComments(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(PatternComments, EachFormatsLines)
{
    // A bare "!" in plaintext counts as an empty comment, while a bare "#N" in Life 1.05 adds
    // nothing. The "#C after" line follows the closing "!" and so is missing from the wanted list.
    const struct {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"#N Glider\r\n#O Someone\r\n#C one\r\n#c two\r\nx = 3, y = 3\r\nbo$2bo$3o!\r\n#C after\r\n",
         {"Name: Glider", "Author: Someone", "one", "two"}},
        {"[M2] (golly 4.0)\n#R B3/S23\n#G 12\n#C note\n$$*$\n", {"note"}},
        {"#Life 1.06\n#D about\n0 1\n", {"about"}},
        {"#Life 1.05\n#D first\n#N\n#P 0 0\n.*\n", {"first"}},
        {"!Name: blinker\n!\nOOO\n", {"Name: blinker", ""}},
        {"x = 1, y = 1\no!\n", {}},
        {"\x89PNG\r\n\x1a\n#C", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commentsOf(c.text), c.want) << c.text;
}

TEST(PatternComments, AreCapped)
{
    // Five lines more than the cap, numbered from 0, show that the first ones are kept: the last
    // kept is maxComments - 1.
    std::string many;
    for (size_t i = 0; i < interop::maxComments + 5; ++i)
        many += "#C " + std::to_string(i) + "\n";
    const auto got = commentsOf(many);
    ASSERT_EQ(got.size(), interop::maxComments);
    EXPECT_EQ(got.back(), std::to_string(interop::maxComments - 1));
    const std::string longest(interop::maxCommentLength, 'a');
    // A comment of exactly the cap stays whole; with one "b" more it is cut to the same string.
    EXPECT_EQ(commentsOf("#C " + longest + "\n"), std::vector<std::string>{longest});
    EXPECT_EQ(commentsOf("#C " + longest + "b\n"), std::vector<std::string>{longest});
}

}  // namespace
