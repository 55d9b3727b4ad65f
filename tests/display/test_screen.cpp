/*
 * Paints the world through ascreen into a MemoryPainter, which keeps the pixels and counts the
 * calls, and compares the result with a picture worked out from the plane and vgapal. The same
 * painting path drives the histogram and the scheduled population records, which are read back
 * from the log byte by byte. The tests work on the globals amap, ascreen, vgapal and generation,
 * so the order of steps matters: a change made straight in vgapal needs createPalette before it
 * shows, and what a test switches on or swaps out it puts back.
 */
#include <numeric>

#include "displayfixture.h"
#include "platform/generationwatch.h"
#include "tests/devicefile.h"

namespace {

// Palette parts run from 0 to 63 and colour8 widens them to 8 bits, so {63, 0, 0} becomes
// 0xFF0000, the form in which MemoryPainter gives its pixels.
uint32_t rgbOfState(int s)
{
    return (uint32_t(colour8(vgapal[s][0])) << 16) | (uint32_t(colour8(vgapal[s][1])) << 8) | colour8(vgapal[s][2]);
}

uint32_t rgbOfCell(int x, int y) { return rgbOfState(stateOf(amap.oldv()[cellOffset(x, y)])); }

// The population log as records: generation and the 256 counts of each.
struct Record {
    std::string name;
    int32_t generation;
    std::vector<uint16_t> counts;
};

// A log is a 24-byte header followed by records of 532 bytes: 16 for the name, 4 for the
// generation and 256 counts of 2 bytes, low byte first. A file shorter than the header fails the
// check but is not read past its end, as the loop then never starts.
std::vector<Record> readLog(const std::string& file)
{
    const Bytes b = readFile(file);
    std::vector<Record> out;
    EXPECT_GE(b.size(), 24u);
    EXPECT_EQ((b.size() - 24) % 532, 0u);
    for (size_t at = 24; at + 532 <= b.size(); at += 532) {
        Record r;
        // Reads up to the first zero byte, so the name field must hold its terminator within the
        // 16 bytes.
        r.name = std::string(reinterpret_cast<const char*>(&b[at]));
        r.generation = int32_t(uint32_t(b[at + 16]) | uint32_t(b[at + 17]) << 8 | uint32_t(b[at + 18]) << 16 |
                               uint32_t(b[at + 19]) << 24);
        for (int s = 0; s < 256; ++s)
            r.counts.push_back(uint16_t(b[at + 20 + 2 * s] | b[at + 21 + 2 * s] << 8));
        out.push_back(r);
    }
    return out;
}

std::vector<int32_t> generations(const std::vector<Record>& log)
{
    std::vector<int32_t> g;
    for (const Record& r : log)
        g.push_back(r.generation);
    return g;
}

}  // namespace

class ScreenTest : public DisplayTest {};

