// Pattern files in worlds of other sizes: every format that holds a world of any size
// written and read back at 333 x 77, small files laid out by hand and placed where their
// format puts them, the program's own fixed-size forms refused, crops in an 8 x 8 world,
// and worlds that take a pattern's own size, at the sides' bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "display/dib.h"
#include "display/experiment.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/geometry.h"
#include "engine/worldmode.h"
#include "interop/pattern.h"
#include "platform/messages.h"
#include "interop/rulestring.h"
#include "rules/foreignrule.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "world/foreignpattern.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace {

using Cell = std::tuple<int, int, int>;  // column, row, state

struct Scratch {
    std::string dir;
    Scratch()
    {
        char tmpl[] = "/tmp/kineta-sized-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string write(const std::string& name, const std::string& data) const
    {
        std::ofstream(path(name), std::ios::binary) << data;
        return path(name);
    }
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The live cells of the world as (column, row, state), read from the plane by the test's
// own arithmetic: rows of width + 2 bytes, the visible cells from row 1, column 1.
std::vector<Cell> liveCells()
{
    const int w = amap.width(), h = amap.height();
    const size_t stride = size_t(w) + 2;
    std::vector<Cell> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (const uint8_t b = amap.oldv()[stride * size_t(y + 1) + size_t(x + 1)])
                out.emplace_back(x, y, int(uint8_t(b << 1 | b >> 7)));  // plane byte to state
    return out;
}

void setCells(const std::vector<Cell>& cells)
{
    const size_t stride = size_t(amap.width()) + 2;
    std::memset(amap.oldv(), 0, amap.geometry().used());
    for (const auto& [x, y, s] : cells)
        amap.oldv()[stride * size_t(y + 1) + size_t(x + 1)] = byteOf(uint8_t(s));
}

void clearWorld() { std::memset(amap.oldv(), 0, amap.geometry().used()); }

void resize(int w, int h) { ASSERT_TRUE(resizeWorld(*Geometry::of(w, h))); }

// An uncompressed bottom-up 8-bit bitmap file of w x h pixels, pixel(x, y) its value with
// y counted from the top; a grey colour table.
std::string bitmapFile(int w, int h, uint8_t (*pixel)(int, int))
{
    const size_t stride = (size_t(w) + 3) & ~size_t(3);
    const size_t offset = 14 + 40 + 256 * 4;
    std::string f(offset + stride * size_t(h), '\0');
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            f[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
    };
    f[0] = 'B';
    f[1] = 'M';
    le(2, uint32_t(f.size()), 4);
    le(10, uint32_t(offset), 4);
    le(14, 40, 4);
    le(18, uint32_t(w), 4);
    le(22, uint32_t(h), 4);
    le(26, 1, 2);
    le(28, 8, 2);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            f[54 + 4 * size_t(i) + size_t(c)] = char(i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[offset + stride * size_t(h - 1 - y) + size_t(x)] = char(pixel(x, y));
    return f;
}

class SizedWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        arule.load("");
        amap.settorus(True);
        resetPalette();
    }
    void TearDown() override
    {
        amap.fitnext = False;
        resizeWorld(Geometry());
        arule.load("");
        resetPalette();
    }
    RecordingMessageSink sink;
    Scratch scratch;
};

}  // namespace

