/*
 * Checks how a world is saved to and loaded from pattern files: text or binary, plain or
 * compressed, alone or at an offset inside another file. One kind of test fills the current plane
 * of amap, runs dump or compmap and compares the bytes; the other writes a small file by hand,
 * loads it and compares the plane, the messages and the generation counter. The compressed stream
 * is built in the idle plane, so whatever else lives there matters as well. The tests share the
 * global amap, so the loops over whole files call SetUp again before each round.
 */
#include <functional>
#include <optional>

#include "display/dib.h"
#include "display/screen.h"
#include "messagelog.h"
#include "platform/shellhooks.h"
#include "tests/devicefile.h"
#include "worldfixture.h"

namespace {

// A world whose cells are plane bytes 0..255 over and over, border zero.
void fillCounting(uint8_t* plane)
{
    // The sum is cut to eight bits, so cell (10, 40) gets 10 + 280 = 290, stored as 34. Border
    // bytes are not written here: they are zero only if the caller's plane had zeros there.
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            plane[cellOffset(x, y)] = uint8_t(x + 7 * y);
}

// Builds a complete bitmap file in memory from a plane: makeDIB supplies the part after the file
// header and sets len, and the header is then written into the space reserved at the front.
Bytes bitmapFileOf(const uint8_t* plane)
{
    uint32_t len = 0;
    auto dib = ascreen.makeDIB(plane, &len);
    Bytes file(BITMAPFILEHEADER_SIZE);
    BitmapFileHeader bf;
    // The size field covers the file header as well as the len bytes that follow it.
    bf.bfSize = uint32_t(BITMAPFILEHEADER_SIZE + len);
    bf.bfOffBits = BITMAP_PIXEL_OFFSET;
    writeFileHeader(bf, file.data());
    file.insert(file.end(), dib.get(), dib.get() + len);
    return file;
}

// Joins n copies of s; an n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The visible block of a world made of one plane byte everywhere (border columns too).
Bytes uniform(uint8_t b) { return Bytes(VISIBLE_LEN, b); }

}  // namespace

using PatternTest = WorldTest;

TEST_F(PatternTest, AllZeroWorldInTheCompressedForms)
{
    ASSERT_TRUE(amap.dump(dir.file("z.jcp").c_str(), False, True, 0));
    // Mark 0x3A, form byte 0 for compressed, then the length 9, high byte first, which counts
    // these four header bytes too. Code 7 is a long run whose count is stored less one: 0xFB8F is
    // 64399, so 64400 zeros. Code 6 ends the stream.
    EXPECT_EQ(readBytes(dir.file("z.jcp")), (Bytes{0x3A, 0x00, 0x00, 0x09, 0x07, 0xFB, 0x8F, 0x00, 0x06}));
    ASSERT_TRUE(amap.dump(dir.file("z.txt").c_str(), True, True, 0));
    // The count is decimal and takes in the border columns: 200 rows of 322 bytes are 64400.
    EXPECT_EQ(asText(readBytes(dir.file("z.txt"))), "*64400,0 \r\n\r\n");
}

TEST_F(PatternTest, UncompressedAsciiBreaksAtRowEndsAndAfterSeventyCharacters)
{
    // State 1 is plane byte 0x80: each row "0 ", 320 x "1 ", "0 "; two characters each, so
    // lines of 36 numbers (72 characters) and a last line of 34.
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] = 0x80;
    amap.oldv()[cellOffset(0, 0) - 1] = 0x80;  // border columns are written as 0
    ASSERT_TRUE(amap.dump(dir.file("ones.txt").c_str(), True, False, 0));
    // A line is broken once it is longer than 70 characters. Thirty-five numbers make exactly 70,
    // so a 36th still goes on the line. The ones add up to 35 + 7 * 36 + 33 = 320, one for each
    // cell of the row.
    const std::string onesRow = "0 " + repeat("1 ", 35) + "\r\n" + repeat(repeat("1 ", 36) + "\r\n", 7) +
                                repeat("1 ", 33) + "0 \r\n";
    // After the last row comes one more line end, so the file closes with an empty line.
    EXPECT_EQ(asText(readBytes(dir.file("ones.txt"))), repeat(onesRow, 200) + "\r\n");

    // "FF " is three characters: the first line holds the border 0 and 23 FF (71 > 70),
    // then 12 lines of 24 FF, then 9 FF and the closing 0.
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] = 0xFF;
    ASSERT_TRUE(amap.dump(dir.file("ff.txt").c_str(), True, False, 0));
    // Twenty-three numbers of three characters make 69, not yet past 70, so a full line takes a
    // 24th. Here the row adds up to 23 + 12 * 24 + 9 = 320.
    const std::string ffRow = "0 " + repeat("FF ", 23) + "\r\n" + repeat(repeat("FF ", 24) + "\r\n", 12) +
                              repeat("FF ", 9) + "0 \r\n";
    EXPECT_EQ(asText(readBytes(dir.file("ff.txt"))), repeat(ffRow, 200) + "\r\n");
}

