// The pattern formats of other programs: what each reader makes of small files, what bad
// files are told, and worlds written and read back.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "interop/pattern.h"
#include "interop/png.h"
#include "interop/plaintext.h"
#include "interop/rle.h"
#include "platform/messages.h"
#include "rules/rule.h"
#include "world/foreignpattern.h"
#include "world/globals.h"
#include "world/map.h"

using interop::ForeignPattern;
using interop::PatternFormat;

namespace {

constexpr int W = 320, H = 200;

// A literal passed here becomes a std::string first and ends at its first zero byte. Data with
// zeros inside must come as a string built with an explicit length, as the zip case of
// FormatsNotReadAreNamed does.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

bool read(PatternFormat f, const std::string& text, ForeignPattern& p, std::string& error)
{
    return interop::readPattern(f, bytes(text), p, error);
}

// The states of the world a pattern is placed in.
std::vector<uint8_t> placed(const ForeignPattern& p)
{
    // The call needs this flag, but its result is dropped here. Cropping is tested through
    // amap.load and the warnings it leaves in the sink.
    bool cropped = false;
    return placeForeignPattern(p, W, H, cropped);
}

// Live cells of a placed pattern as (column, row, state).
std::vector<std::tuple<int, int, int>> live(const ForeignPattern& p)
{
    // The scan goes row by row, so the tuples come out by row and then by column. Expected lists
    // are compared as vectors and must keep that order: in the glider (160, 99) stands before
    // (159, 101).
    const std::vector<uint8_t> c = placed(p);
    std::vector<std::tuple<int, int, int>> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (int s = c[size_t(y) * W + size_t(x)])
                out.emplace_back(x, y, s);
    return out;
}

using Cells = std::vector<std::tuple<int, int, int>>;

// A PNG made here with libpng: rows of pixel values at the given type and depth.
std::vector<uint8_t> makePng(int w, int h, int type, int depth, const std::vector<std::vector<uint8_t>>& rows,
                             const std::vector<png_color>& palette = {})
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point. Both structures are then freed, the
    // test is marked as failed, and the caller gets an empty file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    // The address of the output vector travels as libpng's I/O pointer, and the callback appends
    // each piece to it. The vector must therefore outlive the last write call.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that stand ahead of
    // the pixels. Grey and RGB fixtures pass none.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    // Rows hold one value per byte even at depths 1, 2 and 4, and packing makes libpng join them.
    // At 2 bits the row {3, 0, 2} becomes 11 00 10 and two padding bits, one byte.
    if (depth < 8)
        png_set_packing(png);
    // libpng takes as many bytes as the width and type ask for and cannot see the vector's size. A
    // row must hold them all: 9 bytes for three RGB pixels.
    for (const auto& r : rows)
        png_write_row(png, r.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A temporary directory that lives as long as the object. Paths returned by write are good only
// until then, so a Scratch must outlast whatever reads its files.
struct Scratch {
    std::string dir;
    Scratch()
    {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kineta-interop-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::vector<uint8_t>& data) const
    {
        const std::string path = dir + "/" + name;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before its path is returned. A second write under the same name
        // replaces the first.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return path;
    }
};

// Reads the world back as plain states, row after row, with stateOf turning each stored byte into
// a state. It is the reverse of setWorld, so the two can be compared directly.
std::vector<uint8_t> worldStates()
{
    std::vector<uint8_t> s(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            s[size_t(y) * W + size_t(x)] = stateOf(amap.oldv()[cellOffset(x, y)]);
    return s;
}

// Changes just the 320 x 200 cells of the oldv buffer, through cellOffset and byteOf; the rule,
// the wrap and the palette stay as they are. The vector must hold at least W * H states.
void setWorld(const std::vector<uint8_t>& s)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            amap.oldv()[cellOffset(x, y)] = byteOf(s[size_t(y) * W + size_t(x)]);
}

// The same seed gives the same world on every platform, as the sequence of mt19937 is fixed by the
// standard. There must be at least two states, since the draw divides by states - 1.
std::vector<uint8_t> randomStates(uint32_t seed, int states, int percent)
{
    std::mt19937 g(seed);
    std::vector<uint8_t> s(size_t(W) * H);
    // One draw decides whether the cell is live, and a live cell takes a second draw for its
    // state. With 16 states that gives 1 + (0..15 - 1), so 1 to 15; state 0 comes from the first
    // draw alone.
    for (uint8_t& c : s)
        c = int(g() % 100) < percent ? uint8_t(1 + g() % uint32_t(states - 1)) : 0;
    return s;
}

// Fixture for tests that go through the program's global rule, world and palette. Those outlive a
// test, so they are put back both before and after each one, while the sink and the scratch
// directory are new for each test.
class World : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The empty name selects the rule whose name reads back as "Identity". Tests that need
        // another rule load it themselves.
        arule.load("");
        amap.settorus(True);
        resetPalette();
    }
    void TearDown() override
    {
        arule.load("");
        amap.settorus(True);
        resetPalette();
    }
    // Collects what a load reports, so that tests can count the messages, warnings and diagnostics
    // and compare their text.
    RecordingMessageSink sink;
    Scratch scratch;
};

}  // namespace

TEST(Rle, ReadsCellsAndPlacesThem)
{
    struct Case {
        const char* what;
        const char* text;
        Cells cells;
        const char* rule;
    };
    // In the multi-state form A to X are 1 to 24, and a prefix p to y adds 24 for each step. So pA
    // is 24 + 1 = 25, xX is 9 * 24 + 24 = 240 and yO is 10 * 24 + 15 = 255. That row is 6 wide and
    // starts at 160 - 3 = 157 with an empty cell, which puts A at 158.
    const Case cases[] = {
        // A 3 x 3 glider: centred, its (0, 0) at (160 - 1, 100 - 1).
        {"glider",
         "#N Glider\n#C comment\nx = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n",
         {{160, 99, 1}, {161, 100, 1}, {159, 101, 1}, {160, 101, 1}, {161, 101, 1}},
         "B3/S23"},
        {"position", "#CXRLE Pos=-5,-3\nx = 2, y = 1, rule = B36/S23\n2o!", {{155, 97, 1}, {156, 97, 1}}, "B36/S23"},
        {"#R corner", "#R 10 20\nx = 1, y = 1\no!", {{170, 120, 1}}, ""},
        {"#P corner", "#P -160 -100\nx = 1, y = 1\no!", {{0, 0, 1}}, ""},
        {"#r rule", "#r 23/3\nx = 1, y = 1\no!", {{160, 100, 1}}, "23/3"},
        {"states",
         "x = 6, y = 1, rule = 23/3/8\n.AXpAxXyO!",
         {{158, 100, 1}, {159, 100, 24}, {160, 100, 25}, {161, 100, 240}, {162, 100, 255}},
         "23/3/8"},
        {"row counts, spaces", "x = 2, y = 4\no 2$\n\n bo$!", {{159, 98, 1}, {160, 100, 1}}, ""},
        {"rule with grid", "x = 1, y = 1, rule = B3/S23:P320,200\no!", {{160, 100, 1}}, "B3/S23:P320,200"},
    };
    // ASSERT ends the test at a file that is not read, since its cells would mean nothing. The
    // EXPECT checks let the later cases run.
    for (const Case& c : cases) {
        ForeignPattern p;
        std::string error;
        ASSERT_TRUE(read(PatternFormat::Rle, c.text, p, error)) << c.what << ": " << error;
        EXPECT_EQ(live(p), c.cells) << c.what;
        EXPECT_EQ(p.rule, c.rule) << c.what;
    }
}

