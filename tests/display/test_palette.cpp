/*
 * Checks the 256-entry colour table vgapal on its whole way: from the default colours, through the
 * device palette, out to a palette file and back. The expected defaults are worked out here from
 * the colour cube and hue circle, so the program's table is compared with an independent
 * calculation. The file tests dump or load through ascreen, then compare vgapal, the recorded
 * messages and, in some tests, the device palette or the bytes on disk. All of them share the
 * globals vgapal and ascreen, so a test sets the colours it relies on before it compares.
 */
#include <map>
#include <set>

#include "displayfixture.h"
#include "tests/devicefile.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

std::string textLine(const Bytes& file, int line)  // 0 = the header line
{
    std::string s(file.begin(), file.end());
    size_t at = 0;
    for (int i = 0; i < line; ++i)
        at = s.find("\r\n", at) + 2;
    return s.substr(at, s.find("\r\n", at) - at);
}

}  // namespace

// The default palette from its definition: the eight corners of the colour cube, then a
// hue circle in six segments of 63 steps over the 248 states 8..255, with t = k * 378 / 248
// kept as the exact fraction tn / 248.
static Rgb defaultColour(int state)
{
    // States 0..7 are looked up here and never reach the hue arithmetic, which would turn negative
    // below state 8.
    static const Rgb corners[8] = {{0, 0, 0},   {0, 63, 0},  {0, 0, 63},  {63, 0, 0},
                                   {63, 63, 0}, {0, 63, 63}, {63, 0, 63}, {63, 63, 63}};
    if (state < 8)
        return corners[state];
    // Staying in integers keeps rounding out of the expected values. The largest tn is 247 * 378 =
    // 93366, and divided by 15624 that gives 5, so the default branch below is exactly the sixth
    // segment.
    const int tn = (state - 8) * 378;                       // t * 248
    // In the falling segments the difference is floored, not t itself. State 50 has tn = 15876, so
    // red is (31248 - 15876) / 248 = 61; flooring t to 64 first would give 126 - 64 = 62.
    auto floorOf = [](int n) { return uint8_t(n / 248); };  // n >= 0 in every segment
    switch (tn / (63 * 248)) {
    case 0: return {63, floorOf(tn), 0};
    case 1: return {floorOf(126 * 248 - tn), 63, 0};
    case 2: return {0, 63, floorOf(tn - 126 * 248)};
    case 3: return {0, floorOf(252 * 248 - tn), 63};
    case 4: return {floorOf(tn - 252 * 248), 0, 63};
    default: return {63, 0, floorOf(378 * 248 - tn)};
    }
}

TEST(DefaultPalette, EveryStateFollowsTheCubeAndTheHueCircle)
{
    // The worked examples of the definition, then the whole table.
    EXPECT_EQ(defaultColour(8), (Rgb{63, 0, 0}));
    EXPECT_EQ(defaultColour(50), (Rgb{61, 63, 0}));
    EXPECT_EQ(defaultColour(255), (Rgb{63, 0, 1}));
    for (int s = 0; s < 256; ++s)
        EXPECT_EQ(defaultPalette[s], defaultColour(s)) << "state " << s;
    // What a fresh program and resetPalette give is that table.
    for (auto& c : vgapal)
        c = {1, 2, 3};
    // The table was just filled with {1, 2, 3}, so the comparison below passes only if the reset
    // writes all 256 entries.
    resetPalette();
    for (int s = 0; s < 256; ++s)
        ASSERT_EQ(vgapal[s], defaultColour(s)) << "state " << s;
}

TEST(DefaultPalette, HasTwoHundredFiftyTwoColourGroups)
{
    std::map<Rgb, int> leaderOf;
    std::map<int, int> sharing;  // state -> the lower state with the same colour
    for (int s = 0; s < 256; ++s) {
        // emplace leaves an existing key alone, and states are visited in rising order, so the map
        // keeps the lowest state of each colour and later ones land in sharing.
        auto [it, fresh] = leaderOf.emplace(defaultPalette[s], s);
        if (!fresh)
            sharing[s] = it->second;
    }
    EXPECT_EQ(leaderOf.size(), 252u);
    // The hue circle meets four cube corners again. State 91, for example, has tn = 83 * 378 =
    // 31374, in segment 2; (31374 - 31248) / 248 is 0, giving {0, 63, 0}, the colour of state 1.
    // Hence 256 - 4 = 252 groups.
    EXPECT_EQ(sharing, (std::map<int, int>{{8, 3}, {91, 1}, {132, 5}, {173, 2}}));
}

