// The batch tool against bgolly on worlds larger than 320 x 200: soups of a million cells
// on a 1024 x 1024 torus, and every Life pattern of Golly's own collection that the default
// world cannot hold, opened whole in a world of its own size (--size fit) and run on a torus
// of that size beside bgolly's bounded grid of the same size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/geometry.h"
#include "interop/pattern.h"
#include "interop/rle.h"
#include "interop/rulestring.h"
#include "world/foreignpattern.h"

namespace {

const char* const LIFE_FOLDER = "/usr/share/golly/Patterns/Life";

// Under AddressSanitizer the largest worlds take minutes; the plain build compares them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t LARGEST_COMPARED = 1024;
#else
constexpr int64_t LARGEST_COMPARED = Geometry::MAX_SIDE;
#endif

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A command's status; its output goes nowhere, and it is stopped after two minutes.
int sh(const std::string& cmd) { return std::system(("timeout 120 " + cmd + " >/dev/null 2>&1").c_str()); }

std::vector<uint8_t> slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Scratch {
    std::string dir;
    Scratch()
    {
        char tmpl[] = "/tmp/kineta-golly-sizes-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string file(const std::string& n) const { return dir + "/" + n; }
};

bool read(const std::string& path, interop::ForeignPattern& p, std::string& error, int w = Geometry::MAX_SIDE,
          int h = Geometry::MAX_SIDE)
{
    const std::vector<uint8_t> data = slurp(path);
    return interop::readPattern(interop::detectFormat(path, data.data(), data.size()), data, p, error, w, h);
}

using Cells = std::vector<std::tuple<int64_t, int64_t, int>>;

// The live cells a reader kept, from the top-left corner of their box, in the file's states.
Cells shape(const interop::ForeignPattern& p)
{
    Cells c;
    const interop::Box& win = p.window;
    for (int64_t y = win.y0; y < win.y1; ++y)
        for (int64_t x = win.x0; x < win.x1; ++x)
            if (const uint8_t s = p.at(x, y))
                c.emplace_back(x - p.box.x0, y - p.box.y0, s);
    return c;
}

// The states of a w x h world holding the file as this program places it.
bool world(const std::string& path, int w, int h, std::vector<uint8_t>& states, std::string& error)
{
    interop::ForeignPattern p;
    if (!read(path, p, error, w, h))
        return false;
    bool cropped = false;
    states = placeForeignPattern(p, w, h, cropped);
    if (cropped)
        error = "it does not fit the " + std::to_string(w) + " x " + std::to_string(h) + " world";
    return !cropped;
}

// Where two worlds first differ, and how many cells do; empty when they are equal.
std::string difference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int w)
{
    if (ours.size() != theirs.size())
        return "the worlds differ in size";
    size_t n = 0, first = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != theirs[i] && n++ == 0)
            first = i;
    if (n == 0)
        return std::string();
    return std::to_string(n) + " cells differ, the first at (" + std::to_string(first % size_t(w)) + ", " +
           std::to_string(first / size_t(w)) + "): ours " + std::to_string(ours[first]) + ", bgolly " +
           std::to_string(theirs[first]);
}

// The bgolly algorithm for a rule: Generations for more than two states; QuickLife, which
// runs a busy bounded grid fastest, for the others. QuickLife writes RLE without a position
// (the box of the live cells), so its results are compared only where that box is the grid.
std::string algorithm(const interop::RuleSpec& spec) { return spec.states > 2 ? "-a Generations" : "-a QuickLife"; }

// HashLife and Generations write macrocell files, which keep the cells' places.
std::string placingAlgorithm(const interop::RuleSpec& spec)
{
    return spec.states > 2 ? "-a Generations" : "-a HashLife";
}

struct SoupCase {
    const char* name;
    const char* rule;
    int states;
};

void PrintTo(const SoupCase& c, std::ostream* os) { *os << c.rule; }

class GollyTorus : public ::testing::TestWithParam<SoupCase> {};

}  // namespace