TEST(Rle, BadFilesSayWhatIsWrong)
{
    // The second count is 2^31 + 1, a value that still fits 32 unsigned bits, so the limit is
    // tested and not just the overflow of a number. yP would be 10 * 24 + 16 = 256, one past the
    // last state. Rows in the messages count from 1.
    const std::pair<const char*, const char*> cases[] = {
        {"x = 3, y = 1\n999999999999o!", "run count at row 1 is too large"},
        {"x = 3, y = 1\n2147483649o!", "run count at row 1 is too large"},
        {"x = 2, y = 1\nb%!", "'%' at row 1 is not a cell letter"},
        {"x = 2, y = 1\nyP!", "yP at row 1 is beyond state 255"},
        {"x = many, y = 1\no!", "the header's x is not a size"},
        {"x = 99999999999, y = 1\no!", "the header's x is not a size"},
        {"x = 2147483649, y = 1\no!", "the header's x is not a size"},
    };
    for (const auto& [text, want] : cases) {
        ForeignPattern p;
        std::string error;
        EXPECT_FALSE(read(PatternFormat::Rle, text, p, error)) << text;
        EXPECT_NE(error.find(want), std::string::npos) << text << " -> " << error;
    }
}

// Checks the text itself and not only that it reads back: the length of the lines, the count of
// empty rows ahead of the cells, and the switch from o and b to letters once a state above 1
// appears.
TEST(Rle, WriterKeepsLinesShortAndLettersRight)
{
    std::vector<uint8_t> s(size_t(W) * H, 0);
    for (int x = 0; x < W; x += 2)
        s[size_t(5) * W + size_t(x)] = 1;  // a row of 160 single cells: many items
    // 160 live cells with an empty one between neighbours give about 320 characters. That cannot
    // fit three lines of 70, so the writer has to break the row.
    const std::string two = interop::writeRle(s, "B3/S23:T320,200", nullptr);
    std::istringstream lines(two);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "x = 320, y = 200, rule = B3/S23:T320,200");
    size_t count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 70u) << line;
        ++count;
    }
    EXPECT_GT(count, 3u);
    // Rows 0 to 4 are empty and become "5$"; then row 5 begins with its single cells.
    EXPECT_EQ(two.substr(two.find('\n') + 1, 9), "5$obobobo");
    // Two high states in row 0 force the multi-state form for the whole file, so the ones in row 5
    // turn from "o" into "A" and the gaps into ".".
    s[0] = 25;
    s[1] = 255;
    const std::string multi = interop::writeRle(s, "", nullptr);
    const std::string mark = std::string("#C ") + interop::NO_RULE_MARK + "\n";
    // The 28 characters after the mark are the 17 of the header with its line end and the 11 of
    // "pAyO5$A.A.A". An empty rule gives the mark line and a header without a rule.
    EXPECT_EQ(multi.substr(0, mark.size() + 28), mark + "x = 320, y = 200\npAyO5$A.A.A");
    // The values stand on both sides of each change of prefix: 24 is X and 25 is pA, 48 is pX and
    // 49 is qA. A 1 x 1 pattern lands at (160, 100), as 1 / 2 is 0.
    for (int v : {0, 1, 24, 25, 48, 49, 255}) {
        ForeignPattern p;
        std::string error;
        ASSERT_TRUE(read(PatternFormat::Rle, "x = 1, y = 1\n" + interop::rleStateLetters(v) + "!", p, error)) << v;
        EXPECT_EQ(int(placed(p)[size_t(100) * W + 160]), v);
    }
}

TEST(Plaintext, ReadsRowsAndRefusesOtherCharacters)
{
    ForeignPattern p;
    std::string error;
    // The first row has two characters and the others three. The missing end of a short row is
    // empty, and the width comes from the longest row.
    ASSERT_TRUE(read(PatternFormat::Plaintext, "!Name: glider\n!\n.O\n..*\nOOO\n", p, error)) << error;
    EXPECT_EQ(live(p), (Cells{{160, 99, 1}, {161, 100, 1}, {159, 101, 1}, {160, 101, 1}, {161, 101, 1}}));
    EXPECT_FALSE(read(PatternFormat::Plaintext, "!x\n.O\n.X.\n", p, error));
    // The row number counts rows of cells from 1 and leaves out the "!" line, so the X on the
    // third line of the file is at row 2.
    EXPECT_EQ(error, "'X' at row 2 is not '.', 'O' or '*'");
    // A file with comments and no row of cells is refused, not read as an empty pattern.
    EXPECT_FALSE(read(PatternFormat::Plaintext, "!only a name\n", p, error));
}

TEST(Life10x, ReadsCoordinatesAndBlocks)
{
    ForeignPattern p;
    std::string error;
    // Coordinates are relative to the world's middle and y grows downwards: "0 -1" lands at (160,
    // 99).
    ASSERT_TRUE(read(PatternFormat::Life106, "#Life 1.06\n0 -1\n1 0\n-1 1\n0 1\n1 1\n", p, error)) << error;
    EXPECT_EQ(live(p), (Cells{{160, 99, 1}, {161, 100, 1}, {159, 101, 1}, {160, 101, 1}, {161, 101, 1}}));
    EXPECT_FALSE(read(PatternFormat::Life106, "#Life 1.06\n0 1\n2 x\n", p, error));
    // This message counts lines of the file with the header included, unlike the row number of the
    // plaintext reader.
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;

    ForeignPattern q;
    // Each "#P" gives the top-left corner of the block below it, relative to the middle: -1 -1 is
    // (159, 99) and 10 10 is (170, 110).
    ASSERT_TRUE(read(PatternFormat::Life105, "#Life 1.05\n#D glider\n#R 23/36\n#P -1 -1\n.*\n..*\n***\n#P 10 10\n*\n",
                     q, error))
        << error;
    EXPECT_EQ(live(q),
              (Cells{{160, 99, 1}, {161, 100, 1}, {159, 101, 1}, {160, 101, 1}, {161, 101, 1}, {170, 110, 1}}));
    EXPECT_EQ(q.rule, "23/36");
    ForeignPattern r;
    // "#N" stands for the normal rule and is reported as B3/S23. Without "#P" the 2 x 1 block is
    // centred: 160 - 1 = 159 and 100 - 0 = 100.
    ASSERT_TRUE(read(PatternFormat::Life105, "#Life 1.05\n#N\n**\n", r, error));
    EXPECT_EQ(r.rule, "B3/S23");
    EXPECT_EQ(live(r), (Cells{{159, 100, 1}, {160, 100, 1}}));
}

