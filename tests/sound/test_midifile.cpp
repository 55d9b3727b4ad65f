// Reading standard MIDI files into the track table: what is accepted, what is kept, and
// that no file, however broken, makes the reader or the player step outside the bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "sound/midifile.h"
#include "soundfixture.h"

namespace {

// The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1, so data
// copied from a block too early or too late does not compare equal.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + i / 251);
    return b;
}

// Checks both marks of an empty table, the count and the pointers. The ASSERT leaves only this
// helper at the first entry still set; the calling test goes on.
void expectNothingKept()
{
    EXPECT_EQ(mh.ntrks, 0);
    for (int i = 0; i < MAXTRACKS; ++i)
        ASSERT_EQ(tracktab[i], nullptr) << "entry " << i;
}

// Track i plays note i for i ticks, so no two tracks are alike and a swapped or repeated one
// shows. The note has to stay a data byte, which limits n to 128.
std::vector<Bytes> tracksOf(int n)
{
    std::vector<Bytes> t;
    for (int i = 0; i < n; ++i)
        t.push_back(cat({ev(0, {0x90, uint8_t(i), 0x40}), ev(uint32_t(i), {0x80, uint8_t(i), 0x00}), EOT}));
    return t;
}

// The trailing members have defaults, so an accepted case can stop after its kept tracks. A reason
// is only the beginning of the expected text, which may go on after it.
struct LoadCase {
    const char* name;
    Bytes file;
    int result;
    std::vector<Bytes> kept;  // the tracks' bytes as loaded, when accepted
    const char* reason = "";  // when refused: what the reason given says
    int16_t format = 1;       // the header's format field, kept as read
};

// The name and the length take bytes 0 to 7, so the big-endian format field is bytes 8 and 9. The
// file is taken by value, which leaves the caller's bytes as they were.
Bytes formatZero(Bytes file)
{
    file[9] = 0;  // the low byte of the format field
    return file;
}

Bytes formatTwo(Bytes file)
{
    file[9] = 2;
    return file;
}