TEST(ColourConversion, SixToEightBitsAndBack)
{
    struct Case {
        uint8_t six, eight;
    };
    // 32 * 255 / 63 is 129.5, and the expected 129 shows that the conversion cuts off rather than
    // rounds.
    for (Case c : {Case{63, 255}, Case{32, 129}, Case{1, 4}, Case{0, 0}, Case{21, 85}, Case{42, 170}})
        EXPECT_EQ(colour8(c.six), c.eight) << int(c.six);
    // Only the four exact levels survive both truncations.
    for (int v = 0; v < 64; ++v) {
        // v * 255 / 63 is a whole number just for multiples of 21. Any other level loses one step
        // on the way back: 32 becomes 129, and 129 * 63 / 255 = 31.87 becomes 31.
        const bool exact = v == 0 || v == 21 || v == 42 || v == 63;
        EXPECT_EQ(colour6(colour8(uint8_t(v))), exact ? v : v - 1) << v;
    }
}

class PaletteTest : public DisplayTest {};

TEST_F(PaletteTest, DevicePaletteInPlaneByteOrderOrStateOrder)
{
    // States 1 and 2 are chosen because their plane bytes differ from their numbers: the remapped
    // palette holds them at 0x80 and 0x01.
    vgapal[1] = {0, 63, 0};
    vgapal[2] = {1, 32, 63};
    auto remapped = ascreen.getPalette(True);
    auto plain = ascreen.getPalette(False);
    ASSERT_TRUE(remapped && plain);
    EXPECT_EQ(remapped->palVersion, 0x300);
    EXPECT_EQ(remapped->palNumEntries, 256);
    const PaletteEntry& green = remapped->palPalEntry[0x80];
    EXPECT_EQ(std::tuple(green.peRed, green.peGreen, green.peBlue, green.peFlags),
              std::tuple(0, 255, 0, PC_NOCOLLAPSE));
    const PaletteEntry& two = remapped->palPalEntry[0x01];
    EXPECT_EQ(std::tuple(two.peRed, two.peGreen, two.peBlue), std::tuple(4, 129, 255));
    EXPECT_EQ(plain->palPalEntry[1].peGreen, 255);
    // Without remapping, index 0x80 is simply state 128, so its green comes from that entry of
    // vgapal.
    EXPECT_EQ(plain->palPalEntry[0x80].peGreen, colour8(vgapal[0x80][1]));
    for (int s = 0; s < 256; ++s)
        EXPECT_EQ(remapped->palPalEntry[byteOf(uint8_t(s))].peBlue, plain->palPalEntry[s].peBlue);
}

TEST_F(PaletteTest, TextDumpOfTheDefaultPalette)
{
    ASSERT_TRUE(ascreen.dump_pal(path("p.jcc").c_str(), 0, False));
    Bytes file = readFile(path("p.jcc"));
    EXPECT_EQ(textLine(file, 0), "3;R    G    B   CGA");
    EXPECT_EQ(textLine(file, 2), "  0   63    0    0    ;   1");
    EXPECT_EQ(textLine(file, 256), " 63    0    1    0    ; 255");
    // 257 lines, every one ended by CR LF and nothing after the last.
    std::string s(file.begin(), file.end());
    size_t crlf = 0;
    for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2))
        ++crlf;
    EXPECT_EQ(crlf, 257u);
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
    EXPECT_EQ(s.size(), 21u + 256u * 29u);
}

TEST_F(PaletteTest, BinaryDumpIsTheTableAfterItsFormatLine)
{
    randomPalette(7);
    ASSERT_TRUE(ascreen.dump_pal(path("p.jcc").c_str(), 0, True));
    Bytes file = readFile(path("p.jcc"));
    // Three bytes of format line and 256 * 3 colour bytes.
    ASSERT_EQ(file.size(), 771u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 3), (Bytes{'4', '\r', '\n'}));
    // Reads 768 bytes on from the first component, which relies on the table being one contiguous
    // block in state order, red, green, blue.
    EXPECT_TRUE(std::equal(file.begin() + 3, file.end(), &vgapal[0][0]));
}