TEST_F(SizedWorld, EveryFormatOfAnySizeKeepsTheWorld)
{
    // The corners, the cells next to them and a random scatter of states.
    auto world = [](int states, uint32_t seed, int w, int h) {
        std::vector<Cell> c = {{0, 0, 1},         {w - 1, 0, 1}, {0, h - 1, 1},
                               {w - 1, h - 1, 1}, {1, 0, 1},     {w - 2, h - 1, 1}};
        std::mt19937 g(seed);
        for (int k = 0; k < 900; ++k) {
            const int x = 2 + int(g() % uint32_t(w - 4)), y = 1 + int(g() % uint32_t(h - 2));
            c.emplace_back(x, y, 1 + int(g() % uint32_t(states - 1)));
        }
        std::sort(c.begin(), c.end(), [](const Cell& a, const Cell& b) {
            return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
        });
        c.erase(std::unique(c.begin(), c.end(),
                            [](const Cell& a, const Cell& b) {
                                return std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b);
                            }),
                c.end());
        return c;
    };
    const struct {
        const char* name;
        int states;
    } cases[] = {{"w.rle", 2}, {"w.rle", 200}, {"w.mc", 2},    {"w.mc", 200}, {"w.cells", 2},
                 {"w.lif", 2}, {"w.png", 200}, {"w.bmp", 200}, {"w.mcl", 2}};
    uint32_t seed = 1;
    // 1100 x 9 needs a deeper macrocell root than the default world's.
    for (const auto& [w, h] : {std::pair{333, 77}, std::pair{1100, 9}})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.states) + " states, " + std::to_string(w) +
                         " x " + std::to_string(h));
            resize(w, h);
            const std::vector<Cell> want = world(c.states, seed++, w, h);
            setCells(want);
            if (std::string(c.name) == "w.mcl")
                arule.load("B3/S23");  // an MCell file names its rule
            const std::string file = scratch.path(c.name);
            ASSERT_TRUE(savePatternAs(file.c_str(), interop::patternFormForFile(c.name)));
            clearWorld();
            ASSERT_TRUE(amap.load(file.c_str(), 0));
            EXPECT_EQ(amap.width(), w);
            EXPECT_EQ(amap.height(), h);
            EXPECT_EQ(liveCells(), want);
        }
    EXPECT_TRUE(sink.entries.empty()) << sink.entries[0].text;

    // What the writers say of the size, worked out from each format's definition.
    resize(333, 77);
    arule.load("B3/S23");
    setCells({{0, 0, 1}, {332, 76, 1}});
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(writeForeignPattern(interop::PatternFormat::Rle, out, error));
    EXPECT_EQ(std::string(out.begin(), out.end()), "x = 333, y = 77, rule = B3/S23:T333,77\no76$332bo!\n");
    ASSERT_TRUE(writeForeignPattern(interop::PatternFormat::Life106, out, error));
    // Relative to the middle cell (166, 38).
    EXPECT_EQ(std::string(out.begin(), out.end()), "#Life 1.06\n-166 -38\n166 38\n");
    ASSERT_TRUE(writeForeignPattern(interop::PatternFormat::Mcell, out, error));
    EXPECT_NE(std::string(out.begin(), out.end()).find("#BOARD 333x77\n#WRAP 1\n"), std::string::npos);
    ASSERT_TRUE(writeForeignPattern(interop::PatternFormat::Macrocell, out, error));
    // 2^(L-1) must reach ceil(333 / 2) = 167 and 77 / 2 + 1 = 39: a level-9 root.
    const std::string mc(out.begin(), out.end());
    EXPECT_EQ(mc.substr(mc.rfind('\n', mc.size() - 2) + 1, 2), "9 ") << mc;
}

