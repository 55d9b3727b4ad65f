// Recording movies from the screen: one frame per paint of the world, the palette fixed at
// the start, frames masked to the planes that decide a colour, and the failure messages.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "display/painter.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "moviecheck.h"
#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "tests/devicefile.h"
#include "world/globals.h"
#include "world/map.h"
#include "rules/rule.h"
#include "world/turn.h"
#include "world/worldops.h"

using namespace moviecheck;

namespace {

// A world as states, top row first.
using World = std::vector<uint8_t>;

// The whole plane is cleared first, so nothing from an earlier world stays in the bytes outside
// the 320 x 200 cells. States are stored through byteOf and cellOffset, never copied straight
// across.
void show(const World& w)
{
    std::fill(amap.oldv(), amap.oldv() + PLANE_SIZE, uint8_t(0));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            amap.oldv()[cellOffset(x, y)] = byteOf(w[size_t(y) * W + x]);
}

// While a movie is recording, each dispca call adds one frame, so a test counts its frames by its
// calls to this. The painter's own picture is thrown away.
void paint()
{
    MemoryPainter p(W, H);
    ascreen.dispca(&p, W, H);
}

// The movie's colour table as it is at the start of recording.
ColourTable startColours()
{
    // Reads the palette in force at the moment of the call, so a test that changes vgapal has to
    // call this first. The palette holds red, green, blue; the movie's table wants blue, green,
    // red, 0.
    ColourTable t(1024, 0);
    for (int s = 0; s < 256; ++s) {
        t[4 * s + 0] = colour8(vgapal[s][2]);
        t[4 * s + 1] = colour8(vgapal[s][1]);
        t[4 * s + 2] = colour8(vgapal[s][0]);
    }
    return t;
}

// The same world as a movie frame (bottom row first), every state ANDed with mask.
Frame asFrame(const World& w, uint8_t mask = 0xFF)
{
    Frame f(w.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            f[size_t(H - 1 - y) * W + x] = w[size_t(y) * W + x] & mask;
    return f;
}

// A Life soup with a few 4 x 4 patches of state 7: every block exactly codable.
std::vector<World> lifeWorlds(int n, unsigned seed)
{
    // The patches go onto a copy, so they never count as neighbours in the next Life step. They
    // fill x 200 to 239 and y 100 to 119, which lines up with the 4 x 4 grid, so no block mixes
    // state 7 with soup. A fixed seed gives the same worlds on every run.
    std::mt19937 rng(seed);
    World w = lifeSoup(rng);
    std::vector<World> v;
    while (int(v.size()) < n) {
        World shown = w;
        for (int y = 100; y < 120; ++y)
            for (int x = 200; x < 240; ++x)
                shown[size_t(y) * W + x] = 7;
        v.push_back(shown);
        w = lifeStep(w);
    }
    return v;
}

// Two states per 2 x 2 quadrant, drawn from all 256, so that masked frames stay exact.
World mixedWorld(std::mt19937& rng)
{
    // ANDing with a mask can merge the two states of a quadrant but never split one, so a masked
    // quadrant still has at most two.
    World w(size_t(W) * H);
    for (int qy = 0; qy < H; qy += 2)
        for (int qx = 0; qx < W; qx += 2) {
            const uint8_t a = uint8_t(rng()), b = uint8_t(rng());
            for (int y = qy; y < qy + 2; ++y)
                for (int x = qx; x < qx + 2; ++x)
                    w[size_t(y) * W + x] = rng() & 1 ? a : b;
        }
    return w;
}

// Gives every test its own folder and the same starting point on the shared ascreen and amap:
// default palette, default world mode, histogram off. Messages are caught from the moment the sink
// member is constructed.
class MovieRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchDir();
        previousHooks = setShellHooks(&hooks);
        resetPalette();
        ascreen.createPalette();
        resetWorldMode();
        amap.sethisto(False);
    }
    void TearDown() override
    {
        // Ends a recording that a failed assertion left running, before the palette is reset under
        // it.
        ascreen.makemovie(nullptr);
        resetPalette();
        ascreen.createPalette();
        // The hooks are a member and die with the fixture, so the program must stop pointing at
        // them here.
        setShellHooks(previousHooks);
    }

    std::string dir;
    CountingShellHooks hooks;
    ShellHooks* previousHooks = nullptr;
    RecordingMessageSink messages;
};

}  // namespace