TEST_F(PaletteTest, RoundTripsTextAndBinaryAlsoInsideAnotherFile)
{
    for (Boolean binary : {False, True})
        for (int32_t epos : {0, 1000}) {
            SCOPED_TRACE(testing::Message() << "binary " << binary << " epos " << epos);
            const std::string file = path("rt.jcc");
            // Stands for the other file's content in front of the palette; with epos 0 it is empty
            // and the palette is the whole file.
            const Bytes prefix(size_t(epos), 0xA5);
            writeFile(file, prefix);
            // The seed differs in all four rounds, so colours left over from an earlier round
            // cannot pass for loaded ones.
            randomPalette(uint32_t(11 + epos + binary));
            const PaletteTable saved = vgapal;
            ASSERT_TRUE(ascreen.dump_pal(file.c_str(), epos, binary));
            // What follows an embedded palette is never read.
            Bytes bytes = readFile(file);
            EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));
            // Read as a colour line, these bytes would be out of range and incomplete and bring a
            // message, which the empty message list below rules out.
            bytes.insert(bytes.end(), {'9', '9', ' ', '1', '\r', '\n'});
            writeFile(file, bytes);

            resetPalette();
            // Dropped beforehand so that the non-null check after the load proves the load itself
            // made a new device palette.
            ascreen.sysPalette.reset();
            ASSERT_TRUE(ascreen.load_pal(file.c_str(), epos));
            EXPECT_EQ(vgapal, saved);
            EXPECT_TRUE(ascreen.sysPalette != nullptr);  // rebuilt for the next paint
            EXPECT_TRUE(messages.entries.empty());
        }
}