TEST(LoadTracks, AcceptsSoundtracksOfFourToFiftyTracksAndRefusesTheRest)
{
    // 40,000 is above 32,767, so the length would turn negative in a signed 16-bit number.
    Bytes big = pattern(40000);
    Bytes bounded = pattern(10);
    Bytes six = smf(tracksOf(6));
    // The header declares 5 tracks, enough for a soundtrack, so the refusal has to come from the
    // chunk's name and not from the count.
    Bytes badSecond = cat({smf({tracksOf(1)[0]}, 5), chunk("MTrx", tracksOf(2)[1])});
    // The two extra header bytes are really there and four good tracks follow, so the header's
    // length is the one thing to object to.
    Bytes longHeader = cat({Bytes{'M', 'T', 'h', 'd'},
                            be32(8),
                            {0, 1, 0, 4, 0, 0x60, 0, 0},
                            chunk("MTrk", EOT),
                            chunk("MTrk", EOT),
                            chunk("MTrk", EOT),
                            chunk("MTrk", EOT)});
    // The numbers in the reasons follow from the bytes. For the middle track of 100,000 bytes, the
    // file still holds its 4 bytes of data and the next chunk of 8 + 4, which makes 16. A count of
    // 0xFFFF reads as -1 in the signed 16-bit field.
    const LoadCase cases[] = {
        {"six tracks", six, 1, tracksOf(6)},
        {"four tracks", smf(tracksOf(4)), 1, tracksOf(4)},
        {"fifty tracks", smf(tracksOf(50)), 1, tracksOf(50)},
        {"a track of 40,000 bytes", smf({EOT, big, EOT, EOT}), 1, {EOT, big, EOT, EOT}},
        {"an empty track", smf({EOT, {}, EOT, EOT}), 1, {EOT, {}, EOT, EOT}},
        {"the last track longer than the file",
         cat({smf({EOT, EOT, EOT}, 4), chunk("MTrk", bounded, 1000000)}),
         1,
         {EOT, EOT, EOT, bounded}},
        {"a track length with the top bit set",
         cat({smf({EOT, EOT, EOT}, 4), chunk("MTrk", bounded, 0xFFFFFFF0u)}),
         1,
         {EOT, EOT, EOT, bounded}},
        {"not a MIDI file",
         cat({Bytes{'M', 'T', 'h', 'x'}, Bytes(six.begin() + 4, six.end())}),
         0,
         {},
         "not a MIDI file (it does not begin with MThd)"},
        {"the second chunk is not a track", badSecond, 0, {}, "chunk 1 after the header is not a track (MTrk)"},
        {"a header longer than six bytes", longHeader, 0, {}, "a header of 8 bytes, where a MIDI file's header has 6"},
        // The format field is not used: a header saying format 0 over a soundtrack's
        // tracks loads; a real format-0 file of one track is refused for its tracks.
        {"a format-0 file",
         formatZero(smf(tracksOf(1))),
         0,
         {},
         "a format-0 file of 1 track: a soundtrack needs at least 4 (track 0 the tempo map"},
        {"a format-0 file of three tracks",
         formatZero(smf(tracksOf(3))),
         0,
         {},
         "a format-0 file of 3 tracks: a soundtrack needs at least 4"},
        {"a format-0 header over four tracks", formatZero(smf(tracksOf(4))), 1, tracksOf(4), "", 0},
        {"a format-0 header over fifty tracks", formatZero(smf(tracksOf(50))), 1, tracksOf(50), "", 0},
        {"a format-0 header over fifty-one tracks",
         formatZero(smf(tracksOf(51))),
         0,
         {},
         "51 tracks: a soundtrack holds at most 50"},
        {"a format-2 header over four tracks", formatTwo(smf(tracksOf(4))), 1, tracksOf(4), "", 2},
        {"three tracks", smf(tracksOf(3)), 0, {}, "3 tracks: a soundtrack needs at least 4 (track 0 the tempo map"},
        {"fifty-one tracks", smf(tracksOf(51)), 0, {}, "51 tracks: a soundtrack holds at most 50"},
        {"no tracks", smf({}), 0, {}, "0 tracks: a soundtrack needs at least 4"},
        {"a negative track count", smf(tracksOf(4), 0xFFFF), 0, {}, "-1 tracks"},
        {"more tracks declared than there are",
         smf(tracksOf(4), 5),
         0,
         {},
         "the file ends before track 4 of the 5 it declares"},
        {"a middle track longer than the file",
         cat({smf({EOT}, 4), chunk("MTrk", EOT, 100000), chunk("MTrk", EOT)}),
         0,
         {},
         "track 1 is cut short: the file holds 16 of its 100000 bytes"},
        // Chunk lengths one off: the reader takes the length as given, so the next chunk's
        // name is read one byte late or early, and only the last track may run short.
        {"a middle track one byte longer than its data",
         cat({smf({EOT}, 4), chunk("MTrk", bounded, 11), chunk("MTrk", EOT), chunk("MTrk", EOT)}),
         0,
         {},
         "chunk 2 after the header is not a track (MTrk)"},
        {"a middle track one byte shorter than its data",
         cat({smf({EOT}, 4), chunk("MTrk", bounded, 9), chunk("MTrk", EOT), chunk("MTrk", EOT)}),
         0,
         {},
         "chunk 2 after the header is not a track (MTrk)"},
        {"the last track one byte longer than the file",
         cat({smf({EOT, EOT, EOT}, 4), chunk("MTrk", bounded, 11)}),
         1,
         {EOT, EOT, EOT, bounded}},
        {"the last track one byte shorter than its data",
         cat({smf({EOT, EOT, EOT}, 4), chunk("MTrk", bounded, 9)}),
         1,
         {EOT, EOT, EOT, Bytes(bounded.begin(), bounded.end() - 1)}},
        {"a header of seven bytes",
         cat({Bytes{'M', 'T', 'h', 'd'},
              be32(7),
              {0, 1, 0, 4, 0, 0x60, 0},
              chunk("MTrk", EOT),
              chunk("MTrk", EOT),
              chunk("MTrk", EOT),
              chunk("MTrk", EOT)}),
         0,
         {},
         "a header of 7 bytes, where a MIDI file's header has 6"},
        {"only the header", Bytes(six.begin(), six.begin() + 14), 0, {}, "the file ends before track 0 of the 6"},
        {"an empty file", {}, 0, {}, "not a MIDI file"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker text shows whether the buffer was written to: an accepted file must leave it
        // alone, a refused one must replace it with the reason.
        char why[256] = "unchanged";
        ASSERT_EQ(loadBytes(c.file, why, sizeof why), c.result);
        if (c.result == 0) {
            expectNothingKept();
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(std::string(why).rfind(c.reason, 0), 0u) << why;
            continue;
        }
        EXPECT_STREQ(why, "unchanged");
        ASSERT_EQ(mh.ntrks, int16_t(c.kept.size()));
        EXPECT_EQ(std::memcmp(mh.chunktype, "MThd", 4), 0);
        EXPECT_EQ(mh.length, 6);
        EXPECT_EQ(mh.format, c.format);
        EXPECT_EQ(mh.division, 0x60);
        for (size_t i = 0; i < c.kept.size(); ++i) {
            // An empty track needs a pointer as well, because null is what marks an unused entry.
            ASSERT_NE(tracktab[i], nullptr);
            ASSERT_EQ(tracklen[i], c.kept[i].size()) << "track " << i;
            EXPECT_TRUE(std::equal(c.kept[i].begin(), c.kept[i].end(), tracktab[i])) << "track " << i;
        }
        // Entries past the last track must be null, or a pointer from an earlier case could pass
        // for a track.
        for (size_t i = c.kept.size(); i < MAXTRACKS; ++i)
            EXPECT_EQ(tracktab[i], nullptr);
        // The table is global, so it is emptied before the next case.
        unloadTracks();
        expectNothingKept();
    }
}

// The seven bytes are used up as 4 + 2 + 1. The first two values have their top bit set and must
// come out negative: 0xFFFE is -2.
TEST(LoadTracks, ReadsBigEndianNumbers)
{
    Bytes b = {0x80, 0x00, 0x9C, 0x40, 0xFF, 0xFE, 0x12};
    std::FILE* fp = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), fp);
    std::rewind(fp);
    EXPECT_EQ(readlong(fp), int32_t(0x80009C40u));
    EXPECT_EQ(readshort(fp), int16_t(-2));
    EXPECT_EQ(readshort(fp), int16_t(0x1200));  // the missing byte reads as 0
    std::fclose(fp);
}

