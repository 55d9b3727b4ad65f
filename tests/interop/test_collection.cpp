// Golly's own pattern collection (Debian package golly, /usr/share/golly/Patterns) read by
// both programs: every file whose rule both run and whose cells fit the world gives the
// same cells at generation 0 (up to translation, as each program places a pattern its own
// way) and at generation 200 (on the 320 x 200 torus, the cells placed as this program
// placed them). The test counts the files it compared; the count of mismatches is zero.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "interop/pattern.h"
#include "interop/rulestring.h"
#include "world/foreignpattern.h"

namespace {

constexpr int W = 320, H = 200;
const char* const COLLECTION = "/usr/share/golly/Patterns";

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

std::vector<uint8_t> slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Cells = std::vector<std::tuple<int64_t, int64_t, int>>;

// Live cells from the top-left corner of their box, in the file's own states.
Cells shape(const std::vector<uint8_t>& states, int w)
{
    Cells c;
    int64_t x0 = INT64_MAX, y0 = INT64_MAX;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i]) {
            x0 = std::min<int64_t>(x0, int64_t(i % size_t(w)));
            y0 = std::min<int64_t>(y0, int64_t(i / size_t(w)));
        }
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i])
            c.emplace_back(int64_t(i % size_t(w)) - x0, int64_t(i / size_t(w)) - y0, states[i]);
    return c;
}

// The file read as this program reads it, placed in the world; false when it is not read.
bool placed(const std::string& path, interop::ForeignPattern& p, std::vector<uint8_t>& states, bool& cropped,
            std::string& error)
{
    const std::vector<uint8_t> data = slurp(path);
    const interop::PatternFormat f = interop::detectFormat(path, data.data(), data.size());
    if (!interop::readPattern(f, data, p, error))
        return false;
    states = placeForeignPattern(p, W, H, cropped);
    return true;
}

}  // namespace

TEST(GollyCollection, EveryFileBothProgramsRunGivesTheSameCells)
{
    if (!*BGOLLY || !std::filesystem::is_directory(COLLECTION))
        GTEST_SKIP() << "Debian's golly package (bgolly and its patterns) is not installed";
    char tmpl[] = "/tmp/kineta-collection-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    auto file = [&](const char* n) { return dir + "/" + n; };

    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(COLLECTION))
        if (e.is_regular_file())
            paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());

    size_t compared = 0, mismatches = 0, notOurs = 0, otherRules = 0, tooLarge = 0;
    std::set<std::string> refused;  // formats this program does not read, by name
    for (const std::string& path : paths) {
        const std::vector<uint8_t> head = slurp(path);
        if (const char* kind = interop::refusedFormatName(path, head.data(), head.size());
            kind && interop::detectFormat(path, head.data(), head.size()) == interop::PatternFormat::None) {
            refused.insert(kind);
            continue;
        }
        interop::ForeignPattern p;
        std::vector<uint8_t> ours0;
        bool cropped = false;
        std::string error;
        if (!placed(path, p, ours0, cropped, error)) {
            // An MCell file of a family this world cannot run is refused, naming it.
            if (error.find("family, which this program cannot run") != std::string::npos) {
                ++otherRules;
                continue;
            }
            // Every pattern file of the collection in a format read here must be read.
            ADD_FAILURE() << path << ": " << error;
            ++notOurs;
            continue;
        }
        std::string rule = p.rule.empty() && !p.multiState ? "B3/S23" : p.rule;
        interop::RuleSpec spec;
        if (rule.empty() || !interop::parseRuleString(rule, spec, error)) {
            ++otherRules;
            continue;
        }
        if (cropped) {
            ++tooLarge;
            continue;
        }
        // HashLife reads and writes macrocell files (placed cells) but cannot run rules with
        // birth on no neighbours; QuickLife runs those, and its RLE output is compared from
        // the top-left live cell on.
        const bool b0 = spec.next[0] != 0;
        const std::string algo = spec.states > 2 ? "-a Generations" : b0 ? "-a QuickLife" : "-a HashLife";
        const std::string out200 = b0 ? file("ref.rle") : file("ref.mc");

        // Generation 0: the cells as bgolly reads the same file.
        std::string why;
        bool same = sh(std::string(BGOLLY) + " -q -q " + algo + " -m 0 -o " + quote(file("ref0.rle")) + " " +
                       quote(path)) == 0;
        interop::ForeignPattern r0;
        std::vector<uint8_t> theirs0;
        bool rc = false;
        same = same && placed(file("ref0.rle"), r0, theirs0, rc, why) && shape(ours0, W) == shape(theirs0, W);
        if (!same)
            why = "generation 0 differs " + why;

        // Generation 200 on the torus, both from the world as this program placed it.
        if (same) {
            same = sh(quote(KINETA_CLI) + " --pattern " + quote(path) + " --wrap on --save-pattern " +
                      quote(file("w.rle"))) == 0 &&
                   sh(quote(KINETA_CLI) + " --pattern " + quote(file("w.rle")) + " -n 200 --save-pattern " +
                      quote(file("ours.rle"))) == 0 &&
                   sh(std::string(BGOLLY) + " -q -q " + algo + " -r " + quote(spec.bare + ":T320,200") + " -m 200 -o " +
                      quote(out200) + " " + quote(file("w.rle"))) == 0;
            interop::ForeignPattern a, b;
            std::vector<uint8_t> ours, theirs;
            bool ca = false, cb = false;
            same = same && placed(file("ours.rle"), a, ours, ca, why) && placed(out200, b, theirs, cb, why) &&
                   (b0 ? shape(ours, W) == shape(theirs, W) : ours == theirs);
            if (!same)
                why = "generation 200 differs " + why;
        }
        ++compared;
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << path << " (" << rule << "): " << why;
        }
    }
    std::filesystem::remove_all(dir);
    std::string formats;
    for (const std::string& k : refused)
        formats += (formats.empty() ? "" : ", ") + k;
    std::printf("collection: %zu files compared, %zu mismatches; %zu with rules not run here, %zu larger than the "
                "world, %zu not read; refused as not patterns: %s\n",
                compared, mismatches, otherRules, tooLarge, notOurs, formats.c_str());
    EXPECT_GE(compared, 90u);
    EXPECT_EQ(mismatches, 0u);
}

