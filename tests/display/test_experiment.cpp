#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/experiment.h"
#include "displayfixture.h"
#include "rules/rule.h"
#include "world/map.h"
#include "rules/rulemodes.h"
#include "tests/fileopcodes.h"

namespace {

// A table with structure (runs, repeats) and noise, so that every page form is used.
void varietyTable(uint32_t seed)
{
    TestRandom r(seed);
    uint8_t* t = arule.ltab();
    for (size_t i = 0; i < 65536; ++i)
        t[i] = (i >> 8) % 3 == 0 ? uint8_t(i >> 12) : (i >> 8) % 3 == 1 ? uint8_t(i) : uint8_t(r.next());
}

}  // namespace

class ExperimentTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        ASSERT_TRUE(arule.load(""));
    }
};

TEST_F(ExperimentTest, OffsetsPointAtThePatternAndThePaletteAndItLoadsBack)
{
    varietyTable(1);
    // A world with large empty parts and a noisy patch compresses well.
    TestRandom r(2);
    for (int y = 40; y < 90; ++y)
        for (int x = 10; x < 300; ++x)
            amap.oldv()[cellOffset(x, y)] = uint8_t(r.next());
    randomPalette(3);
    const Bytes table(arule.ltab(), arule.ltab() + 65536);
    const Bytes world(amap.oldv() + VISIBLE_START, amap.oldv() + VISIBLE_START + VISIBLE_LEN);
    const PaletteTable palette = vgapal;
    const std::string file = path("exp.jc");

    ASSERT_TRUE(saveExperiment(file.c_str()));
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(std::string(arule.name()), file);
    const Bytes bytes = readFile(file);
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(bytes[0], op::EPAT);
    EXPECT_EQ(bytes[5], op::EPAL);
    const uint32_t P = getLE32(&bytes[1]), Q = getLE32(&bytes[6]);
    ASSERT_LT(P, Q);
    ASSERT_LT(Q, bytes.size());

    // Each part is what its own writer produces on its own.
    ASSERT_TRUE(arule.dump(path("rule.jc").c_str(), True));
    ASSERT_TRUE(amap.dump(path("world.jcp").c_str(), False, True, 0));
    ASSERT_TRUE(ascreen.dump_pal(path("pal.jcc").c_str(), 0, False));
    Bytes expected = readFile(path("rule.jc"));
    EXPECT_EQ(expected.size(), P) << "the pattern starts where the rule part ends";
    putLE32(&expected[1], P);
    putLE32(&expected[6], Q);
    const Bytes pattern = readFile(path("world.jcp")), pal = readFile(path("pal.jcc"));
    EXPECT_EQ(pattern[0], ':');
    EXPECT_EQ(P + pattern.size(), Q) << "the palette starts where the pattern ends";
    expected.insert(expected.end(), pattern.begin(), pattern.end());
    expected.insert(expected.end(), pal.begin(), pal.end());
    EXPECT_EQ(bytes, expected);

    // Loaded again the way a Load Rule command does it.
    ASSERT_TRUE(arule.load(""));
    clearWorld();
    resetPalette();
    messages.clear();
    ASSERT_TRUE(arule.load(file.c_str()));
    EXPECT_EQ(arule.repat(), int32_t(P));
    EXPECT_EQ(arule.repal(), int32_t(Q));
    rulemodes(file.c_str());
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_TRUE(std::equal(table.begin(), table.end(), arule.ltab()));
    EXPECT_TRUE(std::equal(world.begin(), world.end(), amap.oldv() + VISIBLE_START));
    EXPECT_EQ(vgapal, palette);
}

// An experiment whose every byte the test knows from the file formats: the identity rule
// with its two position records, an empty world as one long run, and a text palette.
TEST_F(ExperimentTest, EveryByteOfASmallExperiment)
{
    clearWorld();
    for (int i = 0; i < 256; ++i)
        vgapal[size_t(i)] = {uint8_t(i % 64), uint8_t(i * 3 % 64), uint8_t(i * 7 % 64)};
    const std::string file = path("small.jc");
    ASSERT_TRUE(saveExperiment(file.c_str()));
    EXPECT_TRUE(messages.entries.empty());

    const uint32_t P = 10 + 256 * 3 + 17, Q = P + 9;
    Bytes want = {op::EPAT, uint8_t(P), uint8_t(P >> 8), 0, 0, op::EPAL, uint8_t(Q), uint8_t(Q >> 8), 0, 0};
    for (int p = 0; p < 256; ++p)
        want.insert(want.end(), {op::RUN, 255, uint8_t(p)});  // identity: page p is all p
    want.insert(want.end(), {op::HTEXT, 255, 255, op::VTEXT, 255, 255, op::RAND, 255, 255, op::RSEED, 255, 255, 255,
                             op::END, 255, 255, 255});
    ASSERT_EQ(want.size(), P);
    want.insert(want.end(), {':', 0, 0, 9, op::LRUN, 0xFB, 0x8F, 0, op::END});  // 64,400 zeros
    const std::string header = "3;R    G    B   CGA\r\n";
    want.insert(want.end(), header.begin(), header.end());
    for (int i = 0; i < 256; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%3d  %3d  %3d    0    ; %3d\r\n", i % 64, i * 3 % 64, i * 7 % 64, i);
        want.insert(want.end(), line, line + std::strlen(line));
    }
    const Bytes got = readFile(file);
    ASSERT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin());
}