TEST(Macrocell, ReadsBothLeafFormsAndChecksReferences)
{
    // The glider as bgolly writes it after four generations on a torus.
    ForeignPattern p;
    std::string error;
    // The first line is an 8 x 8 leaf whose one cell is at (1, 7), and the root places it as its
    // north-east part, so at (9, 7) of 16 x 16. The root's corner lies 8 left of and 7 above the
    // middle, at (152, 93), which makes it (161, 100).
    ASSERT_TRUE(read(PatternFormat::Macrocell,
                     "[M2] (golly 3.3)\n#R B3/S23:T320,200\n#G 4\n$$$$$$$.*$\n..*$***$\n4 0 1 0 2\n", p, error))
        << error;
    EXPECT_EQ(live(p), (Cells{{161, 100, 1}, {162, 101, 1}, {160, 102, 1}, {161, 102, 1}, {162, 102, 1}}));
    EXPECT_EQ(p.rule, "B3/S23:T320,200");
    EXPECT_EQ(p.generation, 4);
    // Multi-state nodes: level 1 holds four states (nw, ne, sw, se).
    ForeignPattern q;
    // Node 1 holds states 1 and 2 in its top row and is the south-east part of a 4 x 4 root. The
    // root's corner is at (158, 99), so the two cells land at (160, 101) and (161, 101).
    ASSERT_TRUE(read(PatternFormat::Macrocell, "[M2]\n#R /2/3\n1 1 2 0 0\n2 0 0 0 1\n", q, error)) << error;
    EXPECT_EQ(live(q), (Cells{{160, 101, 1}, {161, 101, 2}}));

    // Nodes are numbered from 1 in file order, and 0 is an empty node. The first case names
    // itself. The second names an earlier node, but a level-3 node needs parts of level 2 and node
    // 1 is of level 1.
    const std::pair<const char*, const char*> bad[] = {
        {"[M2]\n1 1 0 0 0\n2 0 0 0 2\n", "refers to node 2, which is not an earlier node one level down"},
        {"[M2]\n1 1 0 0 0\n3 0 0 0 1\n", "refers to node 1"},
        {"[M2]\n1 300 0 0 0\n", "state 300 is beyond 255"},
        {"[M2]\n.........*$\n", "not an 8 x 8 leaf"},
        {"[M2]\n70 0 0 0 0\n", "level 70 is out of range"},
        {"[M2]\n2 0 0\n", "is not a node"},
        {"#R B3/S23\n", "does not start with [M2]"},
    };
    for (const auto& [text, want] : bad) {
        ForeignPattern r;
        EXPECT_FALSE(read(PatternFormat::Macrocell, text, r, error)) << text;
        EXPECT_NE(error.find(want), std::string::npos) << text << " -> " << error;
    }
}

TEST(Detect, ContentBeforeExtension)
{
    struct Case {
        const char* name;
        const char* head;
        PatternFormat want;
    };
    // Telling content wins over the extension, as with the macrocell text named a.jcp. The
    // extension decides where the text alone is not telling, such as "0 0" in a .lif file. It is
    // not enough for a.png, whose data does not begin as a PNG, and "[M2]" counts only at the
    // start.
    const Case cases[] = {
        {"glider.txt", "#N Glider\n#C x\nx = 3, y = 3\nbo!", PatternFormat::Rle},
        {"glider", "x=3,y=3\n", PatternFormat::Rle},
        {"a.jcp", "[M2] (x)\n", PatternFormat::Macrocell},
        {"a.jcp", "#Life 1.06\n0 0\n", PatternFormat::Life106},
        {"a.lif", "#Life 1.05\n", PatternFormat::Life105},
        {"a.lif", "0 0\n", PatternFormat::Life106},
        {"a.cells", "..O\n", PatternFormat::Plaintext},
        {"a", "!Name: x\n.O\n", PatternFormat::Plaintext},
        {"a.rle", "bo$o!", PatternFormat::Rle},
        {"a.jcp", "00 80 01\n", PatternFormat::None},
        {"a.jcp", "*3,1 1,0\n", PatternFormat::None},
        {"a.png", "BM\x36\x00", PatternFormat::None},
        {"a.txt", "\xEF\xBB\xBF#C x\rx = 1, y = 1\ro!", PatternFormat::Rle},
        {"a.txt", "y = 1, x = 1\no!", PatternFormat::Rle},
        {"a.txt", "#MCell 4.20\n#GAME Life\n", PatternFormat::Mcell},
        {"a.mcl", "#D x\n", PatternFormat::Mcell},
        {"a.jcp", "00 80 01 [M2]\n", PatternFormat::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interop::detectFormat(c.name, reinterpret_cast<const uint8_t*>(c.head), std::strlen(c.head)), c.want)
            << c.name << " " << c.head;
    // gzip data is looked into: the format is that of what it inflates to.
    Scratch s;
    const std::string plain = s.write("g.mc", bytes("[M2]\n*$\n"));
    // The test needs a gzip program on the path. The option -c leaves the plain file in place and
    // sends the result to standard output.
    ASSERT_EQ(std::system(("gzip -c '" + plain + "' > '" + s.dir + "/g.mc.gz'").c_str()), 0);
    std::ifstream in(s.dir + "/g.mc.gz", std::ios::binary);
    const std::vector<uint8_t> gz((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(interop::detectFormat("g.mc.gz", gz.data(), gz.size()), PatternFormat::Macrocell);
    // The same bytes under a name without an extension show that the format comes from the
    // inflated text.
    EXPECT_EQ(interop::detectFormat("anything", gz.data(), gz.size()), PatternFormat::Macrocell);
    ForeignPattern p;
    std::string error;
    ASSERT_TRUE(interop::readPattern(PatternFormat::Macrocell, gz, p, error)) << error;
    EXPECT_EQ(p.live, 1u);
    // A gzip file ends with 8 bytes, the checksum and the length. Taking off 6 leaves the
    // compressed data whole and the trailer incomplete, and such a file must still be refused.
    const std::vector<uint8_t> cut(gz.begin(), gz.begin() + long(gz.size() - 6));
    EXPECT_FALSE(interop::readPattern(PatternFormat::Macrocell, cut, p, error));
    EXPECT_NE(error.find("gzip"), std::string::npos) << error;
}

TEST(Png, ReadsIndexedGreyAndColourPictures)
{
    // Entries are told apart by their index, and a pixel's index becomes its state. The colour
    // itself does not matter for the cells of indexed pictures.
    const std::vector<png_color> pal = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        Cells cells;
        // Size of the palette expected from the reader. For indexed files it is the number of
        // entries in the file, used or not: the 2-bit case uses three colours and still has 4.
        size_t colours;
    };
    // A picture is centred by (320 - w) / 2 and (200 - h) / 2, which rounds differently from the
    // RLE cases: a single pixel lands at (159, 99) and not at (160, 100). Grey levels are states
    // as they stand, while RGB colours are numbered by first appearance, so the corner colour 9,
    // 9, 9 is state 0.
    const Case cases[] = {
        {"1-bit indexed", makePng(2, 1, PNG_COLOR_TYPE_PALETTE, 1, {{0, 1}}, {pal[0], pal[1]}), {{160, 99, 1}}, 2},
        {"2-bit indexed", makePng(3, 1, PNG_COLOR_TYPE_PALETTE, 2, {{3, 0, 2}}, pal), {{158, 99, 3}, {160, 99, 2}}, 4},
        {"4-bit indexed", makePng(1, 2, PNG_COLOR_TYPE_PALETTE, 4, {{1}, {3}}, pal), {{159, 99, 1}, {159, 100, 3}}, 4},
        {"8-bit indexed",
         makePng(2, 2, PNG_COLOR_TYPE_PALETTE, 8, {{0, 2}, {1, 0}}, pal),
         {{160, 99, 2}, {159, 100, 1}},
         4},
        {"4-bit grey", makePng(2, 1, PNG_COLOR_TYPE_GRAY, 4, {{15, 7}}), {{159, 99, 15}, {160, 99, 7}}, 16},
        {"8-bit grey", makePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {{200}}), {{159, 99, 200}}, 256},
        {"RGB", makePng(3, 1, PNG_COLOR_TYPE_RGB, 8, {{9, 9, 9, 1, 2, 3, 9, 9, 9}}), {{159, 99, 1}}, 2},
        {"RGBA", makePng(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {{1, 2, 3, 255, 4, 5, 6, 0}}), {{160, 99, 1}}, 2},
    };
    for (const Case& c : cases) {
        ForeignPattern p;
        std::string error;
        ASSERT_TRUE(interop::readPattern(PatternFormat::Png, c.file, p, error)) << c.what << ": " << error;
        EXPECT_EQ(live(p), c.cells) << c.what;
        EXPECT_EQ(p.palette.size(), c.colours) << c.what;
    }
    ForeignPattern p;
    std::string error;
    ASSERT_TRUE(
        interop::readPattern(PatternFormat::Png, makePng(2, 1, PNG_COLOR_TYPE_RGB, 8, {{9, 8, 7, 1, 2, 3}}), p, error));
    // The order is that of the pixels and not of the colour values: 9, 8, 7 comes first although
    // it is the larger.
    EXPECT_EQ(p.palette[0], (std::array<uint8_t, 3>{9, 8, 7}));  // colours in order of first appearance
    EXPECT_EQ(p.palette[1], (std::array<uint8_t, 3>{1, 2, 3}));
}

TEST(Png, RefusesTooManyColoursAndDamage)
{
    // The low and the high byte of i together make 300 different colours; the low byte alone would
    // repeat after 256.
    std::vector<uint8_t> row;
    for (int i = 0; i < 300; ++i)
        row.insert(row.end(), {uint8_t(i), uint8_t(i >> 8), 7});
    ForeignPattern p;
    std::string error;
    EXPECT_FALSE(interop::readPattern(PatternFormat::Png, makePng(300, 1, PNG_COLOR_TYPE_RGB, 8, {row}), p, error));
    EXPECT_EQ(error, "the picture has more than 256 colours, which do not fit 256 states");

    std::vector<uint8_t> good = makePng(4, 4, PNG_COLOR_TYPE_GRAY, 8,
                                        {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}});
    ASSERT_TRUE(interop::readPattern(PatternFormat::Png, good, p, error)) << error;
    std::vector<uint8_t> broken = good;
    // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at 33. Its
    // length and type take 8 more, which makes offset 43 the third byte of its data.
    broken[33 + 10] ^= 0x40;  // inside the first IDAT chunk: its CRC no longer matches
    EXPECT_FALSE(interop::readPattern(PatternFormat::Png, broken, p, error));
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "begins with". The same form is used in the tests below.
    EXPECT_EQ(error.rfind("the PNG file is damaged or unsupported: ", 0), 0u) << error;
    // Every truncation is refused cleanly.
    for (size_t n = 0; n + 12 < good.size(); ++n) {
        // The closing IEND chunk takes 12 bytes, so the longest cut tried is one byte short of the
        // end of the chunk before it. Cuts that touch just IEND are not part of this check.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        ForeignPattern q;
        EXPECT_FALSE(interop::readPattern(PatternFormat::Png, cut, q, error)) << n;
    }
}