// How real files write RLE, each read as bgolly reads the same bytes: the same cells from
// the top-left live cell on. Where bgolly 3.3 does not read a habit (a byte-order mark,
// the header's y before x) it is given the plain form of the same file.
TEST(GollyCollection, RleHabitsReadAsBgollyReadsThem)
{
    if (!*BGOLLY)
        GTEST_SKIP() << "bgolly (Debian package golly) is not installed";
    char tmpl[] = "/tmp/kineta-habits-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    struct Case {
        const char* what;
        std::string ours;
        std::string theirs;  // empty: the same bytes
        size_t cells;        // live cells, counted by hand
        const char* warning;
    };
    const Case cases[] = {
        {"count split by a line break", "x = 12, y = 1\n1\n2o!", "", 12, nullptr},
        {"count split over two breaks", "x = 0, y = 0\n2\n\n3o$o!", "", 24, nullptr},
        {"no header line", "bo$2bo$3o!", "", 5, nullptr},
        {"header smaller than the cells", "x = 1, y = 1\nbo$2bo$3o!", "", 5, nullptr},
        {"x = 0, y = 0", "x = 0, y = 0, rule = B3/S23\nbo$2bo$3o!", "", 5, nullptr},
        {"no closing '!'", "x = 3, y = 3\nbo$2bo$3o", "", 5, nullptr},
        {"byte-order mark", "\xEF\xBB\xBFx = 3, y = 3\nbo$2bo$3o!", "x = 3, y = 3\nbo$2bo$3o!", 5, nullptr},
        {"CR line ends", "#C c\rx = 3, y = 3\rbo$2bo$\r3o!\r", "", 5, nullptr},
        {"CR LF line ends", "#C c\r\nx = 3, y = 3\r\nbo$2bo$\r\n3o!\r\n", "", 5, nullptr},
        {"y before x", "y = 3, x = 3\nbo$2bo$3o!", "x = 3, y = 3\nbo$2bo$3o!", 5, nullptr},
        {"unknown letters are empty cells", "x = 3, y = 3, rule = B3/S23\nbzk$2bo$3o!", "", 4, "the letters zk"},
        {"a state prefix alone is a live cell", "x = 3, y = 3, rule = B3/S23\nbo$2bo$3q!", "", 5, "the letter q"},
        {"'$' ending the last row", "x = 3, y = 3\nbo$2bo$3o$!", "", 5, nullptr},
        {"row ends past the header", "x = 3, y = 3\nbo$2bo$3o5$!", "", 5, nullptr},
        {"underscore rule", "x = 3, y = 3, rule = B3_S23-a4ei6\nbo$2bo$3o!", "", 5, nullptr},
    };
    for (const Case& c : cases) {
        const std::string in = dir + "/in.rle", plain = dir + "/plain.rle", ref = dir + "/ref.rle";
        std::ofstream(in, std::ios::binary) << c.ours;
        std::ofstream(plain, std::ios::binary) << (c.theirs.empty() ? c.ours : c.theirs);
        ASSERT_EQ(sh(std::string(BGOLLY) + " -q -q -m 0 -o " + quote(ref) + " " + quote(plain)), 0) << c.what;
        interop::ForeignPattern p, r;
        std::vector<uint8_t> ours, theirs;
        bool cropped = false;
        std::string error;
        ASSERT_TRUE(placed(in, p, ours, cropped, error)) << c.what << ": " << error;
        ASSERT_TRUE(placed(ref, r, theirs, cropped, error)) << c.what << ": " << error;
        const Cells mine = shape(ours, W);
        EXPECT_EQ(mine, shape(theirs, W)) << c.what;
        EXPECT_EQ(mine.size(), c.cells) << c.what;
        if (c.warning) {
            ASSERT_EQ(p.warnings.size(), 1u) << c.what;
            EXPECT_NE(p.warnings[0].find(c.warning), std::string::npos) << p.warnings[0];
        } else {
            EXPECT_TRUE(p.warnings.empty()) << c.what;
        }
    }
    std::filesystem::remove_all(dir);
}