// Records ten worlds while the window's palette and view change halfway, then checks the file
// three ways: ffprobe's summary, the header fields in the raw bytes, and each decoded pixel
// against the colours at the start.
TEST_F(MovieRecording, EveryPaintAddsTheWorldThroughThePaletteOfTheStart)
{
    const std::vector<World> worlds = lifeWorlds(10, 11);
    const std::string file = dir + "/life.avi";
    show(worlds[0]);
    // Taken before the loop, which overwrites vgapal at the sixth world.
    const ColourTable colours = startColours();
    ASSERT_EQ(ascreen.makemovie(file.c_str()), True);
    EXPECT_EQ(ascreen.shooting(), True);
    EXPECT_EQ(ascreen.movsmask, 0xFF);  // the default palette: every plane shows
    std::vector<Frame> frames;
    for (size_t i = 0; i < worlds.size(); ++i) {
        if (i == 5) {
            // A new palette changes the window, not the movie.
            for (auto& c : vgapal)
                c = {63, 32, 1};
            ascreen.createPalette();
        }
        if (i == 6)
            amap.sethisto(True);  // the histogram on screen; the movie still shows the world
        show(worlds[i]);
        paint();
        frames.push_back(asFrame(worlds[i]));
    }
    amap.sethisto(False);
    EXPECT_EQ(ascreen.makemovie(nullptr), True);
    EXPECT_EQ(ascreen.shooting(), False);
    EXPECT_TRUE(messages.messages().empty());

    auto p = probe(file);
    EXPECT_EQ(p["codec_name"], "msvideo1");
    EXPECT_EQ(p["pix_fmt"], "pal8");
    EXPECT_EQ(p["width"], "320");
    EXPECT_EQ(p["height"], "200");
    EXPECT_EQ(p["r_frame_rate"], "15/1");
    EXPECT_EQ(p["nb_read_frames"], "10");
    // The settings asked of the codec, as the file carries them: a key frame every seventh
    // frame from the first, quality 6,500, 15 frames per second.
    EXPECT_EQ(packetKeys(file), "K______K__");
    const std::vector<uint8_t> d = readFile(file);
    const std::vector<Chunk> cs = chunks(d);
    auto chunk = [&](const std::string& path) {
        for (const Chunk& c : cs)
            if (c.path == path)
                return c;
        ADD_FAILURE() << "no " << path;
        return Chunk{0, 0, 0};
    };
    const Chunk avih = chunk("RIFF AVI /LIST hdrl/avih");
    const Chunk strh = chunk("RIFF AVI /LIST hdrl/LIST strl/strh");
    // The reads below index straight into the file's bytes, so the sizes are asserted first. The
    // furthest read ends 44 bytes into strh.
    ASSERT_GE(avih.size, 40u);
    ASSERT_GE(strh.size, 56u);
    // 1,000,000 / 15 = 66,666.67, rounded to the nearest whole number.
    EXPECT_EQ(le32(&d[avih.offset]), 66667u);  // microseconds per frame
    // The stream type and the codec's code stand next to each other at the start of strh.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[strh.offset]), 8), "vidsMSVC");
    EXPECT_EQ(le32(&d[strh.offset + 20]), 1u);      // scale
    EXPECT_EQ(le32(&d[strh.offset + 24]), 15u);     // rate
    EXPECT_EQ(le32(&d[strh.offset + 32]), 10u);     // length in frames
    EXPECT_EQ(le32(&d[strh.offset + 36]), 64000u);  // suggested buffer size
    EXPECT_EQ(le32(&d[strh.offset + 40]), 6500u);   // quality
    std::string errors;
    const std::vector<uint8_t> rgb = decode(file, &errors);
    EXPECT_EQ(errors, "");
    // Ten frames of 192,000 bytes. This must hold before std::equal, which does not check the end
    // of rgb.
    ASSERT_EQ(rgb.size(), frames.size() * size_t(W) * H * 3);
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t> want = expectedRgb(frames[i], colours);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), rgb.begin() + i * want.size())) << "frame " << i;
    }
}