TEST_F(World, RoundTripsKeepTheWorld)
{
    struct Case {
        const char* what;
        PatternFormat format;
        const char* name;
        int states;
    };
    const Case cases[] = {
        {"RLE two states", PatternFormat::Rle, "w.rle", 2},
        {"RLE 16 states", PatternFormat::Rle, "w.rle", 16},
        {"RLE 256 states", PatternFormat::Rle, "w.rle", 256},
        {"macrocell two states", PatternFormat::Macrocell, "w.mc", 2},
        {"macrocell 16 states", PatternFormat::Macrocell, "w.mc", 16},
        {"macrocell 256 states", PatternFormat::Macrocell, "w.mc", 256},
        {"PNG two states", PatternFormat::Png, "w.png", 2},
        {"PNG 16 states", PatternFormat::Png, "w.png", 16},
        {"PNG 256 states", PatternFormat::Png, "w.png", 256},
        {"plaintext", PatternFormat::Plaintext, "w.cells", 2},
        {"Life 1.06", PatternFormat::Life106, "w.lif", 2},
    };
    // Each case gets a seed of its own, so a world left over from the case before could not pass
    // for the right one.
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const std::vector<uint8_t> world = randomStates(seed++, c.states, 40);
        setWorld(world);
        // A palette with every component value, which the PNG must keep exactly.
        for (int i = 0; i < 256; ++i)
            vgapal[size_t(i)] = {uint8_t(i % 64), uint8_t((i * 7) % 64), uint8_t((255 - i) % 64)};
        // A copy taken before the reset below, for comparison after the load. The components stay
        // within 0 to 63.
        const PaletteTable palette = vgapal;
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(writeForeignPattern(c.format, file, error)) << c.what << ": " << error;
        if (c.format == PatternFormat::Rle) {
            std::istringstream lines(std::string(file.begin(), file.end()));
            for (std::string line; std::getline(lines, line);)
                EXPECT_LE(line.size(), 70u) << c.what << ": " << line;
        }
        const std::string path = scratch.write(c.name, file);
        // The world is emptied and the palette reset before loading, so what is found afterwards
        // can come only from the file.
        setWorld(std::vector<uint8_t>(size_t(W) * H, 0));
        resetPalette();
        ASSERT_TRUE(amap.load(path.c_str(), 0)) << c.what;
        EXPECT_EQ(worldStates(), world) << c.what;
        // The PNG is the one format here whose palette is compared: its colours must come back
        // exactly, component by component.
        if (c.format == PatternFormat::Png) {
            EXPECT_EQ(vgapal, palette) << c.what;
        }
    }
    // Checked once after the loop, so it covers all the loads: none of them may leave an entry of
    // any kind.
    EXPECT_TRUE(sink.entries.empty());
}

TEST_F(World, GenerationsWorldsTravelWithTheirRule)
{
    // The P in the grid suffix means a plane without wrap, and the rule has four states. Both must
    // come back from the file.
    ASSERT_TRUE(arule.load("345/2/4:P320,200"));
    std::vector<uint8_t> world = randomStates(5, 4, 40);
    // The rule's foreign states 0, 1, 2, 3 are kept in this world as 0, 1, 2, 4. The random world
    // holds 0 to 3, so its 3 is moved to 4 before it is stored.
    for (uint8_t& s : world)
        s = s == 3 ? 4 : s;  // our states 0, 1, 2, 4
    setWorld(world);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(writeForeignPattern(PatternFormat::Rle, file, error));
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.rfind("x = 320, y = 200, rule = 345/2/4:P320,200\n", 0), 0u);
    // State 4 of the world has to be written as its foreign number 3, the letter C. A D anywhere
    // would mean that it was written untranslated.
    EXPECT_EQ(text.find('D'), std::string::npos);  // foreign states stop at C (3)
    const std::string path = scratch.write("g.rle", file);

    // The rule, the wrap and the cells are all set to something else first. The load then has to
    // bring back the rule's name, turn the wrap off and map C to 4 again.
    arule.load("");
    amap.settorus(True);
    setWorld(std::vector<uint8_t>(size_t(W) * H, 0));
    ASSERT_TRUE(amap.load(path.c_str(), 0));
    EXPECT_STREQ(arule.name(), "345/2/4:P320,200");
    EXPECT_FALSE(amap.torus());
    EXPECT_EQ(worldStates(), world);

    // A state the rule cannot hold is written as it is, without the rule.
    world[7] = 3;
    setWorld(world);
    // The vector still holds the earlier file. The check at position 0 below passes only if the
    // writer replaces that content instead of adding to it.
    ASSERT_TRUE(writeForeignPattern(PatternFormat::Rle, file, error));
    EXPECT_EQ(std::string(file.begin(), file.end())
                  .rfind(std::string("#C ") + interop::NO_RULE_MARK + "\nx = 320, y = 200\n", 0),
              0u);
}