TEST_F(PatternTest, CompressedBinaryCodes)
{
    struct Case {
        const char* name;
        Bytes start;     // first bytes of the visible block, the rest 0
        // In the first case 4,2 is a literal of three bytes (5 7 7), 2,3,9 is a run of four nines
        // and 4,1 a literal of two. The zeros left are 64400 - 9 = 64391, stored less one as
        // 0xFB86. The length is 4 + 5 + 3 + 4 + 4 + 1 = 21. A lone byte has a code of its own, 3,
        // with no count.
        Bytes expected;  // the whole stream
    } cases[] = {
        // A run of three starts a step as a run; inside a literal only four equal bytes end it.
        {"runs and literals", {5, 7, 7, 9, 9, 9, 9, 1, 2}, {0x3A, 0, 0, 21, 4, 2, 5,    7,    7, 2, 3,
                                                            9,    4, 1, 1,  2, 7, 0xFB, 0x86, 0, 6}},
        {"three at a step, three in a literal",
         {3, 3, 3, 4, 5, 5, 5, 6},
         {0x3A, 0, 0, 19, 2, 2, 3, 4, 4, 4, 5, 5, 5, 6, 7, 0xFB, 0x87, 0, 6}},
        {"one byte", {1}, {0x3A, 0, 0, 11, 3, 1, 7, 0xFB, 0x8E, 0, 6}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::memset(amap.oldv(), 0, PLANE_SIZE);
        // The block starts with the left border byte of the first row. compmap encodes it as it
        // stands, which is why the 5 shows up in the stream; clearing the border happens in dump.
        std::copy(k.start.begin(), k.start.end(), amap.oldv() + VISIBLE_START);
        // The return value is the length of the stream that compmap has left at the start of the
        // idle plane.
        const uint16_t L = amap.compmap();
        EXPECT_EQ(Bytes(amap.newv(), amap.newv() + L), k.expected);
    }

    // The switch from the one-byte to the two-byte counts: 256 and 257 equal bytes, and
    // literal stretches of 256 and 257.
    auto streamOf = [](const std::function<uint8_t(size_t)>& byteAt) {
        for (size_t i = 0; i < VISIBLE_LEN; ++i)
            amap.oldv()[VISIBLE_START + i] = byteAt(i);
        // The stream is copied out at once because the next call writes over the idle plane.
        return Bytes(amap.newv(), amap.newv() + amap.compmap());
    };
    // A count of 256 is stored as 255 and still fits one byte. With 257 the stored count is 256,
    // so the long code 7 takes over with the count bytes 1, 0.
    Bytes s = streamOf([](size_t i) { return uint8_t(i < 256 ? 1 : 0); });
    EXPECT_EQ(Bytes(s.begin() + 4, s.begin() + 7), (Bytes{2, 255, 1}));
    s = streamOf([](size_t i) { return uint8_t(i < 257 ? 1 : 0); });
    EXPECT_EQ(Bytes(s.begin() + 4, s.begin() + 8), (Bytes{7, 1, 0, 1}));
    s = streamOf([](size_t i) { return uint8_t(i < 256 ? i : 0); });  // 0 1 2 ... 255, then zeros
    EXPECT_EQ(Bytes(s.begin() + 4, s.begin() + 6), (Bytes{4, 255}));
    // Neighbouring values differ, so no run breaks the literal, and adding 1 keeps them all
    // nonzero. The literal therefore ends exactly at byte 257, where the zeros start.
    s = streamOf([](size_t i) { return uint8_t(i < 257 ? (i * 5) % 251 + 1 : 0); });
    EXPECT_EQ(Bytes(s.begin() + 4, s.begin() + 7), (Bytes{8, 1, 0}));
    // No runs at all: one long literal, 64408 bytes.
    s = streamOf([](size_t i) { return uint8_t(i % 251); });
    // Four header bytes, code 8 with its two count bytes, 64400 data bytes and the end code: 4 + 3
    // + 64400 + 1 = 64408.
    EXPECT_EQ(s.size(), 64408u);
}

TEST_F(PatternTest, EveryFormRoundTripsAlsoInsideAnotherFile)
{
    struct Form {
        const char* name;
        Boolean ascii, compress;
    } forms[] = {{"ascii", True, False},
                 {"ascii compressed", True, True},
                 {"binary", False, False},
                 {"binary compressed", False, True}};
    // Both fills are wrapped in std::function because the elements of a braced list in a range-for
    // must have one common type, and a lambda and a plain function do not.
    for (const auto& fill : {std::function<void(uint8_t*)>([](uint8_t* p) { fillRandomCells(p, 21); }),
                             std::function<void(uint8_t*)>(fillCounting)})
        for (const Form& f : forms) {
            SCOPED_TRACE(f.name);
            // GoogleTest runs SetUp once for the whole test body, so each round resets the world
            // itself.
            SetUp();
            fill(amap.oldv());
            amap.oldv()[VISIBLE_START] = 0x42;  // a border byte: saved as 0
            const std::string name = dir.file("p.jcp");
            ASSERT_TRUE(amap.dump(name.c_str(), f.ascii, f.compress, 0));
            EXPECT_EQ(amap.oldv()[VISIBLE_START], 0) << "the saved border is cleared in the world too";
            // Taken after the dump, because the dump has cleared the border. A copy made earlier
            // would still hold the 0x42 and could not match what is loaded back.
            const Bytes saved = visibleOf(amap.oldv());

            // The same pattern at offset 1000 of a file with other bytes around it.
            const std::string host = dir.file("host.jc");
            // The suffix includes ':' (0x3A) and '*', the marks that open the binary and the
            // compressed text forms, so text read too far would run into bytes that mean something
            // to the loader.
            const Bytes prefix(1000, 0xC3), suffix = {':', 1, 2, 3, 'x', '*'};
            Bytes hosted = prefix;
            // The text form is spliced into the host file by hand, with the suffix behind it. The
            // binary forms are written by dump itself into a file that already exists, at offset
            // 1000.
            if (f.ascii) {
                const Bytes text = readBytes(name);
                hosted.insert(hosted.end(), text.begin(), text.end());
                hosted.insert(hosted.end(), suffix.begin(), suffix.end());
                writeBytes(host, hosted);
            } else {
                hosted.insert(hosted.end(), suffix.begin(), suffix.end());
                writeBytes(host, hosted);
                ASSERT_TRUE(amap.dump(host.c_str(), False, f.compress, 1000));
                const Bytes whole = readBytes(host), alone = readBytes(name);
                ASSERT_GE(whole.size(), 1000 + alone.size());
                // A dump at an offset must keep what comes before it, so the file cannot be cut to
                // nothing when it is opened.
                EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 1000), prefix);
                EXPECT_EQ(Bytes(whole.begin() + 1000, whole.begin() + 1000 + long(alone.size())), alone);
            }

            for (auto [file, pos] : {std::pair{name, 0}, std::pair{host, 1000}}) {
                // The two planes get different filler, so cells the loader failed to write would
                // show, whichever plane ends up current. The odd counter value does the same for
                // the reset to 0.
                std::memset(amap.vec1, 0x11, PLANE_USED);
                std::memset(amap.vec2, 0x22, PLANE_USED);
                generation = 55;
                RecordingMessageSink sink;
                ASSERT_TRUE(amap.load(file.c_str(), pos));
                EXPECT_EQ(visibleOf(amap.oldv()), saved);
                // The text after << is evaluated only when the check fails, and then there is at
                // least one entry, so index 0 exists.
                EXPECT_TRUE(sink.entries.empty()) << told(sink)[0];
                EXPECT_EQ(generation, 0);
            }
        }
}