// The explorer writes its finds from a rule and a map of its own while the program's stay as
// they are: the file holds the given table, world request and cells, and the global rule is
// not named after it.
TEST_F(ExperimentTest, AnyRuleAndMapGoIntoTheFileAndTheGlobalOnesStay)
{
    rule r;
    for (size_t i = 0; i < rule::TABLE_SIZE; ++i)
        r.ltab()[i] = uint8_t(i * 7 + 3);
    r.setworld(WorldType::Sum8);  // request byte 10
    map m;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            m.oldv()[cellOffset(x, y)] = uint8_t((x * 3 + y) % 5 == 0 ? x ^ y : 0);
    randomWorld(8);
    const Bytes globalWorld(amap.oldv(), amap.oldv() + PLANE_SIZE);
    const std::string name = arule.name(), file = path("find.jc");

    ASSERT_TRUE(writeExperiment(file.c_str(), r, m));
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(std::string(arule.name()), name);
    EXPECT_TRUE(Bytes(amap.oldv(), amap.oldv() + PLANE_SIZE) == globalWorld);

    rule back;
    ASSERT_TRUE(back.load(file.c_str()));
    for (size_t i = 0; i < rule::TABLE_SIZE; ++i)
        ASSERT_EQ(back.ltab()[i], uint8_t(i * 7 + 3)) << i;
    EXPECT_EQ(int(back.world()), 10);  // the file holds the request byte as written
    map cells;
    ASSERT_TRUE(cells.load(file.c_str(), back.repat()));
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            ASSERT_EQ(cells.oldv()[cellOffset(x, y)], uint8_t((x * 3 + y) % 5 == 0 ? x ^ y : 0)) << x << "," << y;

    // Cut short by a full disk, the explorer's write keeps what was there before it.
    writeFile(file, std::string("an earlier find"));
    const int status = runWithFileSizeLimit(40000, [&] {
        RecordingMessageSink inChild;
        return writeExperiment(file.c_str(), r, m) == False && inChild.messages().size() == 1 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    const Bytes now = readFile(file);
    EXPECT_EQ(std::string(now.begin(), now.end()), "an earlier find");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no scratch file left";
}

TEST_F(ExperimentTest, AWorldTooBigToCompressIsStoredUncompressed)
{
    // Runs of four between pairs of other bytes: seven stream bytes for every six cells.
    const uint8_t period[6] = {0x11, 0x11, 0x11, 0x11, 0x42, 0x97};
    for (int i = 0; i < 64000; ++i)
        amap.oldv()[cellOffset(i % 320, i / 320)] = period[i % 6];
    ASSERT_EQ(amap.compmap(), 0) << "the fixture must not fit the compressed form";
    const Bytes world(amap.oldv() + VISIBLE_START, amap.oldv() + VISIBLE_START + VISIBLE_LEN);
    const std::string file = path("noise.jc");
    ASSERT_TRUE(saveExperiment(file.c_str()));
    EXPECT_TRUE(messages.entries.empty());
    const Bytes bytes = readFile(file);
    const uint32_t P = getLE32(&bytes[1]), Q = getLE32(&bytes[6]);
    ASSERT_EQ(Q - P, 2u + 64400u + 1u);
    EXPECT_EQ(bytes[P], ':');
    EXPECT_EQ(bytes[P + 1], op::UNCOMP);
    EXPECT_EQ(bytes[Q - 1], op::END);

    clearWorld();
    ASSERT_TRUE(arule.load(file.c_str()));
    rulemodes(file.c_str());
    EXPECT_TRUE(std::equal(world.begin(), world.end(), amap.oldv() + VISIBLE_START));
}

TEST_F(ExperimentTest, FailuresAreReportedAndLeaveNoTraces)
{
    // The target's place is taken by a directory: nothing can replace it.
    const std::string blocked = path("taken.jc");
    std::filesystem::create_directory(blocked);
    EXPECT_FALSE(saveExperiment(blocked.c_str()));
    EXPECT_FALSE(saveExperiment(path("missing/dir.jc").c_str()));
    EXPECT_EQ(messages.messages(),
              (std::vector<std::string>{"Cannot create rule definition file " + blocked,
                                        "Cannot create rule definition file " + path("missing/dir.jc")}));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no scratch file left";

    // Cut short part way by a full disk: the old file stays as it was.
    const std::string target = path("old.jc");
    writeFile(target, std::string("previous experiment"));
    varietyTable(5);
    randomWorld(6);
    const int status = runWithFileSizeLimit(40000, [&] {
        RecordingMessageSink inChild;
        const Boolean ok = saveExperiment(target.c_str());
        return ok == False && inChild.messages().size() == 1 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // Cut short while the rule part is written: the message names the file asked for.
    const int early = runWithFileSizeLimit(300, [&] {
        RecordingMessageSink inChild;
        const Boolean ok = saveExperiment(target.c_str());
        return ok == False &&
                       inChild.messages() == std::vector<std::string>{"Cannot create rule definition file " + target}
                   ? 0
                   : 1;
    });
    EXPECT_EQ(early, 0);
    const Bytes now = readFile(target);
    EXPECT_EQ(std::string(now.begin(), now.end()), "previous experiment");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2) << "no scratch file left";
}