// A plane belongs in the mask if switching its bit changes the colour of at least one state. Each
// case sets such a palette, records three random worlds and checks that the stored indices are
// masked while the visible colours are unchanged.
TEST_F(MovieRecording, FramesKeepOnlyThePlanesThatDecideAColour)
{
    struct Case {
        const char* name;
        void (*palette)();
        uint8_t mask;
    } cases[] = {
        {"default palette", [] {}, 0xFF},
        {"only plane 0 shows",
         [] {
             // Odd states are white and even ones black, so only bit 0 changes a colour.
             for (int s = 0; s < 256; ++s)
                 vgapal[s] = s & 1 ? std::array<uint8_t, 3>{63, 63, 63} : std::array<uint8_t, 3>{0, 0, 0};
         },
         0x01},
        // Plane 1 shows only where plane 0 is set: states 3, 7, 11, ... are white.
        {"plane 1 shows under plane 0",
         [] {
             // States 1 and 3 differ in colour through bit 1, and states 2 and 3 through bit 0, so
             // both planes count: 0x01 | 0x02 = 0x03.
             for (int s = 0; s < 256; ++s)
                 vgapal[s] = (s & 3) == 3 ? std::array<uint8_t, 3>{63, 63, 63} : std::array<uint8_t, 3>{0, 0, 0};
         },
         0x03},
        {"planes 4 and 6",
         [] {
             // Red follows bit 0x10, green follows bit 0x40 and blue is constant, which gives
             // 0x50.
             for (int s = 0; s < 256; ++s)
                 vgapal[s] = {uint8_t(s & 0x10 ? 40 : 0), uint8_t(s & 0x40 ? 20 : 0), 5};
         },
         0x50},
    };
    std::mt19937 rng(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPalette();
        c.palette();
        const ColourTable colours = startColours();
        const std::vector<World> worlds = {mixedWorld(rng), mixedWorld(rng), mixedWorld(rng)};
        // Every case uses the same file name, so each movie has to be finished and decoded before
        // the next case begins.
        const std::string file = dir + "/mask.avi";
        show(worlds[0]);
        ASSERT_EQ(ascreen.makemovie(file.c_str()), True);
        EXPECT_EQ(ascreen.movsmask, c.mask);
        for (const World& w : worlds) {
            show(w);
            paint();
        }
        ascreen.makemovie(nullptr);

        std::string errors;
        const std::vector<Frame> indices = decodeIndices(file, &errors);
        EXPECT_EQ(errors, "");
        ASSERT_EQ(indices.size(), worlds.size());
        const std::vector<uint8_t> rgb = decode(file, &errors);
        for (size_t i = 0; i < worlds.size(); ++i) {
            // Decoded top row first, as the world is held.
            World masked(worlds[i]);
            // With mask 0x50, for example, state 0xB7 is stored as 0x10.
            for (auto& s : masked)
                s &= c.mask;
            EXPECT_EQ(indices[i], masked) << "frame " << i;
            // Masking never changes what is seen.
            const std::vector<uint8_t> want = expectedRgb(asFrame(worlds[i]), colours);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), rgb.begin() + i * want.size())) << "frame " << i;
        }
    }
}

// The second makemovie comes without a stop in between, so the first file must be completed by it.
// Three paints go to the first movie and two to the second.
TEST_F(MovieRecording, StartingAgainFinishesTheOldMovieAndCountsFromZero)
{
    const std::vector<World> worlds = lifeWorlds(5, 13);
    const std::string first = dir + "/first.avi", second = dir + "/second.avi";
    show(worlds[0]);
    ASSERT_EQ(ascreen.makemovie(first.c_str()), True);
    for (int i = 0; i < 3; ++i) {
        show(worlds[size_t(i)]);
        paint();
    }
    ASSERT_EQ(ascreen.makemovie(second.c_str()), True);
    EXPECT_EQ(ascreen.frameTime, 0u);
    for (int i = 3; i < 5; ++i) {
        show(worlds[size_t(i)]);
        paint();
    }
    ascreen.makemovie(nullptr);
    EXPECT_EQ(packetKeys(first), "K__");
    // The new movie opens with a key frame of its own instead of carrying on the old count.
    EXPECT_EQ(packetKeys(second), "K_");
    std::string errors;
    // Worlds 3 and 4 are the only ones painted after the restart. The colours can be read this
    // late because the palette does not change in this test.
    EXPECT_EQ(decode(second, &errors), [&] {
        std::vector<uint8_t> both = expectedRgb(asFrame(worlds[3]), startColours());
        std::vector<uint8_t> next = expectedRgb(asFrame(worlds[4]), startColours());
        both.insert(both.end(), next.begin(), next.end());
        return both;
    }());
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(messages.messages().empty());
}