// Loads of small handmade files: what the load returns, what the user is told, the world
// it leaves. A failed load must leave the current plane and the counter exactly as they were.
TEST_F(PatternTest, LoaderCases)
{
    const Bytes bmp = [] {
        Bytes plane(PLANE_SIZE, 0);
        fillCounting(plane.data());
        return bitmapFileOf(plane.data());
    }();
    Bytes counting(PLANE_SIZE, 0);
    fillCounting(counting.data());
    const Bytes countingVisible = visibleOf(counting.data());

    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // Puts the four-byte header before a stream. The length, high byte first, is that of the
    // whole: the stream 2, 9, 0x80, 6 becomes 0x3A, 0, 0, 8, 2, 9, 0x80, 6.
    auto compressed = [](Bytes stream) {
        Bytes b(stream.size() + 4);
        b[0] = 0x3A;
        b[2] = uint8_t(b.size() >> 8);
        b[3] = uint8_t(b.size());
        std::copy(stream.begin(), stream.end(), b.begin() + 4);
        return b;
    };
    Bytes before = uniform(0x55);  // what each load starts from
    // What 2, 9, 0x80 leaves behind: a run of 9 + 1 = 10 bytes, and after it the bytes the plane
    // held before the load.
    Bytes tenThen = before;
    std::fill(tenThen.begin(), tenThen.begin() + 10, 0x80);
    // Two plain values followed by a group of 64398 fill the 64400 places exactly.
    Bytes mixed(VISIBLE_LEN, byteOf(3));
    mixed[0] = byteOf(1);
    mixed[1] = byteOf(2);
    // Form byte 1 means uncompressed: 64400 raw bytes follow, and then the end code, which must be
    // 6. A 7 stands there instead.
    Bytes badEnd = {0x3A, 1};
    badEnd.insert(badEnd.end(), VISIBLE_LEN, 0x80);
    badEnd.push_back(7);
    // A bitmap is recognised at offset 0 only. At offset 10 its signature "BM" is read as text: B
    // passes as a hexadecimal digit and M does not, hence the error at byte 11.
    Bytes embeddedBmp = text("0123456789");
    embeddedBmp.insert(embeddedBmp.end(), bmp.begin(), bmp.end());

    struct Case {
        const char* name;
        Bytes file;
        int32_t epos;
        Boolean result;
        // The byte number in a text error is the position just after the value or group: "1 100 "
        // reports 5. Where a message has the byte 0xFF followed by FFFF, the literal is split,
        // since a hex escape would otherwise swallow the digits after it.
        std::vector<std::string> messages;
        // Needed because a compressed stream that breaks off still counts as a success: the load
        // returns True, tells the user, and leaves a partly written world that has to be spelled
        // out.
        std::optional<Bytes> world;  // visible block afterwards; none: unchanged
    } cases[] = {
        {"state 1 is plane byte 0x80", text("*64400,1"), 0, True, {}, uniform(0x80)},
        {"values past 64400 are ignored", text(repeat("1 ", 64400) + "zz"), 0, True, {}, uniform(0x80)},
        {"too few values", text(repeat("1 ", 64399)), 0, False, {"box Error loading pattern definition file."}, {}},
        {"empty file", {}, 0, False, {"box Error loading pattern definition file."}, {}},
        {"plain values, then groups", text("1\t2\r\n*64398,3 "), 0, True, {}, mixed},
        {"group count 0",
         text("*0,1 "),
         0,
         False,
         {"err Illegal group '0,1' at byte 4 in compressed pattern file.\n"},
         {}},
        {"group with a semicolon",
         text("*5;0 "),
         0,
         False,
         {"err Illegal group '5;0' at byte 4 in compressed pattern file.\n"},
         {}},
        {"group past the end",
         text("*64399,0 2,0 "),
         0,
         False,
         {"err Illegal group '2,0' at byte 12 in compressed pattern file.\n"},
         {}},
        {"group value above FF",
         text("*3,100"),
         0,
         False,
         {"err Illegal group '3,100' at byte 6 in compressed pattern file.\n"},
         {}},
        {"nothing after the asterisk",
         text("*"),
         0,
         False,
         {"err Illegal group '0\xFF"
          "FFFF' at byte 1 in compressed pattern file.\n"},
         {}},
        {"not a number", text("G"), 0, False, {"err Illegal value FFFF at byte 0 in pattern file.\n"}, {}},
        {"value above FF", text("1 100 "), 0, False, {"err Illegal value 100 at byte 5 in pattern file.\n"}, {}},
        {"illegal code 5 stops decoding, still a success",
         compressed({2, 9, 0x80, 5, 2, 255, 0, 6}),
         0,
         True,
         {"box Illegal instruction 5 in compressed pattern."},
         tenThen},
        {"stream short of 64400",
         compressed({2, 9, 0x80, 6}),
         0,
         True,
         {"box Bad compressed binary pattern file."},
         tenThen},
        {"stream past 64400",
         compressed({2, 9, 0x80, 7, 0xFB, 0x8F, 0, 6}),
         0,
         True,
         {"box Bad compressed binary pattern file."},
         tenThen},
        {"stream without its end code",
         compressed({2, 9, 0x80}),
         0,
         True,
         {"box Bad compressed binary pattern file."},
         tenThen},
        {"literal longer than the stream",
         compressed({4, 200, 1, 2, 3}),
         0,
         True,
         {"box Bad compressed binary pattern file."},
         before},
        {"uncompressed without its end code", badEnd, 0, False, {"box Error loading pattern definition file."}, {}},
        {"mark only", text(":"), 0, False, {"box Error loading pattern definition file."}, {}},
        {"bitmap at offset 0", bmp, 0, True, {}, countingVisible},
        {"the same bytes inside another file are text",
         embeddedBmp,
         10,
         False,
         {"err Illegal value FFFF at byte 11 in pattern file.\n"},
         {}},
        {"offset past the end", text("1 2 3"), 100, False, {"box Error loading pattern definition file."}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        std::copy(before.begin(), before.end(), amap.oldv() + VISIBLE_START);
        // The address is kept as well as the contents, so a failed load that switched planes is
        // caught too.
        const uint8_t* current = amap.oldv();
        generation = 77;
        const std::string name = dir.file("case.jcp");
        writeBytes(name, k.file);
        CountingShellHooks hooks;
        // The hooks object lives for one round, so the previous hooks must be back in place before
        // the round ends. The load in between is checked with EXPECT, which carries on after a
        // failure; an ASSERT would return and leave a dangling pointer installed.
        ShellHooks* previous = setShellHooks(&hooks);
        RecordingMessageSink sink;
        EXPECT_EQ(amap.load(name.c_str(), k.epos), k.result);
        setShellHooks(previous);
        EXPECT_EQ(told(sink), k.messages);
        EXPECT_EQ(hooks.invalidateCalls, 1) << "repainted whatever the outcome";
        if (k.world) {
            EXPECT_EQ(visibleOf(amap.oldv()), *k.world);
        }
        if (!k.result) {
            EXPECT_EQ(amap.oldv(), current);
            EXPECT_EQ(visibleOf(amap.oldv()), before);
            // The counter goes back to 0 only when the load succeeds; a failed one leaves the
            // running count alone.
            EXPECT_EQ(generation, 77);
            EXPECT_EQ(hooks.slapdashCalls, 0);
        } else {
            EXPECT_EQ(generation, 0);
            EXPECT_EQ(hooks.slapdashCalls, 1);
        }
    }
}

// Every count and length the compressed binary reader checks, at the largest value it must
// take and one past it, with the exact world each leaves: the bytes decoded before the
// offending code, then what the plane held.
TEST_F(PatternTest, CompressedBinaryBounds)
{
    // A compressed pattern whose length field says L (the file holds the stream regardless).
    auto withLength = [](const Bytes& stream, size_t L) {
        // L is written as given, whatever the stream's real size. Ordinary cases pass the stream
        // size plus 4 for the header; the last cases pass other values to move the end of the
        // data.
        Bytes b = {0x3A, 0, uint8_t(L >> 8), uint8_t(L)};
        b.insert(b.end(), stream.begin(), stream.end());
        return b;
    };
    auto compressed = [&](const Bytes& stream) { return withLength(stream, stream.size() + 4); };
    const Bytes before = uniform(0x55);
    // before, overwritten from its start by the given pieces in order.
    auto world = [&](std::initializer_list<Bytes> pieces) {
        // Pieces are laid end to end: run(10, 0x80) and run(64390, 1) cover all 64400 bytes, while
        // a lone {1, 2, 3} leaves 0x55 from byte 3 on. Together they must not exceed 64400 bytes.
        Bytes w = before;
        size_t at = 0;
        for (const Bytes& p : pieces) {
            std::copy(p.begin(), p.end(), w.begin() + long(at));
            at += p.size();
        }
        return w;
    };
    auto run = [](size_t n, uint8_t v) { return Bytes(n, v); };
    const std::string bad = "box Bad compressed binary pattern file.";
    // Two-byte counts: n - 1, high byte first.
    auto hi = [](size_t n) { return uint8_t((n - 1) >> 8); };
    // For n = 64397 the stored count is 64396, or 0xFB8C, so hi gives 0xFB and lo gives 0x8C.
    auto lo = [](size_t n) { return uint8_t(n - 1); };

    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> messages;
        // A code that does not fit writes nothing at all. After 64397 nines, a literal of three
        // ends at 64400 and is taken, while one of four is refused whole and leaves just the
        // nines. Data that stops without the end code is reported even when the world is already
        // full: with length 8 the run of 64400 is kept and the message still appears.
        Bytes world;
    } cases[] = {
        // Literals against the end of the data.
        {"short literal ending the data", compressed({4, 2, 1, 2, 3}), {bad}, world({{1, 2, 3}})},
        {"short literal one byte past the data", compressed({4, 3, 1, 2, 3}), {bad}, before},
        {"long literal ending the data", compressed({8, 0, 2, 1, 2, 3}), {bad}, world({{1, 2, 3}})},
        {"long literal one byte past the data", compressed({8, 0, 3, 1, 2, 3}), {bad}, before},
        // Runs and literals against the end of the world.
        {"long run of 64400", compressed({7, 0xFB, 0x8F, 9, 6}), {}, run(VISIBLE_LEN, 9)},
        {"long run of 64401", compressed({7, 0xFB, 0x90, 9, 6}), {bad}, before},
        {"runs that end at 64400",
         compressed({2, 9, 0x80, 7, hi(64390), lo(64390), 1, 6}),
         {},
         world({run(10, 0x80), run(64390, 1)})},
        {"runs that end at 64401",
         compressed({2, 9, 0x80, 7, hi(64391), lo(64391), 1, 6}),
         {bad},
         world({run(10, 0x80)})},
        {"short literal that ends at 64400",
         compressed({7, hi(64397), lo(64397), 9, 4, 2, 1, 2, 3, 6}),
         {},
         world({run(64397, 9), {1, 2, 3}})},
        {"short literal that ends at 64401",
         compressed({7, hi(64397), lo(64397), 9, 4, 3, 1, 2, 3, 4, 6}),
         {bad},
         world({run(64397, 9)})},
        {"long literal that ends at 64401",
         compressed({7, hi(64397), lo(64397), 9, 8, 0, 3, 1, 2, 3, 4, 6}),
         {bad},
         world({run(64397, 9)})},
        {"single byte at 64400", compressed({7, hi(64399), lo(64399), 9, 3, 7, 6}), {}, world({run(64399, 9), {7}})},
        {"single byte at 64401", compressed({7, 0xFB, 0x8F, 9, 3, 7, 6}), {bad}, run(VISIBLE_LEN, 9)},
        // Operands cut off by the end of the data.
        {"run without its value", compressed({2, 9}), {bad}, before},
        {"long run without its value", compressed({7, 0xFB, 0x8F}), {bad}, before},
        {"long literal without its low count", compressed({8, 0}), {bad}, before},
        // The length field: the end code just inside, or just outside, what it covers.
        {"length through the end code", withLength({7, 0xFB, 0x8F, 9, 6}, 9), {}, run(VISIBLE_LEN, 9)},
        {"length one short of the end code", withLength({7, 0xFB, 0x8F, 9, 6}, 8), {bad}, run(VISIBLE_LEN, 9)},
        {"length one short of the last operand", withLength({7, 0xFB, 0x8F, 9, 6}, 7), {bad}, before},
        {"length of the header alone", withLength({7, 0xFB, 0x8F, 9, 6}, 4), {bad}, before},
        {"length shorter than the header", withLength({7, 0xFB, 0x8F, 9, 6}, 3), {bad}, before},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        std::copy(before.begin(), before.end(), amap.oldv() + VISIBLE_START);
        const std::string name = dir.file("bounds.jcp");
        writeBytes(name, k.file);
        RecordingMessageSink sink;
        EXPECT_EQ(amap.load(name.c_str(), 0), True);  // the compressed reader is lenient
        EXPECT_EQ(told(sink), k.messages);
        const Bytes got = visibleOf(amap.oldv());
        // std::mismatch walks the second range for as long as the first one lasts, so unequal
        // sizes must stop the test here.
        ASSERT_EQ(got.size(), k.world.size());
        // Reports the first differing byte instead of printing two blocks of 64400. The iterators
        // are dereferenced only on failure, when diff.first is not the end.
        const auto diff = std::mismatch(got.begin(), got.end(), k.world.begin());
        EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin()) << ": "
                                             << int(*diff.first) << ", want " << int(*diff.second);
    }
}

