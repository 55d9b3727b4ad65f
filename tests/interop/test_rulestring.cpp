// Rule strings: the canonical names, the messages for strings that cannot be built, the
// tables they give and the way Load Rule takes them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "interop/rulestring.h"
#include "platform/messages.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

using interop::RuleSpec;

namespace {

// Kernel neighbour bits.
constexpr uint8_t NW = 0x80, N = 0x40, NE = 0x20, SW = 0x10, S = 0x08, SE = 0x04, W = 0x02, E = 0x01;

// The 0xEE fill makes an entry the builder left unwritten stand out, where a zero fill would pass
// for a dead cell. A failed build is reported with its message, but the table is still returned,
// so the caller's own checks run on as well.
std::vector<uint8_t> table(const std::string& text)
{
    std::vector<uint8_t> t(rule::TABLE_SIZE, 0xEE);
    RuleSpec spec;
    std::string error;
    EXPECT_TRUE(interop::buildRuleFromString(text, t.data(), spec, error)) << text << ": " << error;
    return t;
}

// Gives the parsed name, or the parser's message behind "error: ", so that one string comparison
// serves both the accepted and the refused rules.
std::string canonical(const std::string& text)
{
    RuleSpec spec;
    std::string error;
    if (!interop::parseRuleString(text, spec, error))
        return "error: " + error;
    return spec.name;
}

// The base64 MAP string whose only set bits are those listed (bit 0 is the first).
std::string mapString(const std::vector<int>& set)
{
    // Six bits go to each character, the lowest-numbered bit on top. Bit 256 is the fifth bit of
    // character 42 (42 * 6 = 252), which gives the value 2 and the letter C. The 86 characters
    // hold 516 bits; the 512 neighbourhoods leave the last four unused.
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<int> bits(516, 0);
    for (int b : set)
        bits[size_t(b)] = 1;
    std::string s = "MAP";
    for (size_t i = 0; i < 86; ++i) {
        int v = 0;
        for (int k = 0; k < 6; ++k)
            v = v << 1 | bits[i * 6 + size_t(k)];
        s += b64[v];
    }
    return s;
}

// B3/S23 written as a MAP string. It must come back unchanged as its own canonical name and must
// build the same table as B3/S23.
const char* LIFE_MAP = "MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA";

uint8_t mirror(uint8_t nb)  // left to right
{
    uint8_t out = 0;
    if (nb & NW)
        out |= NE;
    if (nb & NE)
        out |= NW;
    if (nb & N)
        out |= N;
    if (nb & SW)
        out |= SE;
    if (nb & SE)
        out |= SW;
    if (nb & S)
        out |= S;
    if (nb & W)
        out |= E;
    if (nb & E)
        out |= W;
    return out;
}

uint8_t turn(uint8_t nb)  // a quarter turn clockwise: N goes to E
{
    uint8_t out = 0;
    if (nb & NW)
        out |= NE;
    if (nb & N)
        out |= E;
    if (nb & NE)
        out |= SE;
    if (nb & E)
        out |= S;
    if (nb & SE)
        out |= SW;
    if (nb & S)
        out |= W;
    if (nb & SW)
        out |= NW;
    if (nb & W)
        out |= N;
    return out;
}

}  // namespace

TEST(RuleString, CanonicalNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"B3/S23", "B3/S23"},
        {"b3s23", "B3/S23"},
        {"23/3", "B3/S23"},
        {"S23/B36", "B36/S23"},
        {" B36/S23 ", "B36/S23"},
        {"B2/S", "B2/S"},
        {"B3678/S34678", "B3678/S34678"},
        {"B2/S013V", "B2/S013V"},
        {"b2/s34h", "B2/S34H"},
        {"B2-a/S12", "B2-a/S12"},
        {"B2cekin/S12", "B2-a/S12"},
        {"B2cekain/S1ce", "B2/S1"},
        {"B3-cnqy/S234k", "B3-cnyq/S234k"},  // letters in their standard order
        {"B3ceki/S2-n", "B3ceki/S2-n"},
        {"B4-c/S", "B4-c/S"},
        {"B3_S23-a4ei6", "B3/S23-a4ei6"},
        {"B3/S23:T30,20", "B3/S23:T30,20"},
        {"b3/s23:p1,999999", "B3/S23:P1,999999"},
        // The shorter form with its '-' counted, the letters present on a tie: 2 takes six
        // letters (three and three), 4 takes thirteen (seven present against '-' and six).
        {"B2-ain/S", "B2cek/S"},
        {"B2cek/S", "B2cek/S"},
        {"B4aceijkn/S", "B4cekainj/S"},
        {"B4-aceijk/S", "B4nyqrtwz/S"},
        {"B4aceijknq/S", "B4-yrtwz/S"},
        {"B2/S/C3", "/2/3"},
        {"/2/3", "/2/3"},
        {"23/3/8", "23/3/8"},
        {"345/2/4", "345/2/4"},
        {"B2/S/2", "B2/S"},
        {"23/3/129H", "23/3/129H"},
        {"B3/S23:T320,200", "B3/S23:T320,200"},
        {"23/3/8h:p320,200", "23/3/8H:P320,200"},
        {LIFE_MAP, LIFE_MAP},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(canonical(in), out) << in;
    EXPECT_EQ(canonical(std::string(LIFE_MAP) + "=="), LIFE_MAP);
}

