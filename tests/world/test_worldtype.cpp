#include "engine/worldmode.h"
#include "engine/worldtype.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "world/commands.h"
#include "world/worldops.h"
#include "worldfixture.h"

namespace {

// The world-type request byte as rule files define it: bit 0 wraps, bit 1 the 8 x 1-bit,
// bit 2 the 4 x 2-bit and bit 3 the 2 x 4-bit one-dimensional world; 10 and 11 the sums of
// 8 and of 4; 12 the user evaluator (13 wrapped); 0xFF (-1) no request.
constexpr int WRAP = 1, ONED8 = 2, ONED4 = 4, ONED2 = 8;

using WorldTypeTest = WorldTest;

TEST_F(WorldTypeTest, NamesAreTheRequestBytesOfTheRuleFile)
{
    const struct {
        WorldType type;
        int byte;
    } cases[] = {
        {WorldType::None, -1},
        {WorldType::TwoD, 0},
        {WorldType::TwoDWrapped, WRAP},
        {WorldType::OneD8, ONED8},
        {WorldType::OneD8Wrapped, ONED8 | WRAP},
        {WorldType::OneD4, ONED4},
        {WorldType::OneD4Wrapped, ONED4 | WRAP},
        {WorldType::OneD2, ONED2},
        {WorldType::OneD2Wrapped, ONED2 | WRAP},
        {WorldType::Sum8, 10},
        {WorldType::Sum4, 11},
        {WorldType::User, 12},
        {WorldType::UserWrapped, 12 | WRAP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(int(c.type), c.byte);
        // A rule file that requests the byte gives the world that type; no request wraps.
        SetUp();
        const uint8_t b = uint8_t(c.byte);
        const std::string file = (dir.path / "t.jc").string();
        writeBytes(file, identityRuleFile({}, {b, 0xFF, 0xFF}));
        ASSERT_TRUE(arule.load(file.c_str()));
        EXPECT_EQ(int(arule.world()), c.byte);
        rulemodes(file.c_str());
        EXPECT_EQ(int(currentWorldType()), c.byte == -1 ? WRAP : c.byte);
    }
}

TEST_F(WorldTypeTest, WrapAndOpenFormsKeepTheSumWorlds)
{
    EXPECT_EQ(openWorldType(WorldType::OneD2Wrapped), WorldType::OneD2);
    EXPECT_EQ(openWorldType(WorldType::UserWrapped), WorldType::User);
    EXPECT_EQ(openWorldType(WorldType::TwoD), WorldType::TwoD);
    EXPECT_EQ(withWrap(WorldType::OneD4, true), WorldType::OneD4Wrapped);
    EXPECT_EQ(withWrap(WorldType::OneD4Wrapped, false), WorldType::OneD4);
    // 10 and 11 are not a pair of open and wrapped forms.
    EXPECT_EQ(openWorldType(WorldType::Sum4), WorldType::Sum4);
    EXPECT_EQ(withWrap(WorldType::Sum8, true), WorldType::Sum8);
    EXPECT_EQ(withWrap(WorldType::None, true), WorldType::None);
    EXPECT_TRUE(isSumWorld(WorldType::Sum8) && isSumWorld(WorldType::Sum4));
    EXPECT_FALSE(isSumWorld(WorldType::User) || isSumWorld(WorldType::OneD2Wrapped));
}

// The names the batch tool and Python take, each with the World menu item it stands for and
// the type that item makes, open and wrapped.
TEST_F(WorldTypeTest, EachChoiceNamesTheMenuCommandOfItsType)
{
    const struct {
        const char* name;
        int command;  // the World menu's command number
        int open, wrapped;
    } cases[] = {
        {"2d", 140, 0, WRAP},
        {"sum8", 141, 10, 10},
        {"sum4", 142, 11, 11},
        {"1d8", 139, ONED8, ONED8 | WRAP},
        {"1d4", 138, ONED4, ONED4 | WRAP},
        {"1d2", 137, ONED2, ONED2 | WRAP},
        {"user", 144, 12, 12 | WRAP},
    };
    ASSERT_EQ(std::size(WORLD_TYPE_CHOICES), std::size(cases));
    EXPECT_EQ(int(cmd::Wrap), 143);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WorldTypeChoice* choice = worldTypeChoice(c.name);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->command, c.command);
        for (bool wrap : {false, true}) {
            EXPECT_EQ(worldCommand(choice->command), True);
            amap.settorus(wrap ? True : False);
            EXPECT_EQ(int(currentWorldType()), wrap ? c.wrapped : c.open);
            EXPECT_STREQ(worldTypeName(currentWorldType()), c.name);
        }
    }
    EXPECT_EQ(worldTypeChoice("3d"), nullptr);
    EXPECT_EQ(worldTypeChoice(""), nullptr);
    EXPECT_EQ(worldCommand(136), False);
    EXPECT_EQ(worldCommand(145), False);
}

}  // namespace