// The text forms at their limits: the largest value and the last group that still fits.
TEST_F(PatternTest, TextBounds)
{
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // The last byte of the block is the right border column of the last row. A text load keeps
    // border values, so the FF is expected there.
    Bytes lastFF = uniform(byteOf(1));
    lastFF.back() = byteOf(0xFF);
    struct Case {
        const char* name;
        std::string file;
        Boolean result;
        std::vector<std::string> messages;
        // Looked at for successful loads only. After a failure the plane is compared with before,
        // so those cases leave it empty.
        Bytes world;
    } cases[] = {
        {"value FF", repeat("1 ", 64399) + "ff", True, {}, lastFF},
        {"value 100",
         repeat("1 ", 64399) + "100",
         False,
         {"err Illegal value 100 at byte 128801 in pattern file.\n"},
         {}},
        {"groups that end at 64400", "*64399,1 1,FF", True, {}, lastFF},
        {"groups that end at 64401",
         "*64399,1 2,FF",
         False,
         {"err Illegal group '2,FF' at byte 13 in compressed pattern file.\n"},
         {}},
        {"group value FF", "*64400,FF", True, {}, uniform(byteOf(0xFF))},
        {"group value 100",
         "*64400,100",
         False,
         {"err Illegal group '64400,100' at byte 10 in compressed pattern file.\n"},
         {}},
    };
    const Bytes before = uniform(0x55);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        std::copy(before.begin(), before.end(), amap.oldv() + VISIBLE_START);
        const std::string name = dir.file("text.jcp");
        writeBytes(name, text(k.file));
        RecordingMessageSink sink;
        EXPECT_EQ(amap.load(name.c_str(), 0), k.result);
        EXPECT_EQ(told(sink), k.messages);
        if (k.result)
            EXPECT_TRUE(visibleOf(amap.oldv()) == k.world);
        else
            EXPECT_TRUE(visibleOf(amap.oldv()) == before);
    }
}