TEST_F(ScreenTest, PaintDrawsUnscaledOnlyAtTheBitmapsOwnSize)
{
    randomWorld(21);
    struct Case {
        int16_t w, h;
        int draws, stretches;
    };
    for (Case c : {Case{320, 200, 1, 0}, Case{640, 400, 0, 1}, Case{321, 200, 0, 1}, Case{320, 201, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        MemoryPainter p(c.w, c.h);
        ascreen.paint(&p, amap.oldv(), c.w, c.h);
        EXPECT_EQ(p.drawCalls, c.draws);
        EXPECT_EQ(p.stretchCalls, c.stretches);
        // Every cell shows at its place, top row on top, scaled with the window.
        int wrong = 0;
        // The division rounds down: at width 640, pixel 639 shows cell 319; at width 321, pixels 0
        // and 1 both show cell 0. Misses are summed so that a broken picture gives one failure,
        // not thousands.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                wrong += p.at(x, y) != rgbOfCell(x * WORLD_W / c.w, y * WORLD_H / c.h);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(p.selected(), nullptr) << "the painter's own palette is selected back";
    }
}

TEST_F(ScreenTest, PlaneBytesIndexTheDevicePaletteDirectly)
{
    amap.oldv()[cellOffset(0, 0)] = 0x80;      // state 1
    amap.oldv()[cellOffset(1, 0)] = 0x01;      // state 2
    amap.oldv()[cellOffset(319, 199)] = 0x02;  // state 4
    MemoryPainter p(320, 200);
    ascreen.paint(&p, amap.oldv(), 320, 200);
    EXPECT_EQ(p.at(0, 0), 0x00FF00u);
    EXPECT_EQ(p.at(1, 0), 0x0000FFu);
    EXPECT_EQ(p.at(319, 199), 0xFFFF00u);
    EXPECT_EQ(p.at(2, 0), 0u);
}

TEST_F(ScreenTest, PaletteIsRealisedOnlyAfterItWasReplacedOrLost)
{
    // Drops any palette made earlier, so that the first paint has to make and realise one itself.
    ascreen.sysPalette.reset();
    MemoryPainter p(320, 200);
    std::vector<int> realised;
    auto paint = [&] {
        ascreen.paint(&p, amap.oldv(), 320, 200);
        realised.push_back(p.realizeCalls);
    };
    paint();  // first paint makes the palette
    paint();
    ascreen.lostPalette();
    paint();
    paint();
    vgapal[0] = {63, 0, 0};
    ascreen.createPalette();
    paint();
    paint();
    // The painter's count adds up over all six paints: one for the new palette, one after
    // lostPalette and one after createPalette, while each second paint adds nothing.
    EXPECT_EQ(realised, (std::vector<int>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(p.at(5, 5), 0xFF0000u);
}

TEST_F(ScreenTest, WithoutADisplayBitmapThePlaneIsDrawnUnscaled)
{
    randomWorld(8);
    uint8_t* bits = ascreen.bi_bits;
    ascreen.bi_bits = nullptr;
    MemoryPainter p(640, 400);
    ascreen.paint(&p, amap.oldv(), 640, 400);
    // Put back before the checks, so that the screen has its buffer again whatever they find.
    ascreen.bi_bits = bits;
    EXPECT_EQ(p.drawCalls, 1);
    EXPECT_EQ(p.stretchCalls, 0);
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            wrong += p.at(x, y) != (x < 320 && y < 200 ? rgbOfCell(x, y) : 0u);
    EXPECT_EQ(wrong, 0);
}

// The histogram through the whole painting path: geometry, colours, heights.
TEST_F(ScreenTest, HistogramBars)
{
    struct Bar {
        int x, width, height;
        uint32_t colour;
    };
    auto paintHistogram = [&] {
        amap.sethisto(True);
        ascreen.createPalette();
        MemoryPainter p(320, 200);
        ascreen.dispca(&p, 320, 200);
        return p;
    };
    // Builds the whole expected picture, bars standing on the bottom row 199, so a stray pixel
    // outside the bars counts as wrong too. A bar of height 0 leaves only background.
    auto expectBars = [](const MemoryPainter& p, const std::vector<Bar>& bars, uint32_t background) {
        std::vector<uint32_t> want(320 * 200, background);
        for (const Bar& b : bars)
            for (int y = 200 - b.height; y < 200; ++y)
                for (int x = b.x; x < b.x + b.width; ++x)
                    want[size_t(y) * 320 + size_t(x)] = b.colour;
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                wrong += p.at(x, y) != want[size_t(y) * 320 + size_t(x)];
        EXPECT_EQ(wrong, 0);
    };

    {
        SCOPED_TRACE("default palette, 250 cells of every state");
        for (int i = 0; i < 64000; ++i)
            amap.oldv()[cellOffset(i % 320, i / 320)] = byteOf(uint8_t(i % 256));
        MemoryPainter p = paintHistogram();
        EXPECT_EQ(amap.histobars, 252);
        std::vector<Bar> bars;
        // 252 bars one pixel wide are centred in 320: (320 - 252) / 2 = 34.
        int x = 34;
        for (int s = 0; s < 256; ++s) {
            if (s == 8 || s == 91 || s == 132 || s == 173)
                continue;  // merged into 3, 1, 5 and 2
            // A full column of 200 rows stands for 64000 cells, so a row is 320 cells. 250 cells
            // still show as 1 row and the 500 of a merged pair as 2. State 0 takes the colour of
            // state 7, since its own is the background.
            const bool doubled = s == 1 || s == 2 || s == 3 || s == 5;
            bars.push_back({x++, 1, doubled ? 2 : 1, rgbOfState(s == 0 ? 7 : s)});
        }
        expectBars(p, bars, rgbOfState(0));
    }
    {
        SCOPED_TRACE("eight colours");
        for (int s = 0; s < 256; ++s)
            vgapal[s] = defaultPalette[s & 7];
        // State 11 has the colour of state 3 (11 & 7 = 3) and must be counted in group 3. Cells
        // that would be 5 become 0, which doubles group 0 and empties group 5.
        for (int i = 0; i < 64000; ++i)
            amap.oldv()[cellOffset(i % 320, i / 320)] = byteOf(uint8_t(i % 8 == 3 ? 11 : i % 8 == 5 ? 0 : i % 8));
        MemoryPainter p = paintHistogram();
        EXPECT_EQ(amap.histobars, 8);
        // 8000 cells give 25 rows, group 0 holds 16000 (50 rows), group 5 none.
        const int heights[8] = {50, 25, 25, 25, 25, 0, 25, 25};
        std::vector<Bar> bars;
        // Eight bars 10 wide with a gap of 1 take 88 pixels, so they start at (320 - 88) / 2 =
        // 116. The empty group 5 keeps its place.
        for (int g = 0; g < 8; ++g)
            bars.push_back({116 + 11 * g, 10, heights[g], rgbOfState(g == 0 ? 7 : g)});
        expectBars(p, bars, rgbOfState(0));
    }
    {
        SCOPED_TRACE("a world of state 0");
        resetPalette();
        clearWorld();
        MemoryPainter p = paintHistogram();
        expectBars(p, {{34, 1, 200, rgbOfState(7)}}, rgbOfState(0));
    }
    amap.sethisto(False);
}

TEST_F(ScreenTest, PopulationRecordsOnResetAndOnSchedule)
{
    const std::string log = path("p.jch");
    for (int i = 0; i < 100; ++i)
        amap.oldv()[cellOffset(i, 7)] = byteOf(5);
    ASSERT_TRUE(amap.pophist(log.c_str()));
    MemoryPainter p(320, 200);
    // Sets the counter directly instead of through setgeneration, so that a record can come only
    // from the paint.
    auto paintAt = [&](int32_t g) {
        generation = g;
        ascreen.dispca(&p, 320, 200);
    };

    // Manual logging: only a reset writes, once.
    ascreen.setgeneration(0);
    ascreen.setgeneration(5);
    paintAt(6);
    EXPECT_EQ(generations(readLog(log)), (std::vector<int32_t>{0}));

    // Every 10 generations from generation 0: due at the first paint at or after 10, the next
    // 10 after the generation actually recorded.
    ascreen.setgeneration(0);
    ascreen.setpopfreq(10);
    // Due at 10, written at 12; then due at 22 and written there; then due at 32, written at 40,
    // which leaves 41 too early.
    for (int32_t g : {3, 9, 12, 15, 21, 22, 23, 31, 40, 41})
        paintAt(g);
    // A reset writes generation 0 and re-arms; -1 writes and keeps the frequency.
    ascreen.setgeneration(0);
    paintAt(9);
    paintAt(10);
    ascreen.setpopfreq(-1);
    EXPECT_EQ(ascreen.getpopfreq(), 10);

    const std::vector<Record> records = readLog(log);
    // The third 0 comes from setpopfreq(10), which writes a record at once, just as setpopfreq(-1)
    // gives the second 10.
    EXPECT_EQ(generations(records), (std::vector<int32_t>{0, 0, 0, 12, 22, 40, 0, 10, 10}));
    const Record& r = records.back();
    EXPECT_EQ(r.name, popRecordName(arule.name()));
    EXPECT_EQ(r.counts[5], 100);
    EXPECT_EQ(r.counts[0], 63900);
    EXPECT_EQ(std::accumulate(r.counts.begin(), r.counts.end(), 0), 64000);

    amap.pophist(nullptr);  // closed: nothing more is written
    ascreen.setgeneration(0);
    EXPECT_EQ(readLog(log).size(), records.size());
}

TEST(PopRecordName, CutAtTheDotThenAfterTheLastSeparator)
{
    struct Case {
        const char* rule;
        const char* name;
    };
    // Slash, backslash and colon all end the folder part. What is left is cut to 15 characters,
    // which with a terminator fills the 16-byte name field of a record.
    for (Case c : {Case{"/home/ann/rules/life.jc", "life"}, Case{"C:\\RULES\\LIFE.JC", "LIFE"},
                   Case{"A:brain.jc", "brain"}, Case{"x/y\\z.jc", "z"}, Case{"Random-150", "Random-150"},
                   Case{"rules/abcdefghijklmnopqrst.jc", "abcdefghijklmno"}, Case{"NLUKY-3-3-2-3-3", "NLUKY-3-3-2-3-3"},
                   Case{"", ""}}) {
        EXPECT_EQ(popRecordName(c.rule), c.name) << c.rule;
    }
}

TEST_F(ScreenTest, AFailedRecordClosesTheLogAndHaltsTheRun)
{
    KINETA_FULL_DEVICE_OR_SKIP(full);
    // Opening the full device succeeds; the failure appears only when dumphist writes, and must
    // give exactly one message and one halt.
    ASSERT_TRUE(amap.pophist(full.c_str()));
    ascreen.dumphist();
    EXPECT_FALSE(amap.pophfile());
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, "Error writing population history file.");
    EXPECT_EQ(messages.entries[0].caption, "Simulation Halted");
    EXPECT_EQ(messages.entries[0].icon, MessageIcon::Error);
    EXPECT_EQ(hooks.haltCalls, 1);
}

TEST_F(ScreenTest, GenerationChangesReachTheDashboard)
{
    struct Dashboard : GenerationWatcher {
        // Reads the global counter inside the call, so the new value must be stored before the
        // watcher is told.
        void generationChanged() override { shown.push_back(int32_t(generation)); }
        std::vector<int32_t> shown;
    } dashboard;
    std::vector<int32_t>& shown = dashboard.shown;
    EXPECT_EQ(setGenerationWatcher(GenerationEvent::CounterChanged, &dashboard), nullptr);
    ascreen.setgeneration(41);
    ascreen.setgeneration(0);
    // Registering returns the previous watcher. The dashboard is a local object, so it has to be
    // taken out before it goes out of scope; the change to 7 then reaches the counter but not the
    // list.
    EXPECT_EQ(setGenerationWatcher(GenerationEvent::CounterChanged, nullptr), &dashboard);
    ascreen.setgeneration(7);
    EXPECT_EQ(shown, (std::vector<int32_t>{41, 0}));
    EXPECT_EQ(generation, 7);
}
