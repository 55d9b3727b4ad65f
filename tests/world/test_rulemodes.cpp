/*
 * Checks how the requests stored in a rule file turn into world settings and into loads of
 * patterns, palettes and evaluators. Each round writes a rule file with identityRuleFile, loads it
 * into arule, runs rulemodes on the same name and compares a one-line summary of the global
 * settings, the messages and sometimes a cell. The last test builds one file that holds rule,
 * pattern and palette together and finds the parts by their stored positions. Settings are
 * globals, so SetUp runs again before each round.
 */
#include <unistd.h>

#include <sstream>

#include "display/screen.h"
#include "messagelog.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "worldfixture.h"

namespace {

// A record with a text: code, one-byte length, then the characters with no terminator. str(67,
// "GLIDER") gives 67, 6 and six letters. The length byte limits s to 255 characters.
Bytes str(uint8_t code, const std::string& s)
{
    Bytes b(2 + s.size());
    b[0] = code;
    b[1] = uint8_t(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 2);
    return b;
}

// A record with a file position, low byte first: 1000 (0x3E8) is stored as E8 03 00 00. It takes
// five bytes whatever the value.
Bytes pos32(uint8_t code, uint32_t p)
{
    return {code, uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
}

Bytes operator+(const Bytes& a, const Bytes& b)
{
    Bytes out(a.size() + b.size());
    // The inner copy returns the place just after a, which is where b has to start.
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), out.begin()));
    return out;
}

// The world settings that rulemodes decides, in one line.
std::string settings()
{
    std::ostringstream s;
    // The order and spacing must match the expected strings in the cases letter for letter.
    s << "type " << int(currentWorldType()) << " wrap " << amap.torus() << " | 1d " << oned << oned2 << oned4 << " sum "
      << margn << laplace << " user " << custom << " | plane1 " << plane1 << " randens " << randens << " stot "
      << stotmask << " | h " << amap.txbyteadd << "/" << amap.txbytemask << " v " << amap.txlineadd << "/"
      << amap.txlinemask << " | rand " << plrandmask << " fill " << irandmask << "/" << irandens << " map "
      << amap.irand << "/" << amap.irandd;
    return s.str();
}

// The summary when a rule asks for nothing. The 33 is the value the test puts in stotmask before
// each round, so seeing it again means rulemodes left that setting alone.
const std::string plainWorld =
    "type 1 wrap 1 | 1d 000 sum 00 user 0 | plane1 0 randens 0 stot 33 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255";

// Changes the working directory for as long as the object lives. The directory belongs to the
// whole process, so it has to be put back for the tests that follow.
struct Cwd {
    std::string saved;
    explicit Cwd(const std::string& to)
    {
        char buf[4096];
        saved = getcwd(buf, sizeof buf) ? buf : ".";
        EXPECT_EQ(chdir(to.c_str()), 0);
    }
    ~Cwd() { (void)!chdir(saved.c_str()); }
};

}  // namespace

using RulemodesTest = WorldTest;

