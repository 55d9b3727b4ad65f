// Text from files as it reaches a terminal: every control character escaped, C0, DEL and
// C1 alike, whether the text is UTF-8 or not; everything else kept byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/readfile.h"

namespace {

std::string hexEscape(unsigned c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    return buf;
}

// U+0000..U+07FF in UTF-8, written out here rather than taken from the program.
std::string utf8(unsigned cp)
{
    if (cp < 0x80)
        return std::string(1, char(cp));
    return std::string{char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
}

}  // namespace

// Each byte alone: a byte of 0x80 or more alone is never well-formed UTF-8, so the C1
// range 0x80..0x9F is escaped as raw bytes and 0xA0..0xFF kept.
TEST(Printable, EscapesEverySingleControlByteAndKeepsTheRest)
{
    for (unsigned c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        EXPECT_EQ(printable(std::string(1, char(c))), control ? hexEscape(c) : std::string(1, char(c)));
    }
}

// As characters: U+0080..U+009F become \u00NN; U+007F is DEL; U+00A0 on is kept.
TEST(Printable, EscapesC1CharactersOfUtf8Text)
{
    for (unsigned cp = 0x7E; cp <= 0xA1; ++cp) {
        SCOPED_TRACE(cp);
        char want[8];
        std::snprintf(want, sizeof want, "\\u%04x", cp);
        const std::string expected = cp == 0x7F                 ? hexEscape(cp)
                                     : cp >= 0x80 && cp <= 0x9F ? std::string(want)
                                                                : utf8(cp);
        EXPECT_EQ(printable("a" + utf8(cp) + "b"), "a" + expected + "b");
    }
    struct Case {
        const char* name;
        std::string text, shown;
    } cases[] = {
        {"CSI as a character, then an escape",
         "x\xc2\x9b"
         "31m\x1b[0m",
         "x\\u009b31m\\x1b[0m"},
        {"Latin-1 with a raw CSI",
         "caf\xe9\x9b"
         "2J",
         "caf\xe9\\x9b2J"},
        {"overlong NEL: raw bytes", "\xc1\x85", "\xc1\\x85"},
        {"a lead byte cut off before a C1 byte", "\xe2\x82", "\xe2\\x82"},
        {"three- and four-byte characters kept", "\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
        {"DEL in a file name", "life\x7f.jc", "life\\x7f.jc"},
        {"backslash as itself", "a\\x41", "a\\x41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.text), c.shown);
    }
}