// The fixtures were written by mido (data/make_soundtracks.py), which also wrote down
// every channel message it reads back from them with its tick.
std::vector<Timeline> expectedFrom(const std::string& path)
{
    // A line beginning with "track" starts a new list; other lines hold a decimal tick and then
    // the message's bytes in hex. The first line has to be a track line, since back() needs a list
    // to add to. A file that can't be opened gives no tracks, which the caller's size check
    // catches.
    std::vector<Timeline> tracks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("track", 0) == 0) {
            tracks.emplace_back();
            continue;
        }
        std::istringstream s(line);
        uint64_t tick;
        s >> tick;
        uint32_t m = 0;
        unsigned b;
        // The first byte goes lowest, as in a short message: 90 3c 40 becomes 0x403C90. Hex is
        // switched on only here, after the tick has been read as decimal.
        for (int k = 0; s >> std::hex >> b; ++k)
            m |= uint32_t(b) << (8 * k);
        tracks.back().push_back({tick, m});
    }
    return tracks;
}

TEST(LoadTracks, PlaysFilesWrittenByAnotherProgramAsThatProgramReadsThem)
{
    std::vector<Timeline> expected = expectedFrom(fixture("suite.expected"));
    ASSERT_EQ(expected.size(), 6u);
    ASSERT_EQ(loadBytes(readFile(fixture("suite.mid"))), 1);
    ASSERT_EQ(mh.ntrks, 6);
    EXPECT_EQ(mh.format, 1);
    EXPECT_EQ(mh.division, 96);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        Timeline played = playLoadedTrack(i);
        for (auto& p : played) {
            // A tick lasts 4 ms on the virtual clock, so a stamp that is no multiple of 4 is a
            // timing error, which the division below would round away.
            EXPECT_EQ(p.first % 4, 0u);
            p.first /= 4;  // ms back to ticks
        }
        EXPECT_EQ(played, expected[size_t(i)]);
    }
    // The six tracks are dropped first, so an empty table after the refused load is not confused
    // with what the earlier load had left.
    unloadTracks();
    EXPECT_EQ(loadBytes(readFile(fixture("short.mid"))), 0);
    expectNothingKept();
}

