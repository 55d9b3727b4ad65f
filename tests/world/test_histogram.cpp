#include "display/painter.h"
#include "display/screen.h"
#include "engine/passes.h"
#include "messagelog.h"
#include "rules/rule.h"
#include "world/turn.h"
#include "worldfixture.h"

namespace {

// Columns 1..320 of row r of the histogram image, as the bars left it in the idle plane.
std::vector<uint8_t> histogramRow(int r)
{
    return std::vector<uint8_t>(amap.newv() + PLANE_ROW * r + 1, amap.newv() + PLANE_ROW * r + 321);
}

uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
int32_t le32(const Bytes& b, size_t at)
{
    return int32_t(uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
                   (uint32_t(b[at + 3]) << 24));
}

}  // namespace

using HistogramTest = WorldTest;

TEST_F(HistogramTest, DefaultPaletteGroupsAndAnAllZeroWorld)
{
    amap.sethisto(True);
    EXPECT_TRUE(amap.gethisto());
    EXPECT_EQ(amap.histobars, 252);
    const uint8_t* leader = amap.vec1 + 65234;
    for (auto [state, lead] : {std::pair{8, 3}, {91, 1}, {132, 5}, {173, 2}, {9, 9}, {255, 255}})
        EXPECT_EQ(leader[state], lead) << state;

    // One state everywhere: one full bar in the first place (column 1 + 34), in white.
    MemoryPainter painter(320, 200);
    amap.show(&painter, 320, 200);
    for (int r = 1; r <= WORLD_H; ++r) {
        std::vector<uint8_t> expected(320, 0);
        expected[34] = byteOf(7);
        ASSERT_EQ(histogramRow(r), expected) << "row " << r;
    }
    EXPECT_EQ(painter.at(34, 0), 0xFFFFFFu);
    EXPECT_EQ(painter.at(35, 199), 0u);
    EXPECT_EQ(visibleOf(amap.oldv()), Bytes(VISIBLE_LEN, 0)) << "the world itself is untouched";
}

TEST_F(HistogramTest, EightColourGroupsGiveWideBarsWithGaps)
{
    for (int s = 0; s < 256; ++s)
        vgapal[s] = defaultPalette[s % 8];
    // Rows of state y % 8, but state 8 instead of 0: its cells count for group 0.
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] = byteOf(uint8_t(y % 8 == 0 ? 8 : y % 8));
    amap.sethisto(True);
    EXPECT_EQ(amap.histobars, 8);
    MemoryPainter painter(320, 200);
    amap.show(&painter, 320, 200);

    // 8000 cells per group: 25 rows. Bars of 10 columns, 1 apart, from column 117.
    for (int r = 1; r <= WORLD_H; ++r) {
        std::vector<uint8_t> expected(320, 0);
        if (r > 175)
            for (int g = 0; g < 8; ++g)
                for (int c = 0; c < 10; ++c)
                    expected[116 + 11 * g + c] = byteOf(uint8_t(g == 0 ? 7 : g));
        ASSERT_EQ(histogramRow(r), expected) << "row " << r;
    }

    // Switching off paints the world again; the grouping stays until switched on anew.
    amap.sethisto(False);
    EXPECT_FALSE(amap.gethisto());
    MemoryPainter world(320, 200);
    amap.show(&world, 320, 200);
    EXPECT_EQ(world.at(0, 1), 0x00FF00u) << "row 1 holds state 1, green";
}

TEST_F(HistogramTest, LogFileOpensWithItsHeaderAndClosesOnTheNextCall)
{
    const std::string name = dir.file("pop.jch");
    ASSERT_TRUE(amap.pophist(name.c_str()));
    EXPECT_TRUE(amap.pophfile());
    EXPECT_GE(amap.pophf(), 0);
    EXPECT_TRUE(amap.pophist(nullptr));
    EXPECT_FALSE(amap.pophfile());
    EXPECT_EQ(amap.pophf(), -1);
    const std::string header = "Kineta population log\r\n\x1A";
    EXPECT_EQ(asText(readBytes(name)), header);

    RecordingMessageSink sink;
    EXPECT_FALSE(amap.pophist(dir.file("no/such/dir/pop.jch").c_str()));
    EXPECT_EQ(told(sink), std::vector<std::string>{"box! Cannot create population log file."});
    EXPECT_FALSE(amap.pophfile());
}