// Macrocell files as bgolly writes them, around an origin of its choosing: every cell that
// fits the world is kept (six cells 200 apart, a 300 x 180 soup), counted in the RLE given
// to bgolly.
TEST(GollyCollection, MacrocellFilesOfGollyKeepEveryCell)
{
    if (!*BGOLLY)
        GTEST_SKIP() << "bgolly (Debian package golly) is not installed";
    char tmpl[] = "/tmp/kineta-mc-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::string soup = "x = 300, y = 180, rule = B3/S23\n";
    size_t soupCells = 0;
    uint32_t g = 7;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 300; ++x) {
            g = g * 1103515245u + 12345u;
            const bool on = (g >> 16) % 5 == 0;
            soup += on ? 'o' : 'b';
            soupCells += on;
        }
        soup += y + 1 < 180 ? "$\n" : "!\n";
    }
    const std::pair<std::string, size_t> cases[] = {
        {"x = 200, y = 3, rule = B3/S23\no198bo$o198bo$o198bo!\n", 6},
        {soup, soupCells},
    };
    for (const auto& [rle, cells] : cases) {
        std::ofstream(dir + "/in.rle") << rle;
        ASSERT_EQ(sh(std::string(BGOLLY) + " -q -q -a HashLife -m 0 -o " + quote(dir + "/out.mc") + " " +
                     quote(dir + "/in.rle")),
                  0);
        interop::ForeignPattern p;
        std::vector<uint8_t> states;
        bool cropped = true;
        std::string error;
        ASSERT_TRUE(placed(dir + "/out.mc", p, states, cropped, error)) << error;
        EXPECT_FALSE(cropped);
        EXPECT_EQ(p.live, cells);
        EXPECT_EQ(size_t(std::count(states.begin(), states.end(), 1)), cells);
    }
    std::filesystem::remove_all(dir);
}

// The MCell files this program writes, read back by bgolly: the same cells in the same
// places (bgolly makes the board and wrap a bounded grid of the world's size), and the same
// rule.
TEST(GollyCollection, McellFilesWeWriteReadInBgolly)
{
    if (!*BGOLLY)
        GTEST_SKIP() << "bgolly (Debian package golly) is not installed";
    char tmpl[] = "/tmp/kineta-mcl-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::pair<const char*, const char*> cases[] = {
        {"B36/S23", "-a HashLife"}, {"345/2/4", "-a Generations"}, {"B3/S23", "-a HashLife"}};
    for (const auto& [rule, algo] : cases) {
        // A soup of the rule's states: a few generations of it from a random map.
        for (const char* wrap : {"on", "off"}) {
            const std::string mcl = dir + "/w.mcl", rle = dir + "/w.rle", ref = dir + "/ref.mc";
            ASSERT_EQ(sh(quote(KINETA_CLI) + " --seed 3 --rule " + quote(rule) + " --wrap " + wrap +
                         " --planes clear 1-7 -n 5 --save-pattern " + quote(mcl) + " --save-pattern " + quote(rle)),
                      0)
                << rule;
            ASSERT_EQ(sh(std::string(BGOLLY) + " -q -q " + algo + " -m 0 -o " + quote(ref) + " " + quote(mcl)), 0)
                << rule;
            interop::ForeignPattern ours, theirs, back;
            std::vector<uint8_t> a, b, c;
            bool cropped = false;
            std::string error;
            ASSERT_TRUE(placed(rle, ours, a, cropped, error)) << error;
            ASSERT_TRUE(placed(ref, theirs, b, cropped, error)) << error;
            ASSERT_TRUE(placed(mcl, back, c, cropped, error)) << error;
            EXPECT_GT(ours.live, 100u) << rule;
            EXPECT_EQ(a, b) << rule << " wrap " << wrap;
            EXPECT_EQ(a, c) << rule << " wrap " << wrap;
            interop::RuleSpec spec;
            ASSERT_TRUE(interop::parseRuleString(rule, spec, error));
            EXPECT_EQ(theirs.rule, spec.bare + (std::string(wrap) == "on" ? ":T320,200" : ":P320,200"));
        }
    }
    std::filesystem::remove_all(dir);
}
