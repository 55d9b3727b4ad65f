// The batch tool against bgolly, cell for cell: the same RLE file run by both for the same
// number of generations on the 320 x 200 torus and bounded plane. bgolly writes macrocell
// files, which keep positions; ours are read back with the program's own readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interop/pattern.h"
#include "world/foreignpattern.h"
#include "interop/rle.h"
#include "interop/rulestring.h"

namespace {

constexpr int W = 320, H = 200;

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Scratch {
    std::string dir;
    Scratch()
    {
        char tmpl[] = "/tmp/kineta-golly-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string file(const std::string& n) const { return dir + "/" + n; }
};

int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// States of a pattern file as its format holds them (no translation of Generations states).
std::vector<uint8_t> cellsOf(const std::string& path, std::string* rule = nullptr)
{
    const std::string text = slurp(path);
    const std::vector<uint8_t> data(text.begin(), text.end());
    interop::ForeignPattern p;
    std::string error;
    const interop::PatternFormat f = interop::detectFormat(path, data.data(), data.size());
    EXPECT_TRUE(interop::readPattern(f, data, p, error)) << path << ": " << error;
    bool cropped = true;
    std::vector<uint8_t> states = placeForeignPattern(p, 320, 200, cropped);
    EXPECT_FALSE(cropped) << path;
    if (rule)
        *rule = p.rule;
    return states;
}

// A soup of the given number of states over the whole world, from a fixed generator.
std::vector<uint8_t> soup(uint32_t seed, int states, int percent)
{
    std::vector<uint8_t> s(size_t(W) * H);
    uint32_t x = seed * 2654435761u + 12345u;
    for (uint8_t& c : s) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = x >> 8;
        c = int(r % 100) < percent ? uint8_t(1 + (r / 100) % uint32_t(states - 1)) : 0;
    }
    return s;
}

void writeRleFile(const std::string& path, const std::vector<uint8_t>& cells, const std::string& rule)
{
    std::ofstream(path) << interop::writeRle(cells, rule, nullptr);
}

struct Difference {
    size_t count = 0;
    std::string first;
};

Difference compare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs)
{
    Difference d;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (ours[i] != theirs[i] && d.count++ == 0)
            d.first = "cell (" + std::to_string(i % W) + ", " + std::to_string(i / W) + "): ours " +
                      std::to_string(ours[i]) + ", bgolly " + std::to_string(theirs[i]);
    return d;
}

size_t population(const std::vector<uint8_t>& c)
{
    size_t n = 0;
    for (uint8_t s : c)
        n += s != 0;
    return n;
}

// A MAP rule from a fixed generator; nothing is born of an empty neighbourhood, so that
// bgolly runs it as it is.
std::string randomMap(uint32_t seed)
{
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<int> bits(516, 0);
    uint32_t x = seed;
    for (int i = 1; i < 512; ++i) {
        x = x * 1664525u + 1013904223u;
        bits[size_t(i)] = (x >> 28) < 5;  // about one in three: not everything explodes
    }
    std::string s = "MAP";
    for (size_t i = 0; i < 86; ++i) {
        int v = 0;
        for (int k = 0; k < 6; ++k)
            v = v << 1 | bits[i * 6 + size_t(k)];
        s += b64[v];
    }
    return s;
}

struct GollyCase {
    std::string name;  // test name
    std::string rule;
    int states;
    bool soup = true;  // also a soup for 500 generations (not for the rules bgolly is slowest at)
};

void PrintTo(const GollyCase& c, std::ostream* os) { *os << c.rule; }

std::vector<GollyCase> cases()
{
    return {
        {"Life", "B3/S23", 2},
        {"HighLife", "B36/S23", 2},
        {"Seeds", "B2/S", 2},
        {"DayAndNight", "B3678/S34678", 2},
        {"VonNeumann", "B3/S012V", 2},
        {"Hexagonal", "B2/S34H", 2},
        {"IsotropicMinusA", "B2-a/S12", 2},
        {"IsotropicCnqy", "B3-cnqy/S234k", 2},
        {"IsotropicSparse", "B2in3-ky/S1e2-a3-jr4qz", 2},
        // Between them these two hold every letter of every count, once in B and once in S.
        {"IsotropicHalf", "B2cek3cekai4cekain5cek6c7c/S1e2ain3nyqjr4yqjrtwz5ainyq6kai7e", 2, false},
        {"IsotropicOtherHalf", "B1ce2ain3nyqjr4yqjrtwz5ainyq6kai7e8/S1c2cek3cekai4cekain5cek6cen7c", 2, false},
        {"MapLife", "MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA", 2},
        {"MapRandom", randomMap(7), 2},
        {"MapRandomOther", randomMap(1234), 2, false},
        {"BriansBrain", "/2/3", 3},
        {"StarWars", "345/2/4", 4},
        {"GenerationsLife", "23/3/8", 8},
        {"GenerationsVonNeumann", "23/3/5V", 5},
        {"GenerationsHexagonal", "12/34/4H", 4, false},
    };
}

std::vector<GollyCase> soupCases()
{
    std::vector<GollyCase> out;
    for (const GollyCase& c : cases())
        if (c.soup)
            out.push_back(c);
    return out;
}

class Golly : public ::testing::TestWithParam<GollyCase> {
protected:
    Scratch scratch;