// The log over a run: a record when asked, every 10 generations on the first paint at or
// after the due one, and one for generation 0 whenever the counter is reset.
TEST_F(HistogramTest, LogRecordsOnScheduleAndOnEveryReset)
{
    ASSERT_TRUE(arule.load(""));
    fillRandomCells(amap.oldv(), 8);
    Bytes expectCounts(512, 0);
    {
        MAPHIST(amap.oldv(), amap.newv());
        std::copy(amap.newv() + MAPHIST_COUNTS, amap.newv() + MAPHIST_COUNTS + 512, expectCounts.begin());
    }
    const std::string logName = dir.file("run.jch");
    ASSERT_TRUE(amap.pophist(logName.c_str()));
    ascreen.setgeneration(0);  // a reset: one record
    ascreen.setpopfreq(10);    // a record now, the next due at 10

    MemoryPainter painter(320, 200);
    for (int g = 1; g <= 37; ++g) {
        turn();
        if (g % 3 == 0)
            ascreen.dispca(&painter, 320, 200);
    }
    EXPECT_EQ(generation, 37);

    const std::string ruleName = dir.file("life.jc");
    writeBytes(ruleName, identityRuleFile({}, {}));
    ASSERT_TRUE(arule.load(ruleName.c_str()));  // resets the counter: a record named "life"
    ascreen.setgeneration(5);                   // not a reset: no record
    amap.pophist(nullptr);

    const Bytes log = readBytes(logName);
    ASSERT_EQ(log.size(), 24 + 6 * 532u);
    const int32_t gens[] = {0, 0, 12, 24, 36, 0};
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const size_t at = 24 + 532 * k;
        const Bytes nameField(log.begin() + long(at), log.begin() + long(at) + 16);
        Bytes expectName(16, 0);
        const std::string n = k == 5 ? "life" : "Identity";
        std::copy(n.begin(), n.end(), expectName.begin());
        EXPECT_EQ(nameField, expectName);
        EXPECT_EQ(le32(log, at + 16), gens[k]);
        // The identity rule keeps the world, so every record counts the same cells.
        EXPECT_EQ(Bytes(log.begin() + long(at) + 20, log.begin() + long(at) + 532), expectCounts);
        unsigned total = 0;
        for (int s = 0; s < 256; ++s)
            total += le16(log, at + 20 + 2 * size_t(s));
        EXPECT_EQ(total, 64000u);
    }
    ascreen.setpopfreq(0);
}

// The record's count is 32-bit signed: the program's own count goes on past it, the record
// holds the largest value it can; the schedule keeps counting in 64 bits.
TEST_F(HistogramTest, LogRecordsPast2To31HoldTheLargest32BitCount)
{
    ASSERT_TRUE(arule.load(""));
    const std::string logName = dir.file("far.jch");
    ASSERT_TRUE(amap.pophist(logName.c_str()));
    MemoryPainter painter(320, 200);
    const int64_t counts[] = {2147483646LL, 2147483647LL, 2147483648LL, int64_t(1) << 40};
    for (int64_t g : counts) {
        generation = g;
        ascreen.setpopfreq(-1);  // one record now
    }
    // Every 2 generations from 2^31 - 2: due at 2^31 and 2^31 + 2, whatever the record says.
    generation = 2147483646LL;
    ascreen.setpopfreq(2);
    for (int k = 0; k < 4; ++k) {
        turn();
        ascreen.dispca(&painter, 320, 200);
    }
    ascreen.setpopfreq(0);
    amap.pophist(nullptr);
    EXPECT_EQ(generation, 2147483650LL);
    const Bytes log = readBytes(logName);
    const int32_t want[] = {2147483646, 2147483647, 2147483647, 2147483647,
                            2147483646, 2147483647, 2147483647, 2147483647};
    ASSERT_EQ(log.size(), 24 + 8 * 532u);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(le32(log, 24 + 532 * k + 16), want[k]) << "record " << k;
    // At the very top of the count the next record is due never, not at a wrapped count.
    generation = INT64_MAX - 2;
    ascreen.setpopfreq(5);
    EXPECT_EQ(ascreen.popdumpgen, INT64_MAX);
    generation = INT64_MAX - 5;
    ascreen.setpopfreq(5);
    EXPECT_EQ(ascreen.popdumpgen, INT64_MAX);
    ascreen.setpopfreq(0);
    EXPECT_EQ(ascreen.popdumpgen, INT64_MAX - 5);
}
