// The forms Save Pattern writes, as every front end offers them: the shared table holds the
// forms the formats define, the batch tool saves each of them by name and by ending and
// lists them in its help and its errors, and the page saves the same forms (tests/shell and
// tests/python check the desktop program's menu and Python).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interop/pattern.h"

namespace {

using interop::FormKind;
using interop::PatternFormat;

// Each form as its format defines it: the name the tools take, the endings that choose it,
// and the first bytes of what it writes.
const struct {
    const char* name;
    const char* endings;
    FormKind kind;
    PatternFormat format;
    std::string head;
} EXPECTED[] = {
    {"binz", ".jcp", FormKind::Own, PatternFormat::None, std::string(":\0", 2)},  // ':' then 0: compressed
    {"bin", "", FormKind::Own, PatternFormat::None, ":\x01"},
    {"asciiz", "", FormKind::Own, PatternFormat::None, "*"},  // runs are written as '*' count
    {"ascii", "", FormKind::Own, PatternFormat::None, "0 "},
    {"bmp", ".bmp", FormKind::Bitmap, PatternFormat::None, "BM"},
    {"rle", ".rle", FormKind::Foreign, PatternFormat::Rle, "x = "},
    {"png", ".png", FormKind::Foreign, PatternFormat::Png, "\x89PNG\r\n\x1a\n"},
    {"cells", ".cells", FormKind::Foreign, PatternFormat::Plaintext, "!"},
    {"mc", ".mc", FormKind::Foreign, PatternFormat::Macrocell, "[M2]"},
    {"life", ".lif .life", FormKind::Foreign, PatternFormat::Life106, "#Life 1.06"},
    {"mcl", ".mcl", FormKind::Foreign, PatternFormat::Mcell, "#MCell"},
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(PatternForms, TheTableHoldsTheFormsTheFormatsDefine)
{
    ASSERT_EQ(std::size(interop::PATTERN_FORMS), std::size(EXPECTED));
    std::string names;
    for (size_t i = 0; i < std::size(EXPECTED); ++i) {
        const interop::PatternForm& f = interop::PATTERN_FORMS[i];
        SCOPED_TRACE(EXPECTED[i].name);
        EXPECT_STREQ(f.name, EXPECTED[i].name);
        EXPECT_STREQ(f.extensions, EXPECTED[i].endings);
        EXPECT_EQ(f.kind, EXPECTED[i].kind);
        EXPECT_EQ(f.format, EXPECTED[i].format);
        EXPECT_EQ(interop::patternFormNamed(EXPECTED[i].name), &f);
        names += (i ? "|" : "") + std::string(EXPECTED[i].name);
    }
    EXPECT_EQ(interop::patternFormNames("|"), names);
    EXPECT_EQ(interop::patternFormNamed("gif"), nullptr);
    EXPECT_EQ(interop::patternFormNamed("RLE"), nullptr);  // names are exact, endings are not
    EXPECT_EQ(interop::patternFormNamed(""), nullptr);

    const struct {
        const char* file;
        const char* form;
    } ends[] = {
        {"a.RLE", "rle"},     {"a.mc", "mc"},   {"a.mcl", "mcl"},     {"a.lif", "life"}, {"a.Life", "life"},
        {"a.cells", "cells"}, {"a.png", "png"}, {"a.bmp", "bmp"},     {"a.jcp", "binz"}, {"a", "binz"},
        {"", "binz"},         {"rle", "binz"},  {"a.rle.gz", "binz"}, {".mc", "mc"},
    };
    for (const auto& e : ends)
        EXPECT_STREQ(interop::patternFormForFile(e.file).name, e.form) << e.file;
}

class PatternFormsCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kineta-forms-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream(dir + "/g.rle") << "x = 3, y = 3\nbo$2bo$3o!\n";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    int run(const std::string& args, std::string* err = nullptr) const
    {
        const std::string cmd = "cd '" + dir + "' && '" KINETA_CLI "' " + args + " >.out 2>.err </dev/null";
        const int raw = std::system(cmd.c_str());
        if (err)
            *err = slurp(dir + "/.err");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string dir;
};

TEST_F(PatternFormsCli, SavesEveryFormByNameAndByEnding)
{
    for (const auto& e : EXPECTED) {
        SCOPED_TRACE(e.name);
        const std::string named = std::string("named.") + e.name;
        ASSERT_EQ(run("--pattern g.rle --save-pattern " + named + " --format " + e.name), 0);
        const std::string bytes = slurp(dir + "/" + named);
        EXPECT_EQ(bytes.substr(0, e.head.size()), e.head);
        if (e.format != PatternFormat::None) {
            EXPECT_EQ(interop::detectFormat("", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                      e.format);
        }
        // Each ending chooses its form without --format.
        std::istringstream endings(e.endings);
        for (std::string end; endings >> end;) {
            const std::string file = "by" + end;
            ASSERT_EQ(run("--pattern g.rle --save-pattern " + file), 0) << end;
            EXPECT_EQ(slurp(dir + "/" + file), bytes) << end;
        }
    }
}

// In a world of another size the forms that hold a world of any size save it whole (and a
// world opened to fit gives the size back), the program's own forms are refused.
TEST_F(PatternFormsCli, AtOtherSizesTheWorldSavesWholeOrIsRefused)
{
    for (const auto& e : EXPECTED) {
        SCOPED_TRACE(e.name);
        const std::string file = std::string("sized.") + e.name;
        std::string err;
        const int status = run("--size 333x77 --pattern g.rle --save-pattern " + file + " --format " + e.name, &err);
        if (e.kind == FormKind::Own) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(err.find("a .jcp pattern holds the 320 x 200 world only, and this world is 333 x 77"),
                      std::string::npos)
                << err;
            EXPECT_FALSE(std::ifstream(dir + "/" + file).good());
            continue;
        }
        ASSERT_EQ(status, 0) << err;
        // A Life 1.06 file has no size beyond its cells' box, a 3 x 3 glider, which gives the
        // smallest world; the macrocell file names the grid in its rule, B3/S23:T333,77.
        ASSERT_EQ(run("--size fit --pattern " + file + " --save-pattern back.rle", &err), 0) << err;
        const std::string back = slurp(dir + "/back.rle");
        const size_t header = back.find("x = ");
        ASSERT_NE(header, std::string::npos);
        EXPECT_EQ(back.substr(header, back.find_first_of(",\n", back.find("y = ")) - header),
                  e.format == PatternFormat::Life106 ? "x = 8, y = 8" : "x = 333, y = 77");
    }
    std::string err;
    EXPECT_EQ(run("--size 333x77 --save-experiment e.jc", &err), 1);
    EXPECT_NE(err.find("an experiment holds the pattern of the 320 x 200 world only"), std::string::npos) << err;
    EXPECT_FALSE(std::ifstream(dir + "/e.jc").good());
    ASSERT_EQ(run("info sized.rle"), 0);
    EXPECT_NE(slurp(dir + "/.out")
                  .find("pattern size:      333 x 77 cells\nfits:              no: larger than the "
                        "320 x 200 world"),
              std::string::npos)
        << slurp(dir + "/.out");
}

TEST_F(PatternFormsCli, HelpAndErrorsListEveryForm)
{
    std::string names, bars;
    for (const auto& e : EXPECTED) {
        names += (names.empty() ? "" : ", ") + std::string(e.name);
        bars += (bars.empty() ? "" : "|") + std::string(e.name);
    }
    std::string err;
    EXPECT_EQ(run("--save-pattern x --format gif", &err), 2);
    EXPECT_NE(err.find("unknown pattern format 'gif' (" + names + ")"), std::string::npos) << err;
    ASSERT_EQ(run("--help"), 0);
    EXPECT_NE(slurp(dir + "/.out").find("--format " + bars + "]"), std::string::npos);
}

// The page saves every form but PNG (it writes no PNG patterns; its picture of the world
// comes from its canvas), each through the shared table's name, and offers each in its list.
TEST(PatternForms, ThePageSavesTheSameForms)
{
    const std::string app = slurp(KINETA_SOURCE_DIR "/web/site/app.js");
    const std::string html = slurp(KINETA_SOURCE_DIR "/web/site/index.html");
    ASSERT_FALSE(app.empty());
    std::set<std::string> saved, offered;
    const std::regex entry(R"(\n\s*'?([a-z-]+)'?: \['[^']*', \(f\) => api\.savePattern\(f, '([a-z]+)'\)\])");
    for (std::sregex_iterator m(app.begin(), app.end(), entry), end; m != end; ++m) {
        saved.insert((*m)[2]);
        EXPECT_NE(html.find("<option value=\"" + (*m)[1].str() + "\">"), std::string::npos) << (*m)[1];
    }
    std::set<std::string> want;
    for (const auto& e : EXPECTED)
        if (e.format != PatternFormat::Png)
            want.insert(e.name);
    EXPECT_EQ(saved, want);
}

}  // namespace