TEST_F(World, BadFilesChangeNothing)
{
    ASSERT_TRUE(arule.load("B36/S23"));
    const std::vector<uint8_t> world = randomStates(3, 2, 30);
    setWorld(world);
    std::vector<uint8_t> good;
    std::string error;
    // The PNG to be cut comes from another world with three states. If the damaged file were
    // loaded in part, its cells would differ from those that must stay.
    setWorld(randomStates(4, 3, 30));
    ASSERT_TRUE(writeForeignPattern(PatternFormat::Png, good, error));
    setWorld(world);
    std::vector<uint8_t> colours;
    for (int i = 0; i < 300; ++i)
        colours.insert(colours.end(), {uint8_t(i), uint8_t(i >> 8), 1});

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        const char* message;
    };
    // Half of the file keeps the PNG signature, so it is still recognised as a picture and fails
    // in the reader.
    std::vector<uint8_t> truncatedPng(good.begin(), good.begin() + long(good.size() / 2));
    // The rule /2/3 has states 0, 1 and 2, so the C in state.rle, state 3, is one too many. The
    // letters are valid RLE; it is the rule that cannot hold them.
    const Case cases[] = {
        {"letter.rle", bytes("x = 3, y = 3\nbo%!"), "'%' at row 1 is not a cell letter"},
        {"state.rle", bytes("x = 3, y = 1, rule = /2/3\nABC!"), "it holds state 3, but its rule /2/3 has 3 states"},
        {"many.png", makePng(300, 1, PNG_COLOR_TYPE_RGB, 8, {colours}), "more than 256 colours"},
        {"cut.png", truncatedPng, "the PNG file is damaged or unsupported"},
        {"loop.mc", bytes("[M2]\n4 0 0 0 1\n"), "refers to node 1"},
    };
    // One global world serves all the cases and is not set again between them, so any change made
    // by a refused file would show here and in the cases after it.
    for (const Case& c : cases) {
        sink.clear();
        const std::string path = scratch.write(c.name, c.data);
        EXPECT_FALSE(amap.load(path.c_str(), 0)) << c.name;
        // Exactly one message is wanted, naming the path and the reason; a second report of the
        // same failure would fail the test.
        ASSERT_EQ(sink.messages().size(), 1u) << c.name;
        EXPECT_EQ(sink.messages()[0].rfind("Cannot ", 0), 0u);
        EXPECT_NE(sink.messages()[0].find(path), std::string::npos) << sink.messages()[0];
        EXPECT_NE(sink.messages()[0].find(c.message), std::string::npos) << sink.messages()[0];
        EXPECT_EQ(worldStates(), world) << c.name;
        // The file state.rle names a rule of its own. That rule must not be in force after its
        // cells have been refused.
        EXPECT_STREQ(arule.name(), "B36/S23") << c.name;
    }
}

TEST_F(World, LoadingReplacesTheWorldLoadsTheRuleAndReportsCropping)
{
    // A dense world of 16 states and a generation other than 0 make it visible if the load leaves
    // old cells or the old count behind.
    setWorld(randomStates(8, 16, 50));
    ascreen.setgeneration(9);
    // 400 cells wide: the middle 320 are kept.
    const std::string row = "x = 400, y = 1, rule = B3/S23:P320,200\n40bo318bo!";
    // The live cells are at columns 40 and 359. Centring 400 columns moves them by 160 - 200 =
    // -40, to 0 and 319, so both just fit and no cropping is reported.
    ASSERT_TRUE(amap.load(scratch.write("wide.rle", bytes(row)).c_str(), 0));
    std::vector<uint8_t> want(size_t(W) * H, 0);
    want[size_t(100) * W + 0] = 1;
    want[size_t(100) * W + 319] = 1;
    EXPECT_EQ(worldStates(), want);
    EXPECT_STREQ(arule.name(), "B3/S23:P320,200");
    EXPECT_FALSE(amap.torus());
    EXPECT_EQ(generation, 0);
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_EQ(sink.diagnostics().size(), 0u);  // every live cell fitted

    // Here the live cells themselves are 400 wide, so some are lost. The load still succeeds and
    // says so in a warning, not in an error message.
    ASSERT_TRUE(amap.load(scratch.write("wider.rle", bytes("x = 400, y = 1\n400o!")).c_str(), 0));
    EXPECT_EQ(sink.messages().size(), 0u);
    ASSERT_EQ(sink.warnings().size(), 1u);
    EXPECT_NE(sink.warnings()[0].find("larger than the 320 x 200 world"), std::string::npos);
    // A two-state file that names no rule is Life, on the world's grid.
    EXPECT_STREQ(arule.name(), "B3/S23");
    // The wrap was turned off by the P grid of the first file. Life without a grid does not turn
    // it on again.
    EXPECT_FALSE(amap.torus());

    sink.clear();
    ASSERT_TRUE(
        amap.load(scratch.write("ltl.rle", bytes("x = 1, y = 1, rule = R2,C0,M1,S2..3,B3..3,NM\no!")).c_str(), 0));
    // The cells are loaded although the rule cannot be used, so this is a diagnostic and the list
    // of messages stays empty.
    ASSERT_EQ(sink.diagnostics().size(), 1u);
    EXPECT_NE(sink.diagnostics()[0].find("Larger than Life rules are not supported); the current rule stays"),
              std::string::npos)
        << sink.diagnostics()[0];
    EXPECT_STREQ(arule.name(), "B3/S23");
    EXPECT_TRUE(sink.messages().empty());

    // A rule without a grid keeps the world's wrap.
    ASSERT_FALSE(amap.torus());
    // A rule in small letters and without the slash is accepted, and its name reads back in the
    // usual form B36/S23.
    ASSERT_TRUE(amap.load(scratch.write("nogrid.rle", bytes("x = 1, y = 1, rule = b36s23\no!")).c_str(), 0));
    EXPECT_STREQ(arule.name(), "B36/S23");
    EXPECT_FALSE(amap.torus());
}

TEST_F(World, OnlyARuleWhoseTableMatchesItsNameIsRecorded)
{
    ASSERT_TRUE(arule.load("B3/S23"));
    // The recorded name carries the wrap as a grid suffix. The fixture turned the wrap on, hence T
    // for torus with the world's size.
    EXPECT_EQ(recordedRule(), "B3/S23:T320,200");
    // The table is changed behind the rule's back, while its name still says B3/S23. Recording
    // that name would make another program run a different rule, so the result must be empty.
    arule.ltab()[0x0003] = 0x80;  // born of two (W and E): no longer Life
    EXPECT_EQ(recordedRule(), "");
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(writeForeignPattern(PatternFormat::Rle, file, error));
    EXPECT_EQ(std::string(file.begin(), file.end())
                  .rfind(std::string("#C ") + interop::NO_RULE_MARK + "\nx = 320, y = 200\n", 0),
              0u);
}

TEST(Sweep, CutAndFlippedFilesAreReadOrRefusedWithAReason)
{
    // Every truncation and many single-byte changes of a valid file of each text format:
    // each is read, or refused with a reason (the sanitizer build watches the reads).
    struct Case {
        PatternFormat format;
        const char* text;
    };
    // Between them the texts use positions, run counts, state letters, rules, comments and node
    // references, so a cut or a changed byte falls into many different parts of the readers.
    const Case cases[] = {
        {PatternFormat::Rle, "#CXRLE Pos=-3,-2\nx = 6, y = 3, rule = 345/2/4:P320,200\n2o.A$3bpA2B$yOo!\n"},
        {PatternFormat::Macrocell, "[M2] (golly 3.3)\n#R B3/S23\n#G 4\n..*$...*$.***$\n4 0 0 0 1\n5 1 0 2 0\n"},
        {PatternFormat::Macrocell, "[M2]\n#R /2/3\n1 1 2 0 0\n2 0 0 0 1\n3 2 0 0 2\n"},
        {PatternFormat::Life106, "#Life 1.06\n0 -1\n1 0\n-1 1\n"},
        {PatternFormat::Life105, "#Life 1.05\n#R 23/3\n#P -1 -1\n.*\n..*\n"},
        {PatternFormat::Plaintext, "!Name: x\n.O\n..O\nOOO\n"},
    };
    // 0x01 turns a digit into its neighbour, such as 0 into 1; 0x20 changes the case of a letter;
    // 0x7F alters the seven low bits; and 0x80 takes the byte out of ASCII.
    const uint8_t flips[] = {0x01, 0x20, 0x7F, 0x80};
    for (const Case& c : cases) {
        const std::string text = c.text;
        // Whether a damaged text is read is left open, since many changes still give a valid file.
        // The pattern and the error are new for each call, so a reason left from an earlier text
        // cannot hide an empty one.
        auto check = [&](const std::string& t) {
            ForeignPattern p;
            std::string error;
            const bool ok = read(c.format, t, p, error);
            EXPECT_TRUE(ok || !error.empty()) << t;
        };
        // The range includes 0 and the full length, so the empty file and the undamaged one are
        // tried as well.
        for (size_t n = 0; n <= text.size(); ++n)
            check(text.substr(0, n));
        for (size_t i = 0; i < text.size(); ++i)
            for (uint8_t f : flips) {
                std::string t = text;
                t[i] = char(uint8_t(t[i]) ^ f);
                check(t);
            }
    }
}

