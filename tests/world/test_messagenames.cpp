// File names and names a rule requests reach messages with their control characters
// escaped (C0, DEL and C1), on every path that names a file.
#include "display/screen.h"
#include "messagelog.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "worldfixture.h"

namespace {

// A byte of the text that a terminal could take as a control (a diagnostic's own line end
// aside, which the sinks drop).
bool holdsRawControl(std::string s)
{
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F ||
            (c >= 0x80 && c <= 0x9F && !(i > 0 && static_cast<unsigned char>(s[i - 1]) == 0xC2)))
            return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

class MessageNames : public WorldTest {};

TEST_F(MessageNames, ControlCharactersInNamesAreEscapedInEveryMessage)
{
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string bytes;  // the name's own bytes
        std::string shown;  // as the message must show them
    } names[] = {
        {"DEL",
         "a\x7f"
         "b",
         "a\\x7fb"},
        {"escape", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"C1 as UTF-8",
         "a\xc2\x9b"
         "2Jb",
         "a\\u009b2Jb"},
        {"C1 as a raw byte",
         "a\x9b"
         "2Jb",
         "a\\x9b2Jb"},
    };
    for (const Case& n : names) {
        SCOPED_TRACE(n.name);
        const std::string missing = dir.file(n.bytes + ".jcp");
        const std::string unwritable = dir.file("none/" + n.bytes + ".jcp");  // in a folder that does not exist
        RecordingMessageSink sink;
        EXPECT_FALSE(amap.load(missing.c_str(), 0));
        EXPECT_FALSE(amap.dump(unwritable.c_str(), False, False, 0));
        EXPECT_FALSE(amap.dump(unwritable.c_str(), True, False, 0));
        EXPECT_FALSE(arule.dump(unwritable.c_str(), False));
        // A rule asking for a pattern outside its folder: the request is named, not opened.
        const std::string ruleFile = dir.file("r.jc");
        const std::string request = "../" + n.bytes;
        Bytes record = {67, uint8_t(request.size())};
        record.insert(record.end(), request.begin(), request.end());
        writeBytes(ruleFile, identityRuleFile(record, {}));
        ASSERT_TRUE(arule.load(ruleFile.c_str()));
        rulemodes(ruleFile.c_str());
        std::vector<std::string> all = told(sink);
        ASSERT_GE(all.size(), 5u);
        for (const std::string& m : all) {
            EXPECT_FALSE(holdsRawControl(m)) << m;
        }
        EXPECT_NE(all[0].find(n.shown), std::string::npos) << all[0];
        bool named = false;
        for (const std::string& m : all)
            named = named || m.find("none/" + n.shown) != std::string::npos;
        EXPECT_TRUE(named);
        EXPECT_EQ(all.back(), "box! The rule requests the file \"../" + n.shown +
                                  "\", which is not a plain file name; it was not opened.");
    }
}