TEST_P(GollyTorus, SoupsOfAMillionCellsRunFiveHundredGenerationsAlike)
{
    if (!*BGOLLY)
        GTEST_SKIP() << "bgolly (Debian package golly) is not installed";
    constexpr int N = 1024;
    const SoupCase& c = GetParam();
    const std::string rule = std::string(c.rule) + ":T1024,1024";
    interop::RuleSpec spec;
    std::string error;
    ASSERT_TRUE(interop::parseRuleString(rule, spec, error)) << error;

    // A third of the cells alive, in any of the rule's states (as the format numbers them).
    std::vector<uint8_t> soup(size_t(N) * N);
    std::mt19937 g(uint32_t(c.states) * 7919u);
    for (uint8_t& s : soup)
        s = g() % 3 == 0 ? uint8_t(1 + g() % uint32_t(c.states - 1)) : 0;
    Scratch s;
    const std::string in = s.file("soup.rle"), ours = s.file("ours.rle"), ref = s.file("ref.rle");
    std::ofstream(in) << interop::writeRleBlock(soup, N, N, rule, nullptr);

    ASSERT_EQ(sh(quote(KINETA_CLI) + " --size fit --pattern " + quote(in) + " -n 500 --save-pattern " + quote(ours)),
              0);
    ASSERT_EQ(sh(quote(BGOLLY) + " -q -q " + algorithm(spec) + " -m 500 -o " + quote(ref) + " " + quote(in)), 0);
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(world(ours, N, N, a, error)) << error;
    ASSERT_TRUE(world(ref, N, N, b, error)) << error;
    interop::ForeignPattern r;
    ASSERT_TRUE(read(ref, r, error));
    ASSERT_EQ(r.box.width(), N) << "bgolly's cells no longer reach every edge: their place is not known";
    ASSERT_EQ(r.box.height(), N) << "bgolly's cells no longer reach every edge: their place is not known";
    EXPECT_EQ(difference(a, b, N), "") << rule;
    // Still a soup after 500 generations, not a world that died out on both sides.
    EXPECT_GT(std::count_if(a.begin(), a.end(), [](uint8_t v) { return v != 0; }), 1000) << rule;
    interop::ForeignPattern p;
    ASSERT_TRUE(read(ours, p, error));
    EXPECT_EQ(p.rule, spec.name);
    EXPECT_EQ(p.ownWidth(), N);
    EXPECT_EQ(p.ownHeight(), N);
}

INSTANTIATE_TEST_SUITE_P(Rules, GollyTorus,
                         ::testing::Values(SoupCase{"Life", "B3/S23", 2}, SoupCase{"HighLife", "B36/S23", 2},
                                           SoupCase{"StarWars", "345/2/4", 4}),
                         [](const ::testing::TestParamInfo<SoupCase>& i) { return std::string(i.param.name); });