TEST(RuleString, StringsThatCannotBeBuiltSayWhy)
{
    const std::pair<const char*, const char*> cases[] = {
        {"B9/S23", "B9 is not a neighbour count"},
        {"B3/S239", "S9 is not a neighbour count"},
        {"B5/S1V", "B5 is not a neighbour count of the von Neumann"},
        {"B7/S1H", "B7 is not a neighbour count of the hexagonal"},
        {"R2,C0,M1,S2..3,B3..3,NM", "Larger than Life rules are not supported"},
        {"B1k/S", "there is no 1k neighbourhood (1 takes c, e)"},
        {"B3/S2z", "there is no 2z neighbourhood"},
        {"B0c/S", "0 neighbours take no letters"},
        {"B2a/S1H", "letters need the eight-cell neighbourhood"},
        {"B2-/S1", "a '-' must be followed by letters"},
        {"MAPARYXfhZofugWaH7oaIDogBZofuhog", "86 base64 characters (88 with '=='), not 29"},
        {"MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAA!A",
         "'!' is not a base64 character"},
        {"B3/S23:K320,200", "only a torus :Tw,h or a plane :Pw,h"},
        {"B3/S23:T320", "the bounded grid :T320 is not one"},
        {"B3/S23:T0,200", "the bounded grid :T0,200 is not one"},
        {"B3/S23:T30+2,20", "the bounded grid :T30+2,20 is not one"},
        {"23/3/300", "2 to 129 states, not 300"},
        {"23/3/x", "'x' is not a number of states"},
        {"B3", "the S part is missing"},
        {"B3x/S23", "there is no 3x neighbourhood"},
        {"23", "needs a '/' between survival and birth"},
        {"", "the rule string is empty"},
    };
    for (const auto& [in, want] : cases) {
        const std::string got = canonical(in);
        EXPECT_NE(got.find(want), std::string::npos) << in << " -> " << got;
        EXPECT_EQ(got.rfind("error: ", 0), 0u) << in;
    }
}

TEST(RuleString, TwoStateEntriesDependOnPlaneZeroOnly)
{
    const auto t = table("B3/S23");
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t nb = 0; nb < 256; ++nb) {
            // The table index has the cell's byte above the neighbour byte, and only the top bit
            // of the cell's byte makes it alive. Cell 0x81 with N and S (0x48) is entry 0x8148 and
            // survives, while cell 0x01 with the same neighbours counts as dead and stays so.
            const bool alive = v & 0x80;
            const int c = bitcount[nb];
            const uint8_t want = (c == 3 || (alive && c == 2)) ? 0x80 : 0;
            ASSERT_EQ(t[v << 8 | nb], want) << "cell " << v << " neighbours " << nb;
        }
}

TEST(RuleString, NeighbourhoodsCountTheirOwnCells)
{
    // One neighbour at a time, each in the rule that is born of exactly one.
    struct Case {
        const char* rule;
        uint8_t counted, ignored;
    };
    const Case cases[] = {
        {"B1/S", NW | N | NE | SW | S | SE | W | E, 0},
        {"B1/SV", N | S | W | E, NW | NE | SW | SE},
        {"B1/SH", NW | N | W | E | S | SE, NE | SW},
    };
    // The index is the neighbour byte alone, so the centre cell is dead and only birth is tested.
    // A neighbour the rule ignores leaves the count at zero, and B1 then gives no birth.
    for (const Case& c : cases) {
        const auto t = table(c.rule);
        for (int b = 0; b < 8; ++b) {
            const uint8_t nb = uint8_t(1 << b);
            if (c.counted & nb) {
                EXPECT_EQ(t[nb], 0x80) << c.rule << " bit " << b;
            }
            if (c.ignored & nb) {
                EXPECT_EQ(t[nb], 0) << c.rule << " bit " << b;
            }
        }
    }
}