namespace {

// A file that cannot be opened gives an empty string. For exploredStart this means that the key is
// not found and the result is "no hash".
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The start an exploration recorded: its plane's hash from the folder's manifest.
std::string exploredStart(const std::string& pattern, const std::string& out)
{
    // The command goes through the shell with the paths in single quotes, so neither path may
    // contain one. Its output is thrown away, and just the exit status and the manifest are used.
    const std::string cmd = std::string(KINETA_CLI) +
                            " explore --family 'n(3323)' --count 1 --generations 8 --jobs 1 "
                            "--no-gallery --pattern '" +
                            pattern + "' --out '" + out + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return "failed";
    const std::string m = fileText(out + "/explore.json");
    const size_t k = m.find("\"start_hash\": \"");
    // The key with its quotes, colon and space is 15 characters long, so the hash starts at k + 15
    // and takes 16. "failed" and "no hash" are shorter, which lets the caller tell them from a
    // hash by length.
    return k == std::string::npos ? "no hash" : m.substr(k + 15, 16);
}

}  // namespace

// Every format as the explorer's start gives the same plane as the same cells in a .jcp
// written here by hand: a blinker at world cells (159..161, 100) and one cell at (170, 110).
TEST(ExploreStart, EveryFormatStartsFromItsCells)
{
    Scratch scratch;
    // A lone cell away from the blinker leaves the pattern without symmetry, so a mirrored or
    // shifted reading gives another plane.
    const std::vector<std::pair<int, int>> cells = {{159, 100}, {160, 100}, {161, 100}, {170, 110}};
    std::vector<uint8_t> world(size_t(W) * H, 0);
    for (auto [x, y] : cells)
        world[size_t(y) * W + size_t(x)] = 1;

    // The uncompressed ASCII form: 200 rows of 322 states, border columns 0.
    std::string jcp;
    for (int r = 0; r < H; ++r) {
        // Column c of the text is world column c - 1. Columns 0 and 321 are the border, and the
        // test on c comes first so that no index outside the world is formed.
        for (int c = 0; c < 322; ++c)
            jcp += (c >= 1 && c <= W && world[size_t(r) * W + size_t(c - 1)] ? "1 " : "0 ");
        jcp += "\r\n";
    }
    // RLE and plaintext centre a pattern on its size: a world-sized file lands as it is.
    std::string rle = "x = 320, y = 200\n100$159b3o10$170bo!\n";
    std::string plain = "!Name: start\n";
    // All 200 rows are written at the full 320 characters. Shorter rows or missing ones would
    // change the size that the reader centres on and shift the cells.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x)
            plain += world[size_t(y) * W + size_t(x)] ? 'O' : '.';
        plain += '\n';
    }
    // Life 1.06 counts from the world's middle, so the cell at (159, 100) is written as "-1 0" and
    // the one at (170, 110) as "10 10".
    std::string life106 = "#Life 1.06\n";
    for (auto [x, y] : cells)
        life106 += std::to_string(x - W / 2) + " " + std::to_string(y - H / 2) + "\n";
    // Life 1.05: two blocks around the world's middle.
    const std::string life105 = "#Life 1.05\n#P -1 0\n***\n#P 10 10\n*\n";
    // Macrocell: a level-5 root spans 32 cells with its top-left 16 left of and 15 above
    // the middle cell; the cells are root cells (15..17, 15) and (26, 25).
    const std::string mc = "[M2]\n$$$$$$$.......*$\n$$$$$$$**$\n$..*$\n4 0 0 0 1\n4 0 0 2 0\n4 0 0 0 3\n5 4 5 0 6\n";
    // A 320 x 200 indexed picture lands as a bitmap does: as it is.
    std::vector<std::vector<uint8_t>> rows(H, std::vector<uint8_t>(W, 0));
    for (auto [x, y] : cells)
        rows[size_t(y)][size_t(x)] = 1;
    const std::vector<uint8_t> png = makePng(W, H, PNG_COLOR_TYPE_PALETTE, 8, rows, {{0, 0, 0}, {255, 255, 255}});

    const std::string want = exploredStart(scratch.write("start.jcp", bytes(jcp)), scratch.dir + "/jcp");
    // Stops here if the reference run failed. Otherwise two failed runs would return the same word
    // and compare as equal.
    ASSERT_EQ(want.size(), 16u) << want;
    // Despite its name this is the path of the plain RLE file; the next line makes the compressed
    // copy beside it.
    const std::string gz = scratch.write("start.rle", bytes(rle));
    ASSERT_EQ(std::system(("gzip -c '" + gz + "' > '" + scratch.dir + "/start.rle.gz'").c_str()), 0);
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"start.rle", bytes(rle)},        {"start.cells", bytes(plain)}, {"start106.lif", bytes(life106)},
        {"start105.lif", bytes(life105)}, {"start.mc", bytes(mc)},       {"start.png", png},
    };
    // Each run writes to an output folder of its own, so no manifest of an earlier run can be read
    // by mistake.
    for (const auto& [name, data] : files)
        EXPECT_EQ(exploredStart(scratch.write(name, data), scratch.dir + "/out-" + name), want) << name;
    EXPECT_EQ(exploredStart(scratch.dir + "/start.rle.gz", scratch.dir + "/out-gz"), want) << "start.rle.gz";
}