TEST(LoadTracks, FixturesAreWhatTheirScriptWrites)
{
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    // The script writes into the build tree, so the stored fixtures stay as they are and can be
    // compared byte for byte.
    std::string out = std::string(KINETA_BINARY_DIR) + "/tests/sound/regenerated";
    std::string cmd = "/usr/bin/python3 " + fixture("make_soundtracks.py") + " " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* name : {"suite.mid", "suite.expected", "short.mid", "short.expected"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(out + "/" + name), readFile(fixture(name)));
    }
}

// Loads the file and plays every track it accepted: nothing may crash, hang or read
// outside the bytes (the sanitizer build sees every stray read).
void loadAndPlay(const Bytes& file)
{
    if (loadBytes(file) == 1) {
        size_t total = 0;
        for (int i = 0; i < mh.ntrks; ++i) {
            total += tracklen[i];
            // Damaged bytes can ask for huge waits: the longest four-byte delta, 268,435,455
            // ticks, is over 1,000,000,000 ms. The limit ends such a track after 100,000,000 ms of
            // virtual time.
            playLoadedTrack(i, 100000000ull);
        }
        // Kept tracks are separate pieces of the file, so their lengths together can't exceed it;
        // a declared length kept without being cut to the data would show here.
        EXPECT_LE(total, file.size());
    } else {
        expectNothingKept();
    }
    unloadTracks();
}

// Runs from the empty file to one byte short of the whole, so the cut falls once at every place in
// the header, the chunk headers and the events.
TEST(LoadTracksBadInput, EveryTruncationOfARealFile)
{
    Bytes file = readFile(fixture("suite.mid"));
    ASSERT_FALSE(file.empty());
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        loadAndPlay(Bytes(file.begin(), file.begin() + long(n)));
    }
}

TEST(LoadTracksBadInput, EverySingleByteChangeOfARealFile)
{
    Bytes file = readFile(fixture("suite.mid"));
    for (size_t i = 0; i < file.size(); ++i) {
        // XOR with a nonzero value always changes the byte: 0x01 moves a number by one, 0x80 flips
        // the bit that tells status from data and continues a delta time, and 0xFF inverts all
        // eight bits.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " ^ " << int(flip));
            Bytes b = file;
            b[i] ^= flip;
            loadAndPlay(b);
        }
    }
}

TEST(LoadTracksBadInput, RandomTracksBehindAValidHeader)
{
    // The fixed seed makes a failing round come back in the next run. The numbers are taken
    // straight from the generator, whose sequence the C++ standard fixes.
    std::mt19937 rng(20240613);
    for (int round = 0; round < 400; ++round) {
        // Four to seven tracks keep the count within what a soundtrack may have, so the loader
        // gets past the header to the random bytes.
        std::vector<Bytes> tracks(4 + rng() % 4);
        for (Bytes& t : tracks) {
            t.resize(rng() % 300);
            for (uint8_t& b : t)
                b = uint8_t(rng());
        }
        Bytes file = smf(tracks);
        // Even four empty tracks make a file of 14 + 4 * 8 = 46 bytes, so the remainder is never
        // taken by zero, and the cut always removes at least one byte.
        if (round % 3 == 0)
            file.resize(rng() % file.size());  // cut anywhere
        loadAndPlay(file);
    }
}

}  // namespace
