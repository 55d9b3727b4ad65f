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
        bool same = sh(std::string(BGOLLY) + " -q -q " + algo + " -m 0 -o " + quote(file("ref0.rle")) + " " + quote(path)) == 0;
        interop::ForeignPattern r0;
        std::vector<uint8_t> theirs0;
        bool rc = false;
        same = same && placed(file("ref0.rle"), r0, theirs0, rc, why) && shape(ours0, W) == shape(theirs0, W);
        if (!same)
            why = "generation 0 differs " + why;

        // Generation 200 on the torus, both from the world as this program placed it.
        if (same) {
            same = sh(quote(KINETA_CLI) + " --pattern " + quote(path) + " --wrap on --save-pattern " + quote(file("w.rle"))) == 0 &&
                   sh(quote(KINETA_CLI) + " --pattern " + quote(file("w.rle")) + " -n 200 --save-pattern " + quote(file("ours.rle"))) == 0 &&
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
