// The starter library as a user meets it: every file loads through the real loaders (with
// the emulator for own-code modules and a yes to the plug-in question), shows its own
// palette, and runs; the README names every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "platform/messages.h"
#include "platform/owncodecpu.h"
#include "platform/question.h"
#include "platform/unicorn/unicorncpu.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "sound/midifile.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/turn.h"
#include "world/worldops.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesWith(const fs::path& dir, const std::string& ext)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ext)
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> visibleWorld()
{
    const uint8_t* p = amap.oldv() + VISIBLE_START;
    return std::vector<uint8_t>(p, p + VISIBLE_LEN);
}

// As a fresh program: identity rule, settings cleared, the start-up world from a fixed
// seed, the default palette.
void freshProgram()
{
    arule.load("");
    resetWorldMode();
    amap.sethisto(False);
    startupWorld(1);
    resetPalette();
    ascreen.createPalette();
}

// The emulator for own-code modules, as the program installs it.
class LibraryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousCpu = setOwnCodeCpu(&cpu);
        freshProgram();
    }
    void TearDown() override
    {
        arule.load("");  // releases any evaluator while the emulator still exists
        setOwnCodeCpu(previousCpu);
    }

    UnicornCpu cpu;
    OwnCodeCpu* previousCpu = nullptr;
};

const fs::path stage = KINETA_LIBRARY_STAGE;
const fs::path source = KINETA_SOURCE_DIR "/library";

TEST_F(LibraryFile, EveryRuleLoadsCleanlyShowsItsPaletteAndRuns)
{
    const auto rules = filesWith(stage, ".jc");
    ASSERT_GE(rules.size(), 30u);
    for (const auto& path : rules) {
        SCOPED_TRACE(path.filename().string());
        freshProgram();
        RecordingMessageSink messages;
        RecordingQuestionSink questions(true);
        arule.load(path.c_str());
        rulemodes(path.c_str());
        EXPECT_TRUE(messages.entries.empty()) << (messages.entries.empty() ? "" : messages.messages().front());

        // Every file in the library brings a palette of its own (embedded or requested).
        EXPECT_NE(vgapal, defaultPalette);
        // A user-evaluator world whose evaluator did not bind would quietly run the
        // default kernel instead.
        const int16_t world = int16_t(currentWorldType());
        if (world == 12 || world == 13) {
            EXPECT_EQ(arule.hasown(), True);
            EXPECT_EQ(owncode, True);
        }
        // Only a rule that names a native library asks, once.
        EXPECT_EQ(questions.questions.size(), arule.rocode() ? 1u : 0u);

        // Some world comes back after a few generations (spinquad's after four), so each
        // step is compared with the one before.
        int changed = 0;
        for (int g = 0; g < 20; ++g) {
            const auto before = visibleWorld();
            turn();
            changed += visibleWorld() != before;
        }
        EXPECT_TRUE(messages.entries.empty()) << (messages.entries.empty() ? "" : messages.messages().front());
        EXPECT_EQ(generation, 20);
        EXPECT_GE(changed, 10) << "the world hardly moves in 20 generations";
    }
}

TEST_F(LibraryFile, EveryPaletteLoadsAndIsItsOwn)
{
    const auto palettes = filesWith(stage, ".jcc");
    ASSERT_GE(palettes.size(), 5u);
    std::set<PaletteTable> seen;
    for (const auto& path : palettes) {
        SCOPED_TRACE(path.filename().string());
        RecordingMessageSink messages;
        resetPalette();
        EXPECT_EQ(ascreen.load_pal(path.c_str(), 0), True);
        EXPECT_TRUE(messages.entries.empty());
        EXPECT_NE(vgapal, defaultPalette);
        EXPECT_TRUE(seen.insert(vgapal).second) << "the same colours as another palette";
    }
}