// The end of a batch run or a Python session: the movie is finished (its frames decode), the
// population log closed, and the rule back to the identity, under which a step keeps the world.
TEST_F(MovieRecording, ClosingTheWorldFinishesTheMovieAndTheLogAndRestoresTheIdentityRule)
{
    const std::vector<World> worlds = lifeWorlds(2, 17);
    const std::string file = dir + "/closed.avi", log = dir + "/closed.jch";
    show(worlds[0]);
    ASSERT_EQ(ascreen.makemovie(file.c_str()), True);
    paint();
    show(worlds[1]);
    paint();
    // Opens a population log so that closeWorld has one to close.
    ASSERT_TRUE(amap.pophist(log.c_str()));
    // A table of zeros would kill the whole soup in one step. If closeWorld left this rule in
    // place, the turn() below would change the world and the comparison would fail.
    for (size_t i = 0; i < rule::TABLE_SIZE; ++i)
        arule.ltab()[i] = 0;  // everything dies
    tableChanged();

    closeWorld();
    EXPECT_FALSE(ascreen.shooting());
    EXPECT_EQ(amap.pophfile(), False);
    EXPECT_EQ(packetKeys(file), "K_");
    std::string errors;
    std::vector<uint8_t> want = expectedRgb(asFrame(worlds[0]), startColours());
    const std::vector<uint8_t> second = expectedRgb(asFrame(worlds[1]), startColours());
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(decode(file, &errors), want);
    EXPECT_EQ(errors, "");
    auto cells = [] {
        std::vector<uint8_t> c;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                c.push_back(amap.oldv()[cellOffset(x, y)]);
        return c;
    };
    // Compared only over the visible cells, with the soup of worlds[1] still in them.
    const std::vector<uint8_t> before = cells();
    turn();
    EXPECT_TRUE(cells() == before);
    EXPECT_TRUE(messages.messages().empty());
}