TEST(RuleString, GenerationsStatesStepThroughTheEvenStates)
{
    // 345/2/4: our states 0 dead, 1 alive, 2 and 4 dying (plane bytes 0x01 and 0x02).
    const auto t = table("345/2/4");
    EXPECT_EQ(t[0x00 << 8 | (N | S)], 0x80);      // born of two
    EXPECT_EQ(t[0x80 << 8 | (N | S | E)], 0x80);  // survives with three
    EXPECT_EQ(t[0x80 << 8 | N], 0x01);            // dies into state 2
    EXPECT_EQ(t[0x01 << 8 | (N | S)], 0x02);      // state 2 -> 4, not born again
    EXPECT_EQ(t[0x02 << 8], 0x00);                // state 4 -> 0
    EXPECT_EQ(t[0x03 << 8], 0x00);                // beyond the rule's states
    EXPECT_EQ(t[0x81 << 8 | (N | S | E)], 0x80);  // any cell with plane 0 set is alive
    // Brian's Brain: alive cells never survive; the one dying state goes straight to 0.
    const auto bb = table("/2/3");
    EXPECT_EQ(bb[0x80 << 8 | (N | S)], 0x01);
    EXPECT_EQ(bb[0x01 << 8 | (N | S)], 0x00);

    RuleSpec spec;
    std::string error;
    ASSERT_TRUE(interop::parseRuleString("345/2/129", spec, error));
    EXPECT_EQ(interop::ourState(spec, 128), 254);
    EXPECT_EQ(interop::ourState(spec, 129), -1);
    EXPECT_EQ(interop::foreignState(spec, 254), 128);
    EXPECT_EQ(interop::foreignState(spec, 3), -1);
    const auto big = table("345/2/129");
    EXPECT_EQ(big[uint32_t(byteOf(252)) << 8], byteOf(254));
    EXPECT_EQ(big[uint32_t(byteOf(254)) << 8], 0);
}

TEST(RuleString, MapBitsFollowTheFormatsOrder)
{
    // Bit i of the string is the neighbourhood whose cells NW N NE W C E SW S SE read as i.
    struct Case {
        int bit;
        uint32_t index;  // our table index with that neighbourhood
    };
    const Case cases[] = {
        {256, NW}, {128, N}, {64, NE}, {32, W}, {16, 0x80 << 8},
        {8, E},    {4, SW},  {2, S},   {1, SE}, {256 + 16 + 1, 0x80 << 8 | NW | SE},
    };
    for (const Case& c : cases) {
        const auto t = table(mapString({c.bit}));
        for (uint32_t i = 0; i < rule::TABLE_SIZE; ++i) {
            // The cell's other planes play no part.
            const uint32_t reduced = (i & 0x80FF);
            if (t[i] != (reduced == c.index ? 0x80 : 0)) {
                ADD_FAILURE() << "bit " << c.bit << " index " << i;
                break;
            }
        }
    }
    EXPECT_EQ(table(LIFE_MAP), table("B3/S23"));
}