// What a file that names no rule, or a rule this program cannot build, does to the rule;
// and the files of the wider world that are no pattern at all.
TEST_F(World, TheRuleAFileNamesOrDoesNotName)
{
    struct Case {
        const char* what;
        const char* name;
        std::string text;
        const char* rule;     // the rule after loading
        bool torus;           // the wrap after loading
        const char* warning;  // a part of the one warning, or null for none
    };
    const std::string mark = interop::NO_RULE_MARK;
    // Every case starts from B36/S23 with the wrap off. B3/S23 afterwards therefore means that the
    // file was taken as Life, and B36/S23 that the rule was kept. With T30,20 the size is not
    // followed, but the T still turns the wrap on.
    const Case cases[] = {
        {"two-state RLE without a rule is Life", "a.rle", "x = 1, y = 1\no!", "B3/S23", false, nullptr},
        {".cells is Life", "a.cells", "!Name: x\nO\n", "B3/S23", false, nullptr},
        {"Life 1.06 is Life", "a.lif", "#Life 1.06\n0 0\n", "B3/S23", false, nullptr},
        {"Life 1.05 without #R or #N is Life", "a.lif", "#Life 1.05\n#P\n*\n", "B3/S23", false, nullptr},
        {"macrocell without #R is Life", "a.mc", "[M2]\n*$\n", "B3/S23", false, nullptr},
        {"multi-state RLE keeps the rule", "a.rle", "x = 2, y = 1\nAB!", "B36/S23", false, nullptr},
        {"our mark keeps the rule (RLE)", "a.rle", "#C " + mark + "\nx = 1, y = 1\no!", "B36/S23", false, nullptr},
        {"our mark keeps the rule (.cells)", "a.cells", "!" + mark + "\nO\n", "B36/S23", false, nullptr},
        {"our mark keeps the rule (Life 1.06)", "a.lif", "#Life 1.06\n#D " + mark + "\n0 0\n", "B36/S23", false,
         nullptr},
        {"our mark keeps the rule (macrocell)", "a.mc", "[M2]\n#C " + mark + "\n*$\n", "B36/S23", false, nullptr},
        {"a grid of another size keeps rule and wrap", "a.rle", "x = 1, y = 1, rule = B3/S23:T30,20\no!",
         "B3/S23:T30,20", true, "asks for a 30 x 20 grid; the world keeps its 320 x 200 size"},
        {"a grid one row taller is another grid", "a.rle", "x = 1, y = 1, rule = B3/S23:T320,2000\no!",
         "B3/S23:T320,2000", true, "asks for a 320 x 2000 grid"},
        {"a Golly rule file's name", "a.rle", "x = 1, y = 1, rule = WireWorld\nB!", "B36/S23", false,
         "a rule defined in a Golly rule file, which this program does not read; the cells are loaded with the "
         "current rule"},
        {"Banks-I", "a.rle", "x = 1, y = 1, rule = Banks-I\no!", "B36/S23", false, "Golly rule file"},
        {"a Golly rule with a grid", "a.rle", "x = 1, y = 1, rule = LifeHistory:T30,20\no!", "B36/S23", false,
         "Golly rule file"},
        {"a name that reads as S/B", "a.rle", "x = 1, y = 1, rule = Sand-Margolus-emulated\no!", "B36/S23", false,
         "Golly rule file"},
        {"a rule string that cannot be built", "a.rle", "x = 1, y = 1, rule = B9/S23\no!", "B36/S23", false,
         "cannot be built here (B9 is not a neighbour count); the current rule stays"},
    };
    for (const Case& c : cases) {
        // Set again for each case, because many of the files change the rule or the wrap and the
        // next case would start from that.
        ASSERT_TRUE(arule.load("B36/S23"));
        amap.settorus(False);
        sink.clear();
        ASSERT_TRUE(amap.load(scratch.write(c.name, bytes(c.text)).c_str(), 0)) << c.what;
        EXPECT_STREQ(arule.name(), c.rule) << c.what;
        EXPECT_EQ(amap.torus() == True, c.torus) << c.what;
        EXPECT_TRUE(sink.messages().empty()) << c.what;
        if (c.warning) {
            ASSERT_EQ(sink.warnings().size(), 1u) << c.what;
            EXPECT_NE(sink.warnings()[0].find(c.warning), std::string::npos) << sink.warnings()[0];
        } else {
            // The condition in the text keeps it from reading element 0 of an empty list.
            EXPECT_TRUE(sink.warnings().empty())
                << c.what << ": " << (sink.warnings().empty() ? "" : sink.warnings()[0]);
        }
    }
    // Our own round trip under a rule no other program names: the rule stays, every format.
    ASSERT_TRUE(arule.load(""));
    // One cell is near the top-left corner and the other is the last cell of the world, (319,
    // 199). Their box is 313 wide, so centring it would move the first cell from column 7 to 3; a
    // writer has to keep the place as well as the shape.
    std::vector<uint8_t> world(size_t(W) * H, 0);
    world[size_t(3) * W + 7] = world[size_t(199) * W + 319] = 1;
    for (PatternFormat f :
         {PatternFormat::Rle, PatternFormat::Plaintext, PatternFormat::Life106, PatternFormat::Macrocell}) {
        setWorld(world);
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(writeForeignPattern(f, file, error)) << error;
        setWorld(std::vector<uint8_t>(size_t(W) * H, 0));
        ASSERT_TRUE(amap.load(scratch.write(std::string("own.") + interop::formatName(f), file).c_str(), 0));
        // The writers cannot name this rule to other programs, so their files carry the mark.
        // Without it the load would take these two-state files as Life.
        EXPECT_STREQ(arule.name(), "Identity") << interop::formatName(f);
        EXPECT_EQ(worldStates(), world) << interop::formatName(f);
    }
}

TEST_F(World, FormatsNotReadAreNamed)
{
    // The zip data has zero bytes, so its string is built with the length 8. The last case has a
    // plain .txt name and must be recognised by its "@RULE" text.
    const std::pair<const char*, std::string> cases[] = {
        {"pack.zip", std::string("PK\x03\x04\x14\x00\x00\x00", 8) + "rest"},
        {"script.lua", "-- a script\nlocal g = golly()\n"},
        {"script.py", "import golly as g\n"},
        {"WireWorld.rule", "@RULE WireWorld\n@TABLE\n"},
        {"renamed.txt", "@RULE Banks-I\n"},
    };
    // Matched to the cases by index, so a case added above needs its name at the same place here.
    const char* names[] = {"a zip archive", "a Lua script", "a Python script", "a Golly rule file",
                           "a Golly rule file"};
    ASSERT_TRUE(arule.load("B36/S23"));
    const std::vector<uint8_t> world = randomStates(3, 2, 30);
    for (size_t k = 0; k < std::size(cases); ++k) {
        setWorld(world);
        sink.clear();
        const std::string path = scratch.write(cases[k].first, bytes(cases[k].second));
        EXPECT_FALSE(amap.load(path.c_str(), 0)) << path;
        ASSERT_EQ(sink.messages().size(), 1u) << path;
        // The whole sentence is compared, not a part, so a change of wording in the program has to
        // be made here too.
        EXPECT_EQ(sink.messages()[0], "Cannot load the pattern file " + path + ": it is " + names[k] +
                                          ", not a pattern format this program reads.");
        EXPECT_TRUE(sink.diagnostics().empty()) << sink.diagnostics()[0];
        EXPECT_EQ(worldStates(), world);
    }
}

// Expected values worked out here from each format's definition, at the bounds the code
// checks.
TEST(FormatBounds, CellsWriterKeepsEveryRowInItsPlace)
{
    // A glider in the middle and nothing below it: all 200 rows are written (an empty one
    // as "."), the first at full width, so a reader that centres the rows puts it back.
    std::vector<uint8_t> s(size_t(W) * H, 0);
    const int cells[5][2] = {{160, 99}, {161, 100}, {159, 101}, {160, 101}, {161, 101}};
    for (const auto& c : cells)
        s[size_t(c[1]) * W + size_t(c[0])] = 1;
    std::string text, error;
    ASSERT_TRUE(interop::writePlaintext(s, W, H, true, text, error)) << error;
    // Row 0 is empty but written as 320 dots. This fixes the width of the pattern at 320, and the
    // 200 rows fix its height, so centring moves it by nothing.
    std::string want = "!Name: world\n" + std::string(W, '.') + "\n";
    for (int y = 1; y < H; ++y) {
        std::string row;
        for (const auto& c : cells)
            if (c[1] == y) {
                // The row grows with dots up to the cell's column and ends in its O: for row 101
                // the length goes 160, 161, 162. Cells of one row must be listed from left to
                // right, since a smaller column would cut the row short.
                row.resize(size_t(c[0]) + 1, '.');
                row[size_t(c[0])] = 'O';
            }
        want += (row.empty() ? "." : row) + "\n";
    }
    EXPECT_EQ(text, want);
    ForeignPattern p;
    ASSERT_TRUE(read(PatternFormat::Plaintext, text, p, error)) << error;
    EXPECT_EQ(live(p), (Cells{{160, 99, 1}, {161, 100, 1}, {159, 101, 1}, {160, 101, 1}, {161, 101, 1}}));
}