// Every file of the Life folder that the 320 x 200 world would crop: opened with --size fit
// it holds the cells bgolly reads from the same file (from the top-left live cell on), and
// 100 generations on the torus of its size equal bgolly's on the bounded grid :TW,H, both
// from the world this program saved at generation 0.
TEST(GollyCollectionSizes, LifePatternsTooLargeForTheDefaultWorldOpenWholeAndRunAsBgollyRunsThem)
{
    if (!*BGOLLY || !std::filesystem::is_directory(LIFE_FOLDER))
        GTEST_SKIP() << "Debian's golly package (bgolly and its patterns) is not installed";
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(LIFE_FOLDER))
        if (e.is_regular_file())
            paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());

    enum class Outcome { NotAPattern, Fits, OtherRule, TooLarge, LeftOut, Same, Differs };
    struct Result {
        Outcome outcome = Outcome::NotAPattern;
        std::string why;
    };
    std::vector<Result> results(paths.size());
    Scratch scratch;
    std::atomic<size_t> next{0};

    auto one = [&](size_t i) -> Result {
        const std::string& path = paths[i];
        const std::vector<uint8_t> data = slurp(path);
        if (interop::detectFormat(path, data.data(), data.size()) == interop::PatternFormat::None)
            return {Outcome::NotAPattern, ""};
        interop::ForeignPattern p;
        std::string error;
        if (!read(path, p, error))
            return {Outcome::Differs, "this program does not read it: " + error};
        // Only what the default world would crop.
        if (p.box.width() <= 320 && p.box.height() <= 200)
            return {Outcome::Fits, ""};
        interop::RuleSpec spec;
        const std::string rule = p.rule.empty() && !p.multiState ? "B3/S23" : p.rule;
        if (rule.empty() || !interop::parseRuleString(rule, spec, error))
            return {Outcome::OtherRule, rule};
        if (p.box.width() > Geometry::MAX_SIDE || p.box.height() > Geometry::MAX_SIDE)
            return {Outcome::TooLarge, std::to_string(p.box.width()) + " x " + std::to_string(p.box.height())};
        if (p.ownWidth() > LARGEST_COMPARED || p.ownHeight() > LARGEST_COMPARED)
            return {Outcome::LeftOut, ""};

        const std::string dir = scratch.file(std::to_string(i));
        std::filesystem::create_directory(dir);
        const std::string g0 = dir + "/g0.rle", g100 = dir + "/g100.rle", ref0 = dir + "/ref0.rle",
                          ref100 = dir + "/ref100.mc";
        if (sh(quote(KINETA_CLI) + " --size fit --pattern " + quote(path) + " --save-pattern " + quote(g0) +
               " -n 100 --save-pattern " + quote(g100)) != 0)
            return {Outcome::Differs, "kineta-cli failed"};
        if (sh(std::string(BGOLLY) + " -q -q " + algorithm(spec) + " -m 0 -o " + quote(ref0) + " " + quote(path)) != 0)
            return {Outcome::Differs, "bgolly failed to read it"};

        // Generation 0: the whole pattern, in a world of its own size.
        interop::ForeignPattern ours0, theirs0;
        if (!read(g0, ours0, error) || !read(ref0, theirs0, error))
            return {Outcome::Differs, "generation 0 cannot be read back: " + error};
        const int64_t w = ours0.ownWidth(), h = ours0.ownHeight();
        if (w < p.box.width() || h < p.box.height() || w > Geometry::MAX_SIDE || h > Geometry::MAX_SIDE)
            return {Outcome::Differs, "the world is " + std::to_string(w) + " x " + std::to_string(h) +
                                          ", the pattern " + std::to_string(p.box.width()) + " x " +
                                          std::to_string(p.box.height())};
        if (ours0.live != p.live || shape(ours0) != shape(theirs0))
            return {Outcome::Differs, "generation 0 differs from bgolly's reading (" + std::to_string(ours0.live) +
                                          " and " + std::to_string(theirs0.live) + " live cells)"};

        // 100 generations from the world saved at generation 0 (whose rule names the grid).
        if (sh(std::string(BGOLLY) + " -q -q " + placingAlgorithm(spec) + " -m 100 -o " + quote(ref100) + " " +
               quote(g0)) != 0)
            return {Outcome::Differs, "bgolly failed to run it"};
        std::vector<uint8_t> a, b;
        if (!world(g100, int(w), int(h), a, error) || !world(ref100, int(w), int(h), b, error))
            return {Outcome::Differs, "generation 100 cannot be read back: " + error};
        const std::string d = difference(a, b, int(w));
        if (!d.empty())
            return {Outcome::Differs,
                    "generation 100 on the " + std::to_string(w) + " x " + std::to_string(h) + " torus: " + d};
        return {Outcome::Same, std::to_string(w) + " x " + std::to_string(h)};
    };
    const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < paths.size();)
                results[i] = one(i);
        });
    for (std::thread& t : pool)
        t.join();

    size_t counts[7] = {};
    std::set<std::string> otherRules;
    for (size_t i = 0; i < paths.size(); ++i) {
        const Result& r = results[i];
        ++counts[size_t(r.outcome)];
        if (r.outcome == Outcome::Differs)
            ADD_FAILURE() << paths[i] << ": " << r.why;
        if (r.outcome == Outcome::OtherRule)
            otherRules.insert(r.why);
        if (r.outcome == Outcome::TooLarge)
            std::printf("larger than the largest world, not compared: %s (%s)\n", paths[i].c_str(), r.why.c_str());
    }
    std::string rules;
    for (const std::string& r : otherRules)
        rules += (rules.empty() ? "" : ", ") + r;
    std::printf("Life folder: %zu files larger than 320 x 200 compared with bgolly, %zu differ; %zu fit the default "
                "world, %zu larger than 16384 a side, %zu with rules this program does not run (%s), %zu not "
                "patterns, %zu larger than %lld a side left to the build without sanitizers\n",
                counts[size_t(Outcome::Same)] + counts[size_t(Outcome::Differs)], counts[size_t(Outcome::Differs)],
                counts[size_t(Outcome::Fits)], counts[size_t(Outcome::TooLarge)], counts[size_t(Outcome::OtherRule)],
                rules.c_str(), counts[size_t(Outcome::NotAPattern)], counts[size_t(Outcome::LeftOut)],
                static_cast<long long>(LARGEST_COMPARED));
    EXPECT_GE(counts[size_t(Outcome::Same)], 60u);
}