// One table for what a load of a hand-written file does: result, messages, and the
// entries it changes (all others keep their colours).
TEST_F(PaletteTest, LoadCases)
{
    // changed lists entries that differ from the default palette afterwards, for failed loads too:
    // a bad value is reported but still stored, and reading goes on with the next line.
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        std::vector<std::string> said;
        std::map<int, Rgb> changed;
    };
    std::string eight = "2 VGA only\r\n";
    std::map<int, Rgb> eightColours;
    for (int i = 0; i < 8; ++i) {
        eight += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\r\n";
        eightColours[i] = {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)};
    }
    // Binary components keep only their low six bits: 0xC1 becomes 1 and 0x7F becomes 63, without
    // a message.
    std::map<int, Rgb> topBits = {{0, {1, 63, 63}}};
    for (int i = 1; i < 256; ++i)
        topBits[i] = {1, 1, 1};
    const Rgb none = {255, 255, 255};  // a missing number is stored as the byte of -1
    std::string all256 = "2\r\n";
    std::map<int, Rgb> all256Colours;
    for (int i = 0; i < 256; ++i) {
        all256 += std::to_string(i % 64) + " " + std::to_string(63 - i % 64) + " " + std::to_string(i / 4) + "\r\n";
        all256Colours[i] = {uint8_t(i % 64), uint8_t(63 - i % 64), uint8_t(i / 4)};
    }
    const std::vector<Case> cases = {
        {"code 5", "5\r\n1 2 3\r\n", false, {"Incorrect format code in colour palette file."}, {}},
        {"empty file", "", false, {"Incorrect format code in colour palette file."}, {}},
        {"no number", "x 3\r\n", false, {"Incorrect format code in colour palette file."}, {}},
        {"code 0", "0\r\n", false, {"Incorrect format code in colour palette file."}, {}},
        {"code 2, eight lines", eight, true, {}, eightColours},
        {"code 1 valid", "1\r\n0\r\n3\r\n2\r\n", true, {}, {}},
        {"code 1 CGA 4", "1\r\n0\r\n1\r\n4\r\n", false, {"Invalid CGA data on line 4"}, {}},
        {"code 3 red 64",
         "3\r\n64 1 2 3\r\n5 6 7 0\r\n",
         false,
         {"Invalid VGA data on line 2"},
         {{0, {64, 1, 2}}, {1, {5, 6, 7}}}},
        {"code 3 without CGA", "3\r\n1 2 3\r\n", false, {"Invalid CGA data on line 2"}, {{0, {1, 2, 3}}}},
        {"every bad line told",
         "3\r\n1 2 3 9\r\n70 2 3 0\r\n",
         false,
         {"Invalid CGA data on line 2", "Invalid VGA data on line 3"},
         {{0, {1, 2, 3}}, {1, {70, 2, 3}}}},
        {"comments everywhere", "3 ;R G B CGA ; 12 12 12\r\n10 20 30 1 ; 99 99\r\n", true, {}, {{0, {10, 20, 30}}}},
        {"LF line ends", "2\n1 2 3\n4 5 6\n", true, {}, {{0, {1, 2, 3}}, {1, {4, 5, 6}}}},
        {"line of 79 or more is two",
         "2\r\n1 2 3" + std::string(80, ' ') + "\r\n",
         false,
         {"Invalid VGA data on line 3"},
         {{0, {1, 2, 3}}, {1, none}}},
        {"huge number", "2\r\n99999999999999999999 1 1\r\n", false, {"Invalid VGA data on line 2"}, {{0, {255, 1, 1}}}},
        // The limits: 63 and code 4 the largest values, 256 lines read, 78 characters a line.
        {"components 63", "2\r\n63 63 63\r\n", true, {}, {{0, {63, 63, 63}}}},
        {"green 64", "2\r\n63 64 63\r\n", false, {"Invalid VGA data on line 2"}, {{0, {63, 64, 63}}}},
        {"blue 64", "2\r\n63 63 64\r\n", false, {"Invalid VGA data on line 2"}, {{0, {63, 63, 64}}}},
        {"CGA 3", "3\r\n1 2 3 3\r\n", true, {}, {{0, {1, 2, 3}}}},
        {"257 lines: the last is not read", all256 + "99 99 99\r\n", true, {}, all256Colours},
        {"line of 78 characters",
         "2\r\n1 2 3" + std::string(73, ' ') + "\r\n4 5 6\r\n",
         true,
         {},
         {{0, {1, 2, 3}}, {1, {4, 5, 6}}}},
        {"line of 79 characters is two",
         "2\r\n1 2 3" + std::string(74, ' ') + "\r\n4 5 6\r\n",
         false,
         {"Invalid VGA data on line 3"},
         {{0, {1, 2, 3}}, {1, none}, {2, {4, 5, 6}}}},
        {"binary top bits", std::string("4\r\n") + "\xC1\x7F\x3F" + std::string(765, '\x01'), true, {}, topBits},
        {"binary cut short", std::string("4\r\n") + "\x05\x06\x07\x08", true, {}, {{0, {5, 6, 7}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Palette, messages and repaint counter are shared by the cases, so each must start from a
        // known state or it would see the results of the one before.
        resetPalette();
        messages.clear();
        hooks.invalidateCalls = 0;
        writeFile(path("c.jcc"), c.content);
        EXPECT_EQ(ascreen.load_pal(path("c.jcc").c_str(), 0), c.ok ? True : False);
        EXPECT_EQ(messages.messages(), c.said);
        for (const auto& e : messages.entries)
            EXPECT_EQ(e.icon, MessageIcon::None);
        PaletteTable expected = defaultPalette;
        for (const auto& [entry, rgb] : c.changed)
            expected[entry] = rgb;
        EXPECT_EQ(vgapal, expected);
        // One repaint is asked for whether or not the load succeeds, even with a wrong format
        // code.
        EXPECT_EQ(hooks.invalidateCalls, 1);
    }
}

TEST_F(PaletteTest, ACleanLoadRebuildsTheDevicePaletteAFailedOneDoesNot)
{
    ascreen.createPalette();
    const DevicePalette* before = ascreen.sysPalette.get();
    // Copied as a value, because a load may replace the device palette that before points to.
    const uint8_t greenBefore = before->palPalEntry[0x80].peGreen;

    writeFile(path("bad.jcc"), "3\r\n1 2 3 0\r\n10 10 99 0\r\n");
    EXPECT_FALSE(ascreen.load_pal(path("bad.jcc").c_str(), 0));
    // After a failed load the two tables differ: vgapal already has the new colours while the
    // device palette keeps the old ones.
    EXPECT_EQ(vgapal[0], (Rgb{1, 2, 3}));
    EXPECT_EQ(ascreen.sysPalette->palPalEntry[0x00].peRed, 0);  // still the old colours
    EXPECT_EQ(ascreen.sysPalette->palPalEntry[0x80].peGreen, greenBefore);

    // Set by hand so that the check below shows the load clearing it.
    ascreen.ownPalette = True;
    writeFile(path("good.jcc"), "2\r\n63 0 0\r\n");
    EXPECT_TRUE(ascreen.load_pal(path("good.jcc").c_str(), 0));
    EXPECT_EQ(ascreen.sysPalette->palPalEntry[0x00].peRed, 255);
    EXPECT_FALSE(ascreen.ownPalette);  // realised again on the next paint
}

TEST_F(PaletteTest, FilesThatCannotBeOpenedOrWritten)
{
    const std::string missing = path("none/p.jcc");
    EXPECT_FALSE(ascreen.load_pal(missing.c_str(), 0));
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Cannot open colour palette file " + missing});
    // A file that cannot be opened asks for no repaint, unlike one that opens but has bad content.
    EXPECT_EQ(hooks.invalidateCalls, 0);

    messages.clear();
    EXPECT_FALSE(ascreen.dump_pal(missing.c_str(), 0, False));
    EXPECT_FALSE(ascreen.dump_pal(path("absent.jcc").c_str(), 100, True));  // offsets need the file
    EXPECT_EQ(messages.messages(), (std::vector<std::string>{"Cannot open colour palette file " + missing,
                                                             "Cannot open colour palette file " + path("absent.jcc")}));

    // A full device takes the header into its buffer and fails on the flush: reported.
    KINETA_FULL_DEVICE_OR_SKIP(full);
    // Here the file opens and only the writing fails, so the message must say write, not open.
    messages.clear();
    EXPECT_FALSE(ascreen.dump_pal(full.c_str(), 0, False));
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Cannot write colour palette file " + full.path()});
}

TEST_F(PaletteTest, AFailedSaveLeavesTheOldFileAndIsReported)
{
    const std::string target = path("keep.jcc");
    const std::string old = "2\r\n1 2 3\r\n";
    writeFile(target, old);
    for (Boolean binary : {False, True}) {
        // The file size limit makes the write fail part way, as a full disk would.
        const int status = runWithFileSizeLimit(400, [&] {
            RecordingMessageSink inChild;
            const Boolean ok = ascreen.dump_pal(target.c_str(), 0, binary);
            const bool told = inChild.messages() ==
                              std::vector<std::string>{"Cannot write colour palette file " + target};
            // The outcome is handed back as a status, 0 for a refused save with exactly the right
            // message, and is checked outside the limited run.
            return ok == False && told ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << "binary " << binary;
        const Bytes now = readFile(target);
        EXPECT_EQ(std::string(now.begin(), now.end()), old);
        // The target is the one entry allowed in the directory; a second would be a leftover of
        // the failed save.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";
    }
}

// Files cut at every byte and random bytes: never a crash; a failure is always reported.
TEST_F(PaletteTest, CutAndRandomFilesAreSafe)
{
    // All values are in range (at most 63 for colours, 3 for CGA), so any failure comes from where
    // the text is cut.
    std::string text = "3;R    G    B   CGA\r\n";
    for (int i = 0; i < 24; ++i)
        text += std::to_string(i) + "  " + std::to_string(63 - i) + "  " + std::to_string(i * 2) + "   " +
                std::to_string(i % 4) + "   ; " + std::to_string(i) + "\r\n";
    ascreen.dump_pal(path("full.jcc").c_str(), 0, True);
    const Bytes binary = readFile(path("full.jcc"));

    // The rule for every input: the load fails exactly when it leaves a message. A silent failure
    // and a success with a complaint both break it.
    auto check = [&](const void* data, size_t n) {
        writeFile(path("cut.jcc"), data, n);
        messages.clear();
        const Boolean ok = ascreen.load_pal(path("cut.jcc").c_str(), 0);
        EXPECT_EQ(ok == False, !messages.entries.empty()) << "length " << n;
    };
    // Starts at the empty file and ends with the complete one.
    for (size_t n = 0; n <= text.size(); ++n)
        check(text.data(), n);
    for (size_t n = 0; n <= binary.size(); ++n)
        check(binary.data(), n);

    TestRandom r(99);
    for (int k = 0; k < 300; ++k) {
        // Lengths run from 0 to 599, so the junk may be empty and is always shorter than a full
        // binary palette.
        Bytes junk(r.next() % 600);
        for (auto& b : junk)
            b = uint8_t(r.next());
        // Every third file begins with a valid format digit. As k goes 0, 3, 6, 9, k % 4 goes 0,
        // 3, 2, 1, so all four codes get their turn.
        if (k % 3 == 0 && !junk.empty())
            junk[0] = uint8_t('1' + k % 4);  // get past the format line now and then
        check(junk.data(), junk.size());
    }
}