TEST_F(RulemodesTest, RequestsBecomeWorldSettingsAndLoads)
{
    Cwd cwd(dir.path.string());
    // Pattern files that tell apart which one was read: all state 1, or all state 2.
    writeText("C:\\RULES\\GLIDER.jcp", "*64400,1");
    // State 2 is plane byte 0x01, against 0x80 for state 1, so cell (0, 0) tells which file was
    // read.
    writeText("GLIDER.jcp", "*64400,2");
    std::filesystem::create_directory("sub");
    writeText("sub/GLIDER.jcp", "*64400,3");

    const Bytes none = {0xFF, 0xFF, 0xFF};
    struct Case {
        const char* name;
        std::string rulefile;
        // requests are records inside the rule file; trailing holds up to three bytes, for world
        // type, random and aux, with 0xFF for none. Plane records give a first plane and a count:
        // 64, 2, 3 starts at bit 4 and covers 4 + 8 + 16 = 28. For 71, 6, 5, 100 just planes 6 and
        // 7 exist, so the mask is 64 + 128 = 192.
        Bytes requests, trailing;
        std::string expected;           // settings() afterwards
        // The messages also show the path used: the rule's own directory, the requested name, and
        // an extension added if the name has none.
        std::vector<std::string> told;  // what the loads reported
        // -1 cannot be a plane byte, so it marks the cases where no cell is checked.
        int firstCell = -1;             // plane byte of cell (0, 0) when a pattern is read
    } cases[] = {
        {"no requests", "X.JC", {}, {}, plainWorld, {}},
        {"every record saying none",
         "X.JC",
         Bytes{64, 255, 255, 65, 255, 255, 66, 255, 255, 71, 255, 255, 255},
         none,
         plainWorld,
         {}},
        {"sum of 8 with aux 5",
         "X.JC",
         {},
         {10, 0xFF, 5},
         "type 10 wrap 1 | 1d 000 sum 10 user 0 | plane1 0 randens 0 stot 5 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"sum of 4 in an open code still wraps",
         "X.JC",
         {},
         {11, 0, 0},
         "type 11 wrap 1 | 1d 000 sum 01 user 0 | plane1 0 randens 0 stot 0 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"user evaluator with aux 200, a negative byte",
         "X.JC",
         {},
         {12, 0xFF, 200},
         "type 12 wrap 0 | 1d 000 sum 00 user 1 | plane1 0 randens 0 stot 0 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"user evaluator that wraps",
         "X.JC",
         {},
         {13, 0xFF, 0xFF},
         "type 13 wrap 1 | 1d 000 sum 00 user 1 | plane1 0 randens 0 stot 0 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"oned, aux 6, random 0",
         "X.JC",
         {},
         {3, 0, 6},
         "type 3 wrap 1 | 1d 100 sum 00 user 0 | plane1 6 randens 0 stot 33 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"code 6 acts as 4",
         "X.JC",
         {},
         {6},
         "type 4 wrap 0 | 1d 010 sum 00 user 0 | plane1 0 randens 0 stot 33 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"code 15 acts as 9",
         "X.JC",
         {},
         {15},
         "type 9 wrap 1 | 1d 001 sum 00 user 0 | plane1 0 randens 0 stot 33 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"random 1 replaces aux",
         "X.JC",
         {},
         {1, 1, 6},
         "type 1 wrap 1 | 1d 000 sum 00 user 0 | plane1 8 randens 1 stot 33 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"random 100",
         "X.JC",
         {},
         {1, 100},
         "type 1 wrap 1 | 1d 000 sum 00 user 0 | plane1 8 randens 4 stot 33 | h 0/0 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"textures, random planes and a thinned fill",
         "X.JC",
         Bytes{64, 2, 3, 65, 0, 2, 66, 1, 2, 71, 6, 5, 100},
         {},
         "type 1 wrap 1 | 1d 000 sum 00 user 0 | plane1 0 randens 0 stot 33 | h 4/28 v 1/3 | rand 6 fill 192/100 map 192/100",
         {}},
        {"planes above 7 are dropped",
         "X.JC",
         Bytes{64, 6, 5},
         {},
         "type 1 wrap 1 | 1d 000 sum 00 user 0 | plane1 0 randens 0 stot 33 | h 64/192 v 0/0 | rand 0 fill 0/255 map 0/255",
         {}},
        {"pattern beside a rule named with backslashes",
         "C:\\RULES\\X.JC",
         str(67, "GLIDER"),
         {},
         plainWorld,
         {},
         0x80},
        {"pattern in the current directory", "X.JC", str(67, "GLIDER"), {}, plainWorld, {}, 0x01},
        {"pattern beside a rule in a subdirectory", "sub/X.JC", str(67, "GLIDER"), {}, plainWorld, {}, byteOf(3)},
        {"missing pattern and palette",
         "sub/X.JC",
         str(67, "NONE") + str(68, "PAL"),
         {},
         plainWorld,
         {"box! Cannot open pattern definition file sub/NONE.jcp", "err sub/NONE.jcp: No such file or directory",
          "box Cannot open colour palette file sub/PAL.jcc", "err sub/PAL.jcc: No such file or directory"}},
        {"evaluator named with its extension",
         "X.JC",
         str(72, "spin.JCO"),
         {},
         plainWorld,
         {"box! Cannot open user evaluator file spin.JCO", "err spin.JCO: No such file or directory"}},
        {"evaluator named without",
         "sub/X.JC",
         str(72, "abc"),
         {},
         plainWorld,
         {"box! Cannot open user evaluator file sub/abc.jco", "err sub/abc.jco: No such file or directory"}},
        {"names that leave the rule's directory are not opened",
         "X.JC",
         str(67, "../GLIDER") + str(68, "a\\b") + str(72, ".."),
         {},
         plainWorld,
         {"box! The rule requests the file \"../GLIDER\", which is not a plain file name; it was not opened.",
          "box! The rule requests the file \"a\\b\", which is not a plain file name; it was not opened.",
          "box! The rule requests the file \"..\", which is not a plain file name; it was not opened."}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        // No case asks for 33, so a changed value must come from rulemodes.
        stotmask = 33;
        std::memset(amap.oldv() + VISIBLE_START, 0x66, VISIBLE_LEN);
        writeBytes(k.rulefile, identityRuleFile(k.requests, k.trailing));
        ASSERT_TRUE(arule.load(k.rulefile.c_str()));
        // Created after the rule is loaded, so the list holds what rulemodes reports and nothing
        // from the load.
        RecordingMessageSink sink;
        rulemodes(k.rulefile.c_str());
        EXPECT_EQ(settings(), k.expected);
        EXPECT_EQ(told(sink), k.told);
        if (k.firstCell != -1) {
            EXPECT_EQ(amap.oldv()[cellOffset(0, 0)], k.firstCell);
        }
    }

    // The sum worlds report no wrap bit even when the map does not wrap.
    SetUp();
    laplace = True;
    amap.settorus(False);
    EXPECT_EQ(int(currentWorldType()), 11);
    // Cleared first, so that margn alone decides the next answer.
    laplace = False;
    margn = True;
    EXPECT_EQ(int(currentWorldType()), 10);
}

TEST_F(RulemodesTest, ExperimentCarriesItsPatternAndPalette)
{
    // A world to carry: plane bytes counting along the rows.
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] = uint8_t(x ^ y);
    const std::string pat = dir.file("p.jcp");
    ASSERT_TRUE(amap.dump(pat.c_str(), False, True, 0));
    // The world is copied after the dump, in the state that was saved.
    const Bytes pattern = readBytes(pat), world = visibleOf(amap.oldv());
    // Three bytes of header, then 256 colours of three components, each kept within 0 to 63.
    Bytes palette = {'4', '\r', '\n'};
    for (int i = 0; i < 768; ++i)
        palette.push_back(uint8_t((i * 7) % 64));

    // Records first, as an experiment has them: the positions are known once the rule
    // part's length is, and it does not depend on them.
    const Bytes head = identityRuleFile(pos32(69, 0) + pos32(70, 0) + Bytes{71, 0, 1, 255}, {1, 0xFF, 0xFF});
    const uint32_t patAt = uint32_t(head.size()), palAt = uint32_t(head.size() + pattern.size());
    const Bytes file = identityRuleFile(pos32(69, patAt) + pos32(70, palAt) + Bytes{71, 0, 1, 255}, {1, 0xFF, 0xFF}) +
                       pattern + palette;
    const std::string exp = dir.file("exp.jc");
    writeBytes(exp, file);

    // Resets the world, so the cells compared below must have come out of the file.
    SetUp();
    ASSERT_TRUE(arule.load(exp.c_str()));
    RecordingMessageSink sink;
    rulemodes(exp.c_str());
    EXPECT_TRUE(sink.entries.empty()) << (sink.entries.empty() ? "" : sink.entries[0].text);
    // The carried world comes back, and then the rule's initial fill (plane 0 at random)
    // is laid over it once more.
    int plane0 = 0;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            const uint8_t b = amap.oldv()[cellOffset(x, y)];
            // Bit 7 is plane 0, which the fill has made random, so the other seven bits are
            // compared and plane 0 is merely counted.
            ASSERT_EQ(b & 0x7F, world[cellOffset(x, y) - VISIBLE_START] & 0x7F);
            plane0 += b >> 7;
        }
    // Over 64000 cells the share strays from one half by about 0.002, so 0.01 leaves ample room.
    EXPECT_NEAR(plane0 / 64000.0, 0.5, 0.01);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(vgapal[i][c], palette[3 + 3 * i + c]);
    EXPECT_EQ(generation, 0);
}