TEST_F(PatternTest, MissingFileIsReported)
{
    RecordingMessageSink sink;
    const std::string name = dir.file("none.jcp");
    EXPECT_FALSE(amap.load(name.c_str(), 0));
    // Two messages in this order: a box that names the file, then a line with the system's reason.
    EXPECT_EQ(told(sink), (std::vector<std::string>{"box! Cannot open pattern definition file " + name,
                                                    "err " + name + ": No such file or directory"}));
}

TEST_F(PatternTest, BorderAfterLoadFollowsTheFormAndTheEdgeMode)
{
    // An ASCII file with non-zero border columns keeps them, even in an open world; a
    // binary load into an open world clears them.
    std::string row = "7 " + repeat("1 ", 320) + "7\r\n";
    writeText(dir.file("border.txt"), repeat(row, 200));
    // The raw data has 0x80 in its border columns too, so a zero border afterwards can only come
    // from the load clearing it.
    Bytes bin = {0x3A, 1};
    bin.insert(bin.end(), VISIBLE_LEN, 0x80);
    bin.push_back(6);
    writeBytes(dir.file("border.jcp"), bin);

    amap.settorus(False);
    ASSERT_TRUE(amap.load(dir.file("border.txt").c_str(), 0));
    // Rows 1 to 200 of the plane hold the world. Offsets 0 and 321 of each are its border columns,
    // with the 320 cells between them.
    for (int r = 1; r <= WORLD_H; ++r) {
        EXPECT_EQ(amap.oldv()[PLANE_ROW * r], byteOf(7));
        EXPECT_EQ(amap.oldv()[PLANE_ROW * r + 321], byteOf(7));
    }
    ASSERT_TRUE(amap.load(dir.file("border.jcp").c_str(), 0));
    EXPECT_TRUE(borderIsZero(amap.oldv()));
    EXPECT_EQ(amap.oldv()[cellOffset(5, 5)], 0x80);
}