TEST(RuleString, HenselLettersSplitEachCountIntoSymmetricClasses)
{
    // Letters of one count together make the totalistic count, no two letters share a
    // neighbourhood, and every letter's set is closed under rotation and reflection.
    const char* letters = "cekainyqjrtwz";
    // How many of the letters above each count takes, from the front: count 1 takes c and e, count
    // 3 the ten up to r, count 4 all thirteen. The string's order therefore matters. Counts 0 and
    // 8 have a single neighbourhood and take no letters.
    const int counts[9] = {0, 2, 6, 10, 13, 10, 6, 2, 0};
    for (int n = 1; n <= 7; ++n) {
        // The letter that claimed each neighbour byte, or -1. It is filled letter by letter to
        // catch overlaps and read after the last letter to find gaps.
        std::vector<int> owner(256, -1);
        for (int l = 0; l < counts[n]; ++l) {
            const std::string r = "B" + std::to_string(n) + letters[l] + "/S";
            const auto t = table(r);
            int members = 0;
            for (int nb = 0; nb < 256; ++nb) {
                if (!t[size_t(nb)])
                    continue;
                ++members;
                EXPECT_EQ(bitcount[size_t(nb)], n) << r;
                EXPECT_EQ(owner[size_t(nb)], -1) << r << " shares " << nb;
                owner[size_t(nb)] = l;
                // One mirror and one quarter turn per member are enough: as each image must be a
                // member too, repeating the two steps reaches all the symmetric forms.
                EXPECT_TRUE(t[mirror(uint8_t(nb))] && t[turn(uint8_t(nb))]) << r << " not symmetric at " << nb;
            }
            EXPECT_GT(members, 0) << r;
        }
        for (int nb = 0; nb < 256; ++nb)
            if (bitcount[size_t(nb)] == n) {
                EXPECT_GE(owner[size_t(nb)], 0) << "count " << n << " neighbourhood " << nb << " has no letter";
            }
    }
    // 2c is two corners of one side, 2n two opposite corners, 2i two opposite edges.
    EXPECT_EQ(table("B2c/S")[NW | NE], 0x80);
    EXPECT_EQ(table("B2n/S")[NW | SE], 0x80);
    EXPECT_EQ(table("B2i/S")[N | S], 0x80);
    EXPECT_EQ(table("B4c/S")[NW | NE | SW | SE], 0x80);
    EXPECT_EQ(table("B4e/S")[N | S | W | E], 0x80);
    // The complement leaves N, SW, S, W and E alive, which is 0x5B. The cast is needed because ~
    // works on an int and would give a negative index.
    EXPECT_EQ(table("B5c/S")[uint8_t(~(NW | NE | SE))], 0x80);  // dead cells drawn as 3c
}

// The rule and the map are globals shared with other tests, and a rule string can change the torus
// setting as well as the table. Both are therefore put back before and after each test.
class RuleLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        arule.load("");
        amap.settorus(True);
    }
    void TearDown() override
    {
        arule.load("");
        amap.settorus(True);
    }
    RecordingMessageSink sink;
};

TEST_F(RuleLoad, LoadRuleTakesRuleStringsAndTheirGrid)
{
    ascreen.setgeneration(17);
    ASSERT_TRUE(arule.load("b36s23:P320,200"));
    EXPECT_STREQ(arule.name(), "B36/S23:P320,200");
    EXPECT_FALSE(amap.torus());
    EXPECT_EQ(generation, 0);
    EXPECT_EQ(int(arule.world()), 0);  // the grid is the one request such a rule makes
    EXPECT_EQ(arule.ltab()[0x80 << 8 | (N | S)], 0x80);
    EXPECT_EQ(arule.ltab()[N | S | E | W | NW | NE], 0x80);

    ASSERT_TRUE(arule.load("/2/3:T320,200"));
    EXPECT_TRUE(amap.torus());
    ASSERT_TRUE(arule.load("B3/S23"));
    EXPECT_EQ(int(arule.world()), -1);
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(RuleLoad, AStringThatCannotBeBuiltLeavesTheTable)
{
    ASSERT_TRUE(arule.load("B3/S23"));
    // A copy, because ltab() gives a pointer: comparing the pointer's contents with themselves
    // later would show no change.
    const std::vector<uint8_t> before(arule.ltab(), arule.ltab() + rule::TABLE_SIZE);
    EXPECT_FALSE(arule.load("B9/S23"));
    // Fatal on purpose, since the next line reads the first message.
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0], "Cannot build the rule \"B9/S23\": B9 is not a neighbour count.");
    EXPECT_EQ(std::vector<uint8_t>(arule.ltab(), arule.ltab() + rule::TABLE_SIZE), before);
}

TEST(RuleString, FileNamesAreNotRuleStrings)
{
    EXPECT_TRUE(interop::looksLikeRuleString("B3/S23"));
    EXPECT_TRUE(interop::looksLikeRuleString("23/3/8"));
    EXPECT_TRUE(interop::looksLikeRuleString(LIFE_MAP));
    EXPECT_TRUE(interop::looksLikeRuleString("B9/S23"));
    EXPECT_TRUE(interop::looksLikeRuleString("B3_S23-a4ei6"));
    EXPECT_FALSE(interop::looksLikeRuleString("life.jc"));
    EXPECT_FALSE(interop::looksLikeRuleString("/tmp/no/such/rule"));
    EXPECT_FALSE(interop::looksLikeRuleString("Bees"));
    // A file of that name wins.
    char dir[] = "/tmp/kineta-rulestring-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string sub = std::string(dir) + "/23";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const std::string file = sub + "/3";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
    EXPECT_FALSE(interop::looksLikeRuleString("23/3"));
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}