TEST_F(SizedWorld, FilesLaidOutByHandLandWhereTheirFormatsPutThem)
{
    resize(333, 77);
    // The middle cell is (333 / 2, 77 / 2) = (166, 38).
    const struct {
        const char* name;
        std::string text;
        std::vector<Cell> want;
    } cases[] = {
        // 5 x 3 without a position: its top-left at (166 - 2, 38 - 1).
        {"a.rle",
         "x = 5, y = 3, rule = B3/S23\no3bo$2bo$4bo!\n",
         {{164, 37, 1}, {168, 37, 1}, {166, 38, 1}, {168, 39, 1}}},
        {"a.cells", "!Name: a\nO...O\n..O\n....O\n", {{164, 37, 1}, {168, 37, 1}, {166, 38, 1}, {168, 39, 1}}},
        // Coordinates from the middle cell, out to the corners.
        {"a.lif", "#Life 1.06\n0 0\n-166 -38\n166 38\n", {{0, 0, 1}, {166, 38, 1}, {332, 76, 1}}},
        // One level-3 leaf: cell (0, 0) at (4, 3) from its top-left.
        {"a.mc", "[M2] (test)\n#R B3/S23\n$$$....*$.....*$\n", {{166, 38, 1}, {167, 39, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearWorld();
        ASSERT_TRUE(amap.load(scratch.write(c.name, c.text).c_str(), 0));
        EXPECT_EQ(liveCells(), c.want);
    }
    // A bitmap of the world's size fills it pixel for pixel; a smaller one is centred.
    auto diagonal = [](int x, int y) { return uint8_t(x % 77 == y ? 1 + x % 200 : 0); };
    ASSERT_TRUE(amap.load(scratch.write("d.bmp", bitmapFile(333, 77, diagonal)).c_str(), 0));
    std::vector<Cell> want;
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 333; ++x)
            if (diagonal(x, y))
                want.emplace_back(x, y, diagonal(x, y));
    EXPECT_EQ(liveCells(), want);
    auto corner = [](int x, int y) { return uint8_t(x == 0 && y == 0 ? 7 : 0); };
    ASSERT_TRUE(amap.load(scratch.write("s.bmp", bitmapFile(3, 3, corner)).c_str(), 0));
    EXPECT_EQ(liveCells(), (std::vector<Cell>{{(333 - 3) / 2, (77 - 3) / 2, 7}}));
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(SizedWorld, TheProgramsOwnFormsAreRefusedAtOtherSizes)
{
    // Made in the 320 x 200 world: a pattern and an experiment of Day & Night.
    setCells({{5, 5, 1}});
    const std::string jcp = scratch.path("p.jcp"), jc = scratch.path("e.jc");
    ASSERT_TRUE(amap.dump(jcp.c_str(), False, True, 0));
    arule.load("B3678/S34678");
    ASSERT_TRUE(saveExperiment(jc.c_str()));
    arule.load("");
    const std::string jcpBytes = slurp(jcp), jcBytes = slurp(jc);

    resize(333, 77);
    setCells({{1, 2, 1}, {300, 70, 3}});
    const std::vector<Cell> cells = liveCells();
    const std::string formats = "RLE, macrocell, plaintext, Life 1.06, PNG or BMP";
    sink.clear();

    // Loading a pattern: refused, nothing changed.
    EXPECT_FALSE(amap.load(jcp.c_str(), 0));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0], "Cannot load the pattern file " + jcp +
                                      ": a .jcp pattern holds the 320 x 200 world only, and this world is 333 x 77. "
                                      "A world of any size loads from " +
                                      formats + " files.");
    EXPECT_EQ(liveCells(), cells);

    // Saving a pattern in each of the four forms: refused, no file made, an old one kept.
    for (const char* form : {"binz", "bin", "asciiz", "ascii"}) {
        sink.clear();
        const std::string out = scratch.path(std::string("out-") + form);
        EXPECT_FALSE(savePatternAs(out.c_str(), *interop::patternFormNamed(form))) << form;
        EXPECT_FALSE(std::filesystem::exists(out)) << form;
        ASSERT_EQ(sink.messages().size(), 1u) << form;
        EXPECT_EQ(sink.messages()[0], "Cannot save the pattern as " + out +
                                          ": a .jcp pattern holds the 320 x 200 world only, and this world is "
                                          "333 x 77. Save it as " +
                                          formats + ".");
    }
    sink.clear();
    EXPECT_FALSE(amap.dump(jcp.c_str(), False, False, 0));
    EXPECT_EQ(slurp(jcp), jcpBytes);

    // Saving an experiment: refused before anything is written; an old file stays.
    sink.clear();
    EXPECT_FALSE(saveExperiment(jc.c_str()));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0], "Cannot save the experiment " + jc +
                                      ": an experiment holds the pattern of the 320 x 200 world only, and this world "
                                      "is 333 x 77. Save the rule alone and the world as " +
                                      formats + ".");
    EXPECT_EQ(slurp(jc), jcBytes);
    EXPECT_FALSE(saveExperiment(scratch.path("new.jc").c_str()));
    EXPECT_FALSE(std::filesystem::exists(scratch.path("new.jc")));

    // Loading an experiment: its rule and settings are taken, its pattern is refused with a
    // warning, and the cells stay.
    sink.clear();
    ASSERT_TRUE(arule.load(jc.c_str()));
    rulemodes(jc.c_str());
    EXPECT_TRUE(sink.messages().empty());
    ASSERT_EQ(sink.warnings().size(), 1u);
    EXPECT_EQ(sink.warnings()[0], "The pattern of the experiment " + jc +
                                      " holds the 320 x 200 world only, and this world is 333 x 77: the rule and its "
                                      "settings were loaded, the cells were left as they were. A world of any size "
                                      "loads from " +
                                      formats + " files.");
    EXPECT_EQ(liveCells(), cells);
    std::vector<uint8_t> table(rule::TABLE_SIZE);
    interop::RuleSpec spec;
    std::string error;
    ASSERT_TRUE(interop::buildRuleFromString("B3678/S34678", table.data(), spec, error));
    EXPECT_EQ(std::memcmp(arule.ltab(), table.data(), table.size()), 0);

    // In the 320 x 200 world the same files load as ever.
    resize(320, 200);
    sink.clear();
    ASSERT_TRUE(amap.load(jcp.c_str(), 0));
    EXPECT_EQ(liveCells(), (std::vector<Cell>{{5, 5, 1}}));
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(SizedWorld, APatternLargerThanASmallWorldIsCroppedToItsMiddle)
{
    resize(8, 8);
    // A 10 x 10 frame with a cell in its middle: the world keeps columns and rows 1..8.
    std::string rle = "x = 10, y = 10, rule = B3/S23\n10o$";
    for (int r = 1; r < 9; ++r)
        rle += r == 5 ? "o4bo4bo$" : "o8bo$";
    rle += "10o!\n";
    const std::string file = scratch.write("frame.rle", rle);
    ASSERT_TRUE(amap.load(file.c_str(), 0));
    std::vector<Cell> want;
    for (int y = 1; y <= 8; ++y)
        for (int x = 1; x <= 8; ++x) {
            const bool edge = x == 0 || x == 9 || y == 0 || y == 9;
            if (edge || (x == 5 && y == 5))
                want.emplace_back(x - 1, y - 1, 1);
        }
    EXPECT_EQ(liveCells(), want);
    ASSERT_EQ(sink.warnings().size(), 1u);
    EXPECT_EQ(sink.warnings()[0], "The pattern " + file +
                                      " is larger than the 8 x 8 world; its cells beyond the world's edges were left "
                                      "out.");
    // An 8 x 8 pattern fits exactly, with no warning.
    sink.clear();
    ASSERT_TRUE(amap.load(scratch.write("full.rle", "x = 8, y = 8\n8o$6$8o!\n").c_str(), 0));
    EXPECT_EQ(liveCells().size(), 16u);
    EXPECT_TRUE(sink.warnings().empty());
}