TEST_F(PatternTest, LoadAppliesTexturesAndInitialFill)
{
    // With an all-zero pattern, whatever bits are set after the load were put there by the texture
    // or the fill.
    writeText(dir.file("zero.txt"), "*64400,0");
    amap.sethtext(1, 1);       // plane 0 alternates along each row
    amap.setirand(0x04, 255);  // plane 2 at random
    ASSERT_TRUE(amap.load(dir.file("zero.txt").c_str(), 0));
    int plane2 = 0;
    for (int x = 0; x < WORLD_W; ++x) {
        EXPECT_EQ(stateOf(amap.oldv()[cellOffset(x, 3)]) & 1, x & 1);
        plane2 += (stateOf(amap.oldv()[cellOffset(x, 3)]) & 4) != 0;
    }
    // About half of the 320 cells in the row should have the bit, some 160. The bounds are wide
    // enough that chance alone will hardly cross them.
    EXPECT_GT(plane2, 100);
    EXPECT_LT(plane2, 220);
}

TEST_F(PatternTest, SaveFailuresAreReportedAndLeaveFilesAlone)
{
    // Two unequal bytes and four equal ones, over and over: 75140 bytes compressed.
    for (size_t i = 0; i < VISIBLE_LEN; ++i) {
        // Each six bytes cost seven: four for the literal 1 2 and three for the run of 3s. That is
        // 10733 * 7 = 75131, then 4 for the last two bytes, 4 for the header and 1 for the end
        // code: 75140, above the 65535 a 16-bit length can hold.
        static const uint8_t figure[6] = {1, 2, 3, 3, 3, 3};
        amap.oldv()[VISIBLE_START + i] = figure[i % 6];
    }
    amap.oldv()[VISIBLE_START] = 1;
    EXPECT_EQ(amap.compmap(), 0) << "no 16-bit length fits";

    const std::string kept = dir.file("kept.jcp");
    // An existing file must survive a refused save and a new one must not appear, so the stream
    // has to be known to fit before the file is opened for writing.
    writeText(kept, "old content");
    {
        RecordingMessageSink sink;
        EXPECT_FALSE(amap.dump(kept.c_str(), False, True, 0));
        ASSERT_EQ(told(sink).size(), 1u);
        // rfind with start 0 can match at the front only, which makes this a prefix test.
        EXPECT_EQ(told(sink)[0].rfind("box! ", 0), 0u);
        EXPECT_EQ(asText(readBytes(kept)), "old content");
        EXPECT_FALSE(amap.dump(dir.file("new.jcp").c_str(), False, True, 0));
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.jcp")));
    }
    {
        std::FILE* f = std::tmpfile();
        EXPECT_FALSE(amap.dumpbinary(f, True));
        EXPECT_EQ(std::ftell(f), 0) << "nothing written";
        EXPECT_TRUE(amap.dumpbinary(f, False)) << "the uncompressed form always fits";
        // Mark and form byte, 64400 raw bytes and the end code: 2 + 64400 + 1.
        EXPECT_EQ(std::ftell(f), 64403);
        std::fclose(f);
    }

    const std::string nodir = dir.file("no/such/dir/x.jcp");
    RecordingMessageSink sink;
    EXPECT_FALSE(amap.dump(nodir.c_str(), True, False, 0));
    EXPECT_FALSE(amap.dump(nodir.c_str(), False, False, 0));
    EXPECT_FALSE(amap.dump("", False, False, 0));
    // Three saves fail but two messages arrive: the text form reports on the err channel, the
    // binary form in a box, and the empty name fails without a word.
    EXPECT_EQ(told(sink), (std::vector<std::string>{"err Cannot open pattern definition file " + nodir + "\n",
                                                    "box! Cannot open pattern definition file " + nodir}));
}