TEST(FormatBounds, Life105BlockWithoutPositionIsCentredOnItsSize)
{
    // A w x h block without '#P' has its top-left cell at (160 - w / 2, 100 - h / 2).
    for (int h = 1; h <= 4; ++h) {
        // The width stays at 2 while the height runs over odd and even values, which shows the
        // rounding: 3 rows start at 100 - 1 = 99, 4 rows at 98 and a single row at 100.
        const int w = 2;
        std::string text = "#Life 1.05\n";
        for (int r = 0; r < h; ++r)
            text += "**\n";
        ForeignPattern p;
        std::string error;
        ASSERT_TRUE(read(PatternFormat::Life105, text, p, error)) << error;
        Cells want;
        // Built by row and then by column, the order in which live returns the cells.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                want.emplace_back(160 - w / 2 + c, 100 - h / 2 + r, 1);
        EXPECT_EQ(live(p), want) << h << " rows";
    }
}

TEST(FormatBounds, MacrocellNodesReferOnlyToEarlierNodes)
{
    // The level-2 line is the second node of the first three cases. References to 1, 2 and 3 thus
    // stand just before, at and just after its own number.
    const std::pair<const char*, bool> cases[] = {
        {"[M2]\n1 1 0 0 0\n2 1 0 0 0\n", true},   // the node before: fine
        {"[M2]\n1 1 0 0 0\n2 2 0 0 0\n", false},  // itself
        {"[M2]\n1 1 0 0 0\n2 3 0 0 0\n", false},  // a later one
        {"[M2]\n2 1 0 0 0\n", false},             // itself, as the first node
    };
    for (const auto& [text, ok] : cases) {
        ForeignPattern p;
        std::string error;
        EXPECT_EQ(read(PatternFormat::Macrocell, text, p, error), ok) << text;
        if (!ok) {
            EXPECT_NE(error.find("which is not an earlier node one level down"), std::string::npos) << error;
        }
    }
}

TEST(FormatBounds, TrueColourPicturesOfUpTo256Colours)
{
    // One below the limit, the limit and one above it.
    for (int colours : {255, 256, 257}) {
        std::vector<uint8_t> row;
        // All the colours differ, even in the run of 257: i = 256 wraps to red 0 and green 255 as
        // for i = 0, but its blue is 128 and not 0.
        for (int i = 0; i < colours; ++i)
            row.insert(row.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
        ForeignPattern p;
        std::string error;
        const bool ok = interop::readPattern(PatternFormat::Png, makePng(colours, 1, PNG_COLOR_TYPE_RGB, 8, {row}), p,
                                             error);
        EXPECT_EQ(ok, colours <= 256) << colours << ": " << error;
        if (!ok)
            continue;
        // States in the order the colours first appear: the last pixel is state colours - 1.
        EXPECT_EQ(p.palette.size(), size_t(colours));
        // The row has one pixel of each colour, so the last state shows that none was merged or
        // skipped. For 256 colours it is 255, the highest a byte can hold.
        EXPECT_EQ(int(p.states.back()), colours - 1);
    }
}

TEST_F(World, GenerationsWorldWithAStateBeyondItsRuleComesBack)
{
    // 345/2/4 has foreign states 0..3, ours 0, 1, 2, 4; our state 6 would be its state 4.
    ASSERT_TRUE(arule.load("345/2/4"));
    // The three cells stand side by side so that they come out as one group of letters, with the
    // state the rule cannot hold at the end.
    std::vector<uint8_t> world(size_t(W) * H, 0);
    world[size_t(10) * W + 10] = 1;
    world[size_t(10) * W + 11] = 4;
    world[size_t(10) * W + 12] = 6;
    setWorld(world);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(writeForeignPattern(PatternFormat::Rle, file, error));
    const std::string text(file.begin(), file.end());
    // No rule, the states as they are (A, D, F), and the mark.
    EXPECT_EQ(text.find("rule ="), std::string::npos) << text;
    // Ten empty rows, ten empty cells, then the world's own states 1, 4 and 6 as letters. With the
    // rule's numbering the 4 would have been a C.
    EXPECT_NE(text.find("10$10.ADF!"), std::string::npos) << text;
    setWorld(std::vector<uint8_t>(size_t(W) * H, 0));
    ASSERT_TRUE(amap.load(scratch.write("beyond.rle", file).c_str(), 0));
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_EQ(worldStates(), world);
    // The rule was never unloaded, and the mark in the file keeps it; a load that took the file as
    // having a new rule would show here.
    EXPECT_STREQ(arule.name(), "345/2/4");
}

// Placement by the pattern's box: the file's origin at the world's middle when every cell
// lands inside that way, else the box centred, cut only when it is larger than the world.
TEST_F(World, PatternsArePlacedByTheirBox)
{
    struct Case {
        const char* what;
        std::string text;
        int64_t w, h;  // the live cells' box (a full rectangle of cells here)
        int x0, y0;    // where its top-left cell lands, worked out by hand
        bool warned;
    };
    // Writes a full rectangle of live cells with a matching header: block(3, 3) gives the rows
    // "3o$3o$3o!". The box of the live cells is thus exactly w by h.
    auto block = [](int64_t w, int64_t h) {
        std::string body;
        for (int64_t r = 0; r < h; ++r)
            body += std::to_string(w) + "o" + (r + 1 < h ? "$" : "!");
        return "x = " + std::to_string(w) + ", y = " + std::to_string(h) + "\n" + body + "\n";
    };
    const Case cases[] = {
        // At the origin: (160 - 5, 100 - 3).
        {"fits at its origin", "#CXRLE Pos=-5,-3\n" + block(2, 1), 2, 1, 155, 97, false},
        // (320 - 3) / 2 = 158, (200 - 3) / 2 = 98.
        {"far away", "#CXRLE Pos=-1000,-1000\n" + block(3, 3), 3, 3, 158, 98, false},
        // 289 x 3 at -284: off the left edge, so centred: (320 - 289) / 2 = 15, (200 - 3) / 2 = 98.
        {"a long arm", "#CXRLE Pos=-284,-2\n" + block(289, 3), 289, 3, 15, 98, false},
        {"a soup off the corner", "#CXRLE Pos=0,0\n" + block(300, 180), 300, 180, 10, 10, false},
        // Exactly the world at its origin: (0, 0); one cell wider is cut to its middle 320.
        {"the world's size", "#CXRLE Pos=-160,-100\n" + block(320, 200), 320, 200, 0, 0, false},
        {"one wider", "#CXRLE Pos=-160,-100\n" + block(321, 1), 321, 1, 0, 99, true},
    };
    for (const Case& c : cases) {
        sink.clear();
        ASSERT_TRUE(amap.load(scratch.write("box.rle", bytes(c.text)).c_str(), 0)) << c.what;
        const std::vector<uint8_t> got = worldStates();
        std::vector<uint8_t> want(size_t(W) * H, 0);
        for (int64_t y = 0; y < c.h; ++y)
            for (int64_t x = 0; x < c.w; ++x) {
                // A box wider than the world loses (w - 320) / 2 columns on the left. For 321 this
                // is 0 in whole numbers, so nothing is cut on the left, and the last column falls
                // out through the test below.
                const int64_t wx = c.x0 + x - (c.w > W ? (c.w - W) / 2 : 0), wy = c.y0 + y;
                if (wx >= 0 && wx < W && wy >= 0 && wy < H)
                    want[size_t(wy) * W + size_t(wx)] = 1;
            }
        EXPECT_EQ(got, want) << c.what;
        // Moving a pattern away from its origin is not reported. A warning comes only where cells
        // were cut off, and even then the load succeeds without an error message.
        EXPECT_EQ(sink.warnings().size(), c.warned ? 1u : 0u) << c.what;
        EXPECT_TRUE(sink.messages().empty()) << c.what;
    }
}