TEST_F(SizedWorld, ALargerWorldReadsALargerFile)
{
    // 65 MB: past the 64 MB a pattern file may have in the default world, within the twelve
    // bytes a cell of a 2400 x 2400 world (69,120,000 bytes).
    const std::string file = scratch.write("padded.rle", "x = 1, y = 1\no!" + std::string(65u << 20, ' '));
    EXPECT_FALSE(amap.load(file.c_str(), 0));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0], "Cannot load the pattern file " + file + ": it is larger than 64 MB.");
    resize(2400, 2400);
    sink.clear();
    EXPECT_TRUE(amap.load(file.c_str(), 0));
    EXPECT_EQ(liveCells(), (std::vector<Cell>{{1200, 1200, 1}}));
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(SizedWorld, FittingGivesTheWorldThePatternsOwnSizeWithinTheBounds)
{
    struct Case {
        const char* what;
        std::string rle;
        int w, h;                // the world it gives
        std::vector<Cell> want;  // the cells looked for (and, with count, how many there are)
        size_t count;
        bool cropped;
    };
    // Rows of n cells with a live cell at each end.
    auto ends = [](int n, int rows) {
        std::string rle = "x = " + std::to_string(n) + ", y = " + std::to_string(rows) + ", rule = B3/S23\n";
        for (int r = 0; r < rows; ++r)
            rle += "o" + std::to_string(n - 2) + "bo" + (r + 1 < rows ? "$\n" : "!\n");
        return rle;
    };
    const Case cases[] = {
        // 3 x 5 around the 8 x 8 world's middle cell (4, 4): columns 3..5 of row 4 - 5 / 2.
        {"3 x 5: the smallest world", "x = 3, y = 5\n3o!\n", 8, 8, {{3, 2, 1}, {5, 2, 1}}, 3, false},
        {"8 x 8", ends(8, 8), 8, 8, {{0, 0, 1}, {7, 0, 1}, {7, 7, 1}}, 16, false},
        {"16384 wide", ends(16384, 9), 16384, 9, {{0, 0, 1}, {16383, 0, 1}, {16383, 8, 1}}, 18, false},
        // One column too many: the middle 16384 columns are kept, column 0 to 16383.
        {"16385 wide", ends(16385, 8), 16384, 8, {{0, 0, 1}, {0, 7, 1}}, 8, true},
        {"a bounded grid gives its size",
         "x = 2, y = 1, rule = B3/S23:P500,400\n2o!\n",
         500,
         400,
         {{249, 200, 1}, {250, 200, 1}},
         2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resize(333, 77);
        sink.clear();
        const std::string file = scratch.write("fit.rle", c.rle);
        ASSERT_TRUE(loadPatternFitting(file.c_str()));
        EXPECT_FALSE(amap.fitnext);
        EXPECT_EQ(amap.width(), c.w);
        EXPECT_EQ(amap.height(), c.h);
        const std::vector<Cell> live = liveCells();
        EXPECT_EQ(live.size(), c.count);
        for (const Cell& cell : c.want)
            EXPECT_NE(std::find(live.begin(), live.end(), cell), live.end())
                << std::get<0>(cell) << ", " << std::get<1>(cell);
        EXPECT_EQ(sink.warnings().size(), c.cropped ? 1u : 0u);
        EXPECT_EQ(generation, 0);
    }
    // The flag is the next load's: set, it is honoured once and then cleared.
    resize(320, 200);
    amap.fitnext = True;
    ASSERT_TRUE(amap.load(scratch.write("g.rle", "x = 40, y = 30\no!\n").c_str(), 0));
    EXPECT_EQ(amap.width(), 40);
    EXPECT_FALSE(amap.fitnext);
    ASSERT_TRUE(amap.load(scratch.write("h.rle", "x = 90, y = 90\no!\n").c_str(), 0));
    EXPECT_EQ(amap.width(), 40);

    // A picture and a bitmap give their pixels' size; a .jcp pattern the 320 x 200 world.
    auto dot = [](int x, int y) { return uint8_t(x == 2 && y == 1 ? 5 : 0); };
    ASSERT_TRUE(loadPatternFitting(scratch.write("b.bmp", bitmapFile(501, 13, dot)).c_str()));
    EXPECT_EQ(liveCells(), (std::vector<Cell>{{2, 1, 5}}));
    EXPECT_EQ(amap.width(), 501);
    resize(320, 200);
    setCells({{2, 1, 5}});
    ASSERT_TRUE(savePatternAs(scratch.path("p.png").c_str(), *interop::patternFormNamed("png")));
    ASSERT_TRUE(amap.dump(scratch.path("p.jcp").c_str(), False, True, 0));
    resize(64, 64);
    ASSERT_TRUE(loadPatternFitting(scratch.path("p.png").c_str()));
    EXPECT_EQ(amap.width(), 320);
    EXPECT_EQ(liveCells(), (std::vector<Cell>{{2, 1, 5}}));
    resize(64, 64);
    ASSERT_TRUE(loadPatternFitting(scratch.path("p.jcp").c_str()));
    EXPECT_TRUE(amap.geometry().isDefault());
    EXPECT_EQ(liveCells(), (std::vector<Cell>{{2, 1, 5}}));

    // Asked beforehand, without loading: the world a fitting load gives, and whether this
    // world would not take the pattern whole.
    resize(100, 50);
    Geometry fit;
    bool cropped = false;
    ASSERT_TRUE(patternFileFit(scratch.write("q.rle", ends(101, 20)).c_str(), fit, cropped));
    EXPECT_EQ(fit, *Geometry::of(101, 20));
    EXPECT_TRUE(cropped);
    ASSERT_TRUE(patternFileFit(scratch.write("r.rle", ends(100, 50)).c_str(), fit, cropped));
    EXPECT_EQ(fit, *Geometry::of(100, 50));
    EXPECT_FALSE(cropped);
    ASSERT_TRUE(patternFileFit(scratch.path("b.bmp").c_str(), fit, cropped));
    EXPECT_EQ(fit, *Geometry::of(501, 13));
    EXPECT_TRUE(cropped);
    ASSERT_TRUE(patternFileFit(scratch.path("p.jcp").c_str(), fit, cropped));
    EXPECT_TRUE(fit.isDefault());
    EXPECT_TRUE(cropped);
    EXPECT_FALSE(patternFileFit(scratch.write("z.zip", "PK\x03\x04").c_str(), fit, cropped));
    EXPECT_EQ(amap.width(), 100);
    EXPECT_TRUE(sink.messages().empty());

    // A file that cannot be read leaves the world, its size and its cells, as they were.
    resize(64, 64);
    setCells({{3, 3, 1}});
    sink.clear();
    EXPECT_FALSE(loadPatternFitting(scratch.write("bad.rle", "x = 500, y = 500\n3o%!\n").c_str()));
    EXPECT_FALSE(amap.fitnext);
    EXPECT_FALSE(loadPatternFitting(scratch.write("bad.jcp", "*5,1 0;3").c_str()));
    EXPECT_FALSE(loadPatternFitting(scratch.write("bad.bmp", "BM\x10\0\0\0").c_str()));
    EXPECT_EQ(amap.width(), 64);
    EXPECT_EQ(liveCells(), (std::vector<Cell>{{3, 3, 1}}));
}