TEST_F(LibraryFile, NativePluginIsRefusedWithoutConsentAndTheRestStillLoads)
{
    RecordingMessageSink messages;
    RecordingQuestionSink questions(false);
    const fs::path path = stage / "spinquad.jc";
    arule.load(path.c_str());
    rulemodes(path.c_str());
    ASSERT_EQ(questions.questions.size(), 1u);
    EXPECT_NE(questions.questions[0].text.find("spinquad"), std::string::npos);
    EXPECT_EQ(arule.hasown(), False);
    EXPECT_TRUE(messages.entries.empty());
    // Its pattern and palette came in all the same.
    EXPECT_NE(vgapal, defaultPalette);
}

// Sounding notes of one track, read as the player reads it: delta times, running status,
// meta events skipped, the end-of-track event ending it.
int soundingNotes(const uint8_t* p, uint32_t len)
{
    const uint8_t* end = p + len;
    auto vlq = [&]() {
        uint32_t v = 0;
        while (p < end) {
            const uint8_t b = *p++;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return v;
    };
    int notes = 0;
    uint8_t status = 0;
    while (p < end) {
        vlq();
        if (p < end && (*p & 0x80))
            status = *p++;
        if (status == 0xFF) {
            const uint8_t type = p < end ? *p++ : 0;
            const uint32_t n = vlq();
            if (type == 0x2F)
                return notes;
            p += std::min<size_t>(n, size_t(end - p));
            continue;
        }
        const uint8_t kind = status & 0xF0;
        const int data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (end - p < data)
            return -1;
        if (kind == 0x90 && p[1] > 0)
            ++notes;
        p += data;
    }
    return -1;  // no end of track
}

TEST(LibrarySoundtrack, LoadsAndEveryTrackButTheTempoMapPlaysNotes)
{
    std::FILE* fp = std::fopen((source / "soundtrack.mid").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(loadTracks(fp), 1);
    std::fclose(fp);
    // Track 0 the tempo map, then the body tracks, the opening and the closing.
    EXPECT_GE(mh.ntrks, MINTRACKS);
    EXPECT_EQ(soundingNotes(tracktab[0], tracklen[0]), 0);
    for (int t = 1; t < mh.ntrks; ++t)
        EXPECT_GT(soundingNotes(tracktab[t], tracklen[t]), 3) << "track " << t;
    unloadTracks();
}

// The patterns in other programs' format load with the rule they name and come alive.
TEST_F(LibraryFile, RlePatternsLoadWithTheirRulesAndRun)
{
    const auto patterns = filesWith(stage, ".rle");
    ASSERT_GE(patterns.size(), 3u);
    for (const auto& path : patterns) {
        SCOPED_TRACE(path.filename().string());
        freshProgram();
        RecordingMessageSink messages;
        std::ifstream in(path);
        std::string header;
        std::getline(in, header);
        const size_t r = header.find("rule = ");
        ASSERT_NE(r, std::string::npos) << header;
        ASSERT_TRUE(amap.load(path.c_str(), 0));
        EXPECT_TRUE(messages.entries.empty());
        EXPECT_EQ(std::string(arule.name()), header.substr(r + 7));
        const std::vector<uint8_t> start = visibleWorld();
        EXPECT_NE(std::count(start.begin(), start.end(), uint8_t(0x80)), 0);
        for (int g = 0; g < 30; ++g)
            turn();
        EXPECT_NE(visibleWorld(), start);
    }
}

// The README in the source folder is the library's index: one line per file, no line for
// a file that is not there.
TEST(LibraryIndex, NamesEveryFileExactlyOnce)
{
    std::ifstream in(source / "README.md");
    ASSERT_TRUE(in);
    std::map<std::string, int> named;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("- `", 0) != 0)
            continue;
        const size_t end = line.find('`', 3);
        ASSERT_NE(end, std::string::npos) << line;
        ++named[line.substr(3, end - 3)];
        EXPECT_GT(line.size(), end + 20) << "no note for " << line;
    }
    std::set<std::string> files;
    for (const char* ext : {".jc", ".jcc", ".jcp", ".rle", ".mid"})
        for (const auto& p : filesWith(source, ext))
            files.insert(p.filename().string());
    for (const auto& f : files)
        EXPECT_EQ(named[f], 1) << f;
    for (const auto& [name, count] : named)
        EXPECT_TRUE(files.count(name)) << "README names " << name << ", which is not in the library";
}

}  // namespace