    // Runs both programs on cells for n generations; false (with a failure) when either fails.
    bool runBoth(const std::vector<uint8_t>& cells, const std::string& rule, int n, std::vector<uint8_t>& ours,
                 std::vector<uint8_t>& theirs)
    {
        const std::string in = scratch.file("in.rle"), out = scratch.file("out.rle"), ref = scratch.file("ref.mc");
        writeRleFile(in, cells, rule);
        const bool generations = GetParam().states > 2;
        const std::string algo = generations ? "-a Generations" : "-a HashLife";
        EXPECT_EQ(sh(quote(KINETA_CLI) + " --pattern " + quote(in) + " -n " + std::to_string(n) + " --save-pattern " +
                     quote(out)),
                  0);
        EXPECT_EQ(
            sh(quote(BGOLLY) + " -q -q " + algo + " -m " + std::to_string(n) + " -o " + quote(ref) + " " + quote(in)),
            0);
        if (::testing::Test::HasFailure())
            return false;
        std::string ourRule, theirRule;
        ours = cellsOf(out, &ourRule);
        theirs = cellsOf(ref, &theirRule);
        interop::RuleSpec spec;
        std::string error;
        EXPECT_TRUE(interop::parseRuleString(rule, spec, error)) << error;
        EXPECT_EQ(ourRule, spec.name);
        return true;
    }
};

}  // namespace

class GollyCensus : public Golly {};
class GollySoup : public Golly {};

TEST_P(GollyCensus, EveryNeighbourhoodGivesTheSameNextCell)
{
    // Each of the 512 cell-and-neighbours arrangements (and, for Generations rules, a dying
    // cell among them) stands alone in a 3 x 3 block, four cells apart.
    const GollyCase& c = GetParam();
    std::vector<uint8_t> cells(size_t(W) * H, 0);
    for (int k = 0; k < 1024; ++k) {
        const int cx = 4 * (k % 80) + 1, cy = 4 * (k / 80) + 1;
        const int v = k % 512;
        const int bits[9][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
        for (int b = 0; b < 9; ++b)
            if (v >> (8 - b) & 1)
                cells[size_t(cy + bits[b][1]) * W + size_t(cx + bits[b][0])] = 1;
        // The second copy gives the middle cell the first dying state.
        if (k >= 512 && c.states > 2 && !(v >> 4 & 1))
            cells[size_t(cy) * W + size_t(cx)] = 2;
    }
    for (const char* grid : {":T320,200", ":P320,200"}) {
        std::vector<uint8_t> ours, theirs;
        if (!runBoth(cells, c.rule + grid, 1, ours, theirs))
            return;
        const Difference d = compare(ours, theirs);
        EXPECT_EQ(d.count, 0u) << c.rule << grid << ": first at " << d.first;
    }
}

TEST_P(GollySoup, SoupsRunFiveHundredGenerationsAlike)
{
    const GollyCase& c = GetParam();
    uint32_t seed = 1;
    for (const char* grid : {":T320,200", ":P320,200"}) {
        const std::vector<uint8_t> start = soup(seed++, c.states, 35);
        std::vector<uint8_t> ours, theirs;
        if (!runBoth(start, c.rule + grid, 500, ours, theirs))
            return;
        const Difference d = compare(ours, theirs);
        EXPECT_EQ(d.count, 0u) << c.rule << grid << ": first at " << d.first;
        EXPECT_EQ(population(ours), population(theirs));
    }
}

std::string caseName(const ::testing::TestParamInfo<GollyCase>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(Rules, GollyCensus, ::testing::ValuesIn(cases()), caseName);
INSTANTIATE_TEST_SUITE_P(Rules, GollySoup, ::testing::ValuesIn(soupCases()), caseName);

TEST(GollyFiles, PatternsBgollyWritesLoadAsItDescribesThem)
{
    // bgolly's macrocell and RLE output of a run, loaded by the batch tool and written
    // again: the macrocell file keeps its place, the RLE file its shape.
    Scratch s;
    for (const std::string rule : {"B36/S23:T320,200", "345/2/4:P320,200"}) {
        const bool generations = rule[0] == '3';
        writeRleFile(s.file("in.rle"), soup(9, generations ? 4 : 2, 30), rule);
        const std::string algo = generations ? "-a Generations" : "-a HashLife";
        ASSERT_EQ(sh(quote(BGOLLY) + " -q -q " + algo + " -m 60 -o " + quote(s.file("ref.mc")) + " " +
                     quote(s.file("in.rle"))),
                  0);
        ASSERT_EQ(sh(quote(BGOLLY) + " -q -q " + algo + " -m 60 -o " + quote(s.file("ref.rle")) + " " +
                     quote(s.file("in.rle"))),
                  0);
        ASSERT_EQ(sh(quote(KINETA_CLI) + " --pattern " + quote(s.file("ref.mc")) + " --save-pattern " +
                     quote(s.file("mc.rle"))),
                  0);
        ASSERT_EQ(sh(quote(KINETA_CLI) + " --pattern " + quote(s.file("ref.rle")) + " --save-pattern " +
                     quote(s.file("rle.rle"))),
                  0);
        std::string loadedRule;
        const std::vector<uint8_t> ref = cellsOf(s.file("ref.mc"));
        const std::vector<uint8_t> fromMc = cellsOf(s.file("mc.rle"), &loadedRule);
        EXPECT_EQ(compare(fromMc, ref).count, 0u) << rule << ": " << compare(fromMc, ref).first;
        EXPECT_EQ(loadedRule, rule);
        ASSERT_GT(population(ref), 0u);

        // The RLE file has no position: compare from the top-left live cell on.
        auto shape = [](const std::vector<uint8_t>& c) {
            int x0 = W, y0 = H;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (c[size_t(y) * W + size_t(x)]) {
                        x0 = std::min(x0, x);
                        y0 = std::min(y0, y);
                    }
            std::vector<std::tuple<int, int, int>> cells;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (c[size_t(y) * W + size_t(x)])
                        cells.emplace_back(x - x0, y - y0, c[size_t(y) * W + size_t(x)]);
            return cells;
        };
        EXPECT_EQ(shape(cellsOf(s.file("rle.rle"))), shape(ref)) << rule;
    }
}