// Saving a large compressed form while the idle plane is vec1 must not disturb the
// histogram's colour groups that live beyond vec1's rows.
TEST_F(PatternTest, WriteErrorsInEveryForm)
{
    KINETA_FULL_DEVICE_OR_SKIP(full);
    fillRandomCells(amap.oldv(), 5);
    for (Boolean ascii : {True, False})
        for (Boolean compress : {True, False}) {
            SCOPED_TRACE(std::string(ascii ? "text" : "binary") + (compress ? ", compressed" : ""));
            // A new sink for each form, so that exactly one message per failed save can be
            // checked.
            RecordingMessageSink sink;
            EXPECT_FALSE(amap.dump(full.c_str(), ascii, compress, 0));
            EXPECT_EQ(told(sink),
                      std::vector<std::string>{"box! Error writing pattern definition file " + full.path()});
        }
}

TEST_F(PatternTest, CompressedSaveKeepsTheHistogramGroups)
{
    // compmap writes into the idle plane. The swap makes that plane vec1, where the colour groups
    // occupy the 256 bytes from 65234.
    amap.swap();
    ASSERT_EQ(amap.newv(), amap.vec1);
    amap.sethisto(True);
    const Bytes groups(amap.vec1 + 65234, amap.vec1 + 65490);
    // Mostly bytes without runs, and enough of a costly figure to pass 65234 bytes.
    std::mt19937 gen(3);
    // The size has to land in a narrow window: past 65234 to reach the groups, yet no more than
    // 65535. The first 6000 bytes grow to about 7000 and the other 58400 stay nearly as they are,
    // roughly 65400 in all.
    for (size_t i = 0; i < VISIBLE_LEN; ++i) {
        static const uint8_t figure[6] = {1, 2, 3, 3, 3, 3};
        amap.oldv()[VISIBLE_START + i] = i < 6000 ? figure[i % 6] : uint8_t(gen());
    }
    ASSERT_TRUE(amap.dump(dir.file("big.jcp").c_str(), False, True, 0));
    // Guards the test itself: a shorter stream would never reach the groups, and the comparison
    // below would prove nothing.
    ASSERT_GT(readBytes(dir.file("big.jcp")).size(), 65234u);
    EXPECT_EQ(Bytes(amap.vec1 + 65234, amap.vec1 + 65490), groups);
}