// Each failure must leave the screen not recording and produce exactly one message, even when the
// world is painted afterwards.
TEST_F(MovieRecording, AMovieThatCannotBeSetUpIsNotRecorded)
{
    struct Case {
        std::string file;
        const char* message;
    };
    std::vector<Case> cases = {{dir + "/no/such/folder/x.avi", "Unable to open movie file."}};
    FullDevice full;  // takes no bytes: the headers cannot be written
    if (full.ok())
        cases.push_back({full.path(), "Can't write movie file; error in Video for Windows."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The sink lives as long as the test, so it is emptied to let each case count its own
        // messages.
        messages.clear();
        EXPECT_EQ(ascreen.makemovie(c.file.c_str()), False);
        EXPECT_EQ(ascreen.shooting(), False);
        EXPECT_EQ(ascreen.usingAVI, False);
        paint();  // no frame, no further message
        EXPECT_EQ(messages.messages(), std::vector<std::string>{c.message});
    }
    // The skip stands after the loop so that the missing folder is checked even where the device
    // is unavailable.
    if (!full.ok())
        GTEST_SKIP() << "no device node can be made (needs root)";
}

// An unlimited recording shows where each frame ends in the file. The same worlds are then
// recorded in a child process under a file size limit placed to fail at a chosen frame, and the
// parent checks the child's report and decodes what was kept.
TEST_F(MovieRecording, AFullDiskEndsTheRecordingAndKeepsTheFramesBefore)
{
    const std::vector<World> worlds = lifeWorlds(12, 14);
    // The frame sizes of the same recording without a limit: the bytes are the same up to it.
    const std::string reference = dir + "/reference.avi";
    show(worlds[0]);
    ASSERT_EQ(ascreen.makemovie(reference.c_str()), True);
    for (const World& w : worlds) {
        show(w);
        paint();
    }
    ascreen.makemovie(nullptr);
    std::vector<uint64_t> ends;
    // The entry ends[i] is the file position just past the data of frame i. The 00dc chunks hold
    // the compressed pictures of the first stream.
    for (const Chunk& c : chunks(readFile(reference)))
        if (c.path.ends_with("/00dc"))
            ends.push_back(c.offset + c.size);
    ASSERT_EQ(ends.size(), worlds.size());

    struct Case {
        const char* name;
        // In bytes of file size. 6,000 leaves room for the headers but not for the first frame.
        // The other limit lies midway between the ends of frames 7 and 8: if those were 90,000 and
        // 96,000, it would be 93,000, so eight frames fit and the ninth does not.
        uint64_t limit;
        int frames;  // written before the failure
    } cases[] = {
        {"the first frame fails", 6000, 0},
        {"the ninth frame fails", (ends[7] + ends[8]) / 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/limited-" + std::to_string(c.frames) + ".avi";
        // Plain fixed-size data, because it crosses the pipe as raw bytes; a pointer or
        // std::string from the child would mean nothing in the parent.
        struct Report {
            int started;
            int stoppedAt;
            int count;
            char first[64];
        } report{};
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Empties the stdio buffers before the fork, or the child would hold a copy of pending
        // output and could print it again.
        std::fflush(nullptr);
        // The size limit and the ignored signal apply to the child alone, so the parent and the
        // tests after it can write freely.
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            rlimit rl{rlim_t(c.limit), rlim_t(c.limit)};
            setrlimit(RLIMIT_FSIZE, &rl);
            // By default SIGXFSZ kills the process. When it is ignored, the write past the limit
            // fails with an error that the program can report.
            signal(SIGXFSZ, SIG_IGN);
            RecordingMessageSink sink;
            Report r{};
            show(worlds[0]);
            r.started = ascreen.makemovie(file.c_str());
            r.stoppedAt = -1;
            // Stops after the first paint that ended the recording. Since i counts from 0, it
            // equals the number of frames written before: stopping at 8 means frames 0 to 7 are in
            // the file.
            for (int i = 0; i < int(worlds.size()) && r.stoppedAt < 0; ++i) {
                show(worlds[size_t(i)]);
                paint();
                if (!ascreen.shooting())
                    r.stoppedAt = i;
            }
            r.count = int(sink.messages().size());
            // The report starts zeroed and one byte is held back, so the text stays terminated
            // even when it is cut.
            if (r.count)
                std::strncpy(r.first, sink.messages()[0].c_str(), sizeof r.first - 1);
            (void)!write(fds[1], &r, sizeof r);
            // Leaves without running the test framework's shutdown or static destructors a second
            // time in the child.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies early makes read return short and
        // the assertion fail, instead of blocking forever.
        close(fds[1]);
        ASSERT_EQ(read(fds[0], &report, sizeof report), ssize_t(sizeof report));
        close(fds[0]);
        waitpid(pid, nullptr, 0);

        EXPECT_EQ(report.started, True);
        EXPECT_EQ(report.stoppedAt, c.frames);
        EXPECT_EQ(report.count, 1);
        EXPECT_STREQ(report.first, "Error writing AVI movie file.");
        std::string errors;
        const std::vector<uint8_t> rgb = decode(file, &errors);
        EXPECT_EQ(errors, "");
        // Exactly the frames before the failure: 0 bytes in the first case, 8 x 192,000 =
        // 1,536,000 in the second.
        ASSERT_EQ(rgb.size(), size_t(c.frames) * W * H * 3);
        for (int i = 0; i < c.frames; ++i) {
            const std::vector<uint8_t> want = expectedRgb(asFrame(worlds[size_t(i)]), startColours());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), rgb.begin() + i * want.size())) << "frame " << i;
        }
    }
}

// Uses a local screen over the shared map and never calls makemovie(nullptr), so only the
// destructor at the end of the block can complete the file.
TEST_F(MovieRecording, DestroyingTheScreenFinishesTheMovie)
{
    const std::vector<World> worlds = lifeWorlds(3, 15);
    const std::string file = dir + "/closing.avi";
    {
        screen s(&amap);
        show(worlds[0]);
        ASSERT_EQ(s.makemovie(file.c_str()), True);
        for (const World& w : worlds) {
            show(w);
            // paint() would go to ascreen, which is not recording here.
            MemoryPainter p(W, H);
            s.dispca(&p, W, H);
        }
    }
    const std::vector<Chunk> cs = chunks(readFile(file));
    ASSERT_FALSE(cs.empty());
    // The idx1 index follows the frames, so finding it last shows that the closing steps ran.
    EXPECT_EQ(cs.back().path, "RIFF AVI /idx1");  // finished, not merely cut off
    EXPECT_EQ(probe(file)["nb_read_frames"], "3");
}
