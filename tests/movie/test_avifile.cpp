// The movie file library and the Video 1 encoder, checked by decoding with ffmpeg.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "display/avifile.h"
#include "tests/devicefile.h"
#include "display/msvideo1.h"
#include "moviecheck.h"

using namespace moviecheck;

namespace {

// Bytes of one decoded rgb24 picture: 320 x 200 x 3 = 192,000. A decoded movie is these pictures
// end to end, so frame i starts at i * kRgbFrame.
constexpr size_t kRgbFrame = size_t(W) * H * 3;

// The first frame is a seeded soup and each later one is a Life step of the frame before, so the
// same n and seed give the same movie. The soup goes in before the count is looked at: n below 2
// still yields one frame.
std::vector<Frame> lifeFrames(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<Frame> v{lifeSoup(rng)};
    while (int(v.size()) < n)
        v.push_back(lifeStep(v.back()));
    return v;
}

// Frames drawn one after the other from one seeded generator, with nothing carried over between
// them. Neighbouring frames therefore share hardly a block, and delta frames come out about as
// large as key frames, which the segment and full-disk tests rely on to fill their limits quickly.
std::vector<Frame> quadrantFrames(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<Frame> v;
    while (int(v.size()) < n)
        v.push_back(twoPerQuadrant(rng));
    return v;
}

// A still world of coloured patches with one glider crossing it.
std::vector<Frame> quietFrames(int n)
{
    // f is the background that each frame starts from: index 0 with one patch of index 5, 60
    // columns by 50 rows.
    Frame f(size_t(W) * H, 0);
    // The patch's edges lie on even rows and columns, so no 2 x 2 quadrant mixes it with the
    // ground and the picture stays exactly codable.
    for (int y = 40; y < 90; ++y)
        for (int x = 200; x < 260; ++x)
            f[size_t(y) * W + x] = 5;
    // Column and row offsets of the five cells. Rows are stored bottom first, so subtracting the
    // second number from 150 makes it count downwards on screen: {1, 0} becomes column 21 of row
    // 150, {0, 2} column 20 of row 148.
    const int glider[5][2] = {{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    // The starting cells become part of the background, so later frames show them as well as the
    // glider's current cells.
    for (auto& g : glider)
        f[size_t(150 - g[1]) * W + 20 + g[0]] = 1;
    std::vector<Frame> v;
    // The glider lives on a board of its own. Stepping the shown picture instead would evolve the
    // patch along with it.
    Frame life(size_t(W) * H, 0);
    for (auto& g : glider)
        life[size_t(150 - g[1]) * W + 20 + g[0]] = 1;
    // Each frame is composed before the board is stepped, so frame 0 shows the glider where it was
    // placed.
    while (int(v.size()) < n) {
        Frame shown = f;
        for (size_t i = 0; i < shown.size(); ++i)
            if (life[i])
                shown[i] = 1;
        v.push_back(shown);
        life = lifeStep(life);
    }
    return v;
}

// Byte-for-byte comparison of the whole decoded movie with the given frames; it suits only frames
// that the chosen stream stores without loss. A failed ASSERT leaves this helper alone, and the
// calling test carries on after it.
void expectDecodesTo(const std::string& file, const std::vector<Frame>& frames, const ColourTable& table)
{
    std::string errors;
    std::vector<uint8_t> rgb = decode(file, &errors);
    EXPECT_EQ(errors, "");
    // Checked before the loop because the comparison below reads kRgbFrame bytes for each expected
    // frame and would run off the end of a shorter decode.
    ASSERT_EQ(rgb.size(), frames.size() * kRgbFrame);
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<uint8_t> want = expectedRgb(frames[i], table);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), rgb.begin() + i * kRgbFrame)) << "frame " << i;
    }
}

}  // namespace

// One kind of world that Video 1 can hold exactly; the name serves both as the trace text and as
// the file name.
struct ExactCase {
    const char* name;
    std::vector<Frame> frames;
};

// With a key frame every seventh frame, 17 frames hold keys at 0, 7 and 14, and 9 frames hold them
// at 0 and 7. Each case thus covers deltas that follow a key frame as well as the return to a
// later key.
TEST(MovieFile, ExactlyCodableWorldsDecodeIdentically)
{
    const ColourTable table = distinctColours();
    const ExactCase cases[] = {
        {"life", lifeFrames(17, 1)},
        {"quadrants", quadrantFrames(9, 2)},
        {"quiet", quietFrames(17)},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = scratchDir() + "/" + c.name + ".avi";
        ASSERT_EQ(writeMovie(file, c.frames, table, kAviSegmentLimit), int(c.frames.size()));
        auto p = probe(file);
        EXPECT_EQ(p["codec_name"], "msvideo1");
        EXPECT_EQ(p["pix_fmt"], "pal8");
        EXPECT_EQ(p["width"], "320");
        EXPECT_EQ(p["height"], "200");
        EXPECT_EQ(p["r_frame_rate"], "15/1");
        // nb_frames is the count the file states, nb_read_frames the count ffprobe arrives at by
        // reading the stream; both must agree with what was written.
        EXPECT_EQ(p["nb_frames"], std::to_string(c.frames.size()));
        EXPECT_EQ(p["nb_read_frames"], std::to_string(c.frames.size()));
        expectDecodesTo(file, c.frames, table);
    }
}

// Noise has too many colours per block for Video 1 to keep exactly, so an identical decode shows
// that no encoder touched the frames. Uncompressed frames do not depend on one another, hence a
// key flag on each of the three packets.
TEST(MovieFile, ThePlainStreamStoresFramesAsTheyCome)
{
    const ColourTable table = distinctColours();
    std::mt19937 rng(8);
    const std::vector<Frame> frames = {noise(rng), noise(rng), noise(rng)};
    const std::string file = scratchDir() + "/plain.avi";
    ASSERT_EQ(writeMovie(file, frames, table, kAviSegmentLimit, nullptr, false), 3);
    auto p = probe(file);
    EXPECT_EQ(p["codec_name"], "rawvideo");
    EXPECT_EQ(p["pix_fmt"], "pal8");
    EXPECT_EQ(packetKeys(file), "KKK");
    expectDecodesTo(file, frames, table);
}

TEST(MovieFile, QuietWorldCostsLittlePerDeltaFrame)
{
    const std::string file = scratchDir() + "/quiet.avi";
    ASSERT_EQ(writeMovie(file, quietFrames(7), distinctColours(), kAviSegmentLimit), 7);
    std::vector<uint8_t> d = readFile(file);
    std::vector<uint32_t> sizes;
    // The chunks come in file order, which is frame order, so sizes[i] belongs to frame i.
    for (const Chunk& c : chunks(d))
        if (c.path.ends_with("/00dc"))
            sizes.push_back(c.size);
    // Seven frames fill exactly one key interval: sizes[0] is the key frame and the other six are
    // deltas.
    ASSERT_EQ(sizes.size(), 7u);
    // A key frame codes all 4,000 blocks; a delta frame only the glider's few, plus skips.
    EXPECT_GE(sizes[0], 8000u);
    // A delta that coded the whole picture would be near the 8,000 bytes of the key frame, over 66
    // times this ceiling.
    for (size_t i = 1; i < sizes.size(); ++i)
        EXPECT_LT(sizes[i], 120u) << "frame " << i;
}

TEST(MovieFile, NoisyFramesStayWithinTheQualityBound)
{
    const ColourTable table = distinctColours();
    // Squared distance between the colours of two indices, over blue, green and red; the fourth
    // byte of a table entry is left out. The differences are taken as int because they can be
    // negative. The largest result, 3 x 255 x 255 = 195,075, fits easily.
    auto dist = [&](uint8_t a, uint8_t b) {
        int d = 0;
        for (int k = 0; k < 3; ++k) {
            int v = int(table[4 * a + k]) - int(table[4 * b + k]);
            d += v * v;
        }
        return uint32_t(d);
    };
    std::mt19937 rng(7);
    std::vector<Frame> frames{noise(rng)};
    // Each later frame redraws up to 6,000 random pixels of the one before, on average 1.5 per 4 x
    // 4 block. Some blocks stay untouched and others change slightly, so the encoder meets both
    // skippable and recoded blocks. Positions may repeat, and a new value may equal the old one.
    for (int i = 1; i < 9; ++i) {
        Frame f = frames.back();
        for (int k = 0; k < 6000; ++k)
            f[rng() % f.size()] = uint8_t(rng());
        frames.push_back(f);
    }
    const std::string file = scratchDir() + "/noise.avi";
    ASSERT_EQ(writeMovie(file, frames, table, kAviSegmentLimit), int(frames.size()));
    std::string errors;
    std::vector<uint8_t> rgb = decode(file, &errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(rgb.size(), frames.size() * kRgbFrame);

    // The movie's quality, 6,500, lets each component of the 48 in a 4 x 4 block drift by
    // (10,000 - 6,500) / 250 = 14 levels: a summed squared error of 48 x 14 x 14.
    const uint32_t threshold = 48 * 14 * 14;
    // Counts the blocks that lost something, so that the test cannot pass on exact blocks alone.
    int lossy = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        const uint8_t* got = &rgb[i * kRgbFrame];
        for (int by = 0; by < H / 4; ++by)
            for (int bx = 0; bx < W / 4; ++bx) {
                // err is what this block really lost. best8 is the smallest loss an eight-colour
                // block can reach when each 2 x 2 quadrant takes its two colours from its own four
                // pixels.
                uint32_t err = 0, best8 = 0;
                for (int qy = 0; qy < 4; qy += 2)
                    for (int qx = 0; qx < 4; qx += 2) {
                        uint8_t q[4];
                        // k walks the quadrant row by row. For bx = 1, by = 0, qx = 2, qy = 0, k =
                        // 3 gives row 1, column 4 + 2 + 1 = 7.
                        for (int k = 0; k < 4; ++k)
                            q[k] = f[size_t(by * 4 + qy + k / 2) * W + bx * 4 + qx + k % 2];
                        uint32_t best = UINT32_MAX;
                        // Tries the ten pairs of the quadrant's pixels, a pixel paired with itself
                        // standing for a single colour. Each pixel then takes the nearer of the
                        // two. A quadrant with one or two distinct indices ends with best = 0.
                        for (int a = 0; a < 4; ++a)
                            for (int b = a; b < 4; ++b) {
                                uint32_t e = 0;
                                for (int k = 0; k < 4; ++k)
                                    e += std::min(dist(q[k], q[a]), dist(q[k], q[b]));
                                best = std::min(best, e);
                            }
                        best8 += best;
                    }
                for (int r = 0; r < 4; ++r)
                    for (int x = 0; x < 4; ++x) {
                        const uint8_t s = f[size_t(by * 4 + r) * W + bx * 4 + x];
                        // The source row is counted from the bottom and the decoded row from the
                        // top: source row 0 is picture row 199.
                        const uint8_t* p = got + (size_t(H - 1 - (by * 4 + r)) * W + bx * 4 + x) * 3;
                        // The picture holds red, green, blue and the table blue, green, red, so
                        // byte 0 of the pixel is compared with table byte 2.
                        const int d0 = p[0] - table[4 * s + 2], d1 = p[1] - table[4 * s + 1],
                                  d2 = p[2] - table[4 * s + 0];
                        err += uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
                    }
                lossy += err > 0;
                // Noise cannot always be held within the threshold of 9,408. A block may go beyond
                // it only as far as the best eight-colour coding would, so the larger of the two
                // values is the limit.
                ASSERT_LE(err, std::max(threshold, best8)) << "frame " << i << " block " << bx << "," << by;
            }
    }
    EXPECT_GT(lossy, 0);  // the bound was really exercised
}

TEST(MovieFile, EverySeventhFrameIsAKeyFrameAndSeekable)
{
    const ColourTable table = distinctColours();
    const std::vector<Frame> frames = lifeFrames(17, 3);
    const std::string file = scratchDir() + "/life.avi";
    ASSERT_EQ(writeMovie(file, frames, table, kAviSegmentLimit), 17);
    EXPECT_EQ(packetKeys(file), "K______K______K__");

    // The times lie just before a frame's own time, and the first frame at or after them is
    // expected: 0.93 x 15 = 13.95 gives frame 14, 1.06 x 15 = 15.9 gives 16, and 0.46 x 15 = 6.9
    // gives 7. Frames 7 and 14 are key frames, while 16 must be rebuilt from key frame 14 through
    // delta 15.
    struct Seek {
        const char* at;
        int frame;
    } seeks[] = {{"0.93", 14}, {"1.06", 16}, {"0.46", 7}};
    for (const Seek& s : seeks) {
        SCOPED_TRACE(s.at);
        std::string errors;
        std::vector<uint8_t> rgb = decode(file, &errors, std::string("-ss ") + s.at, "-frames:v 1");
        EXPECT_EQ(errors, "");
        // One output frame was asked for, so the whole result is compared with a single picture.
        EXPECT_EQ(rgb, expectedRgb(frames[s.frame], table));
    }
}

TEST(MovieFile, LayoutDescribesOneVideoOneStream)
{
    const ColourTable table = distinctColours();
    const std::vector<Frame> frames = lifeFrames(9, 4);
    const std::string file = scratchDir() + "/layout.avi";
    ASSERT_EQ(writeMovie(file, frames, table, kAviSegmentLimit), 9);
    const std::vector<uint8_t> d = readFile(file);
    const std::vector<Chunk> cs = chunks(d);

    // Frame chunks are left out, which keeps the expected list independent of the number of
    // frames. A movie that fits in one segment has neither an indx chunk in strl nor an AVIX part.
    std::vector<std::string> paths;
    for (const Chunk& c : cs)
        if (!c.path.ends_with("/00dc"))
            paths.push_back(c.path);
    const std::vector<std::string> want = {
        "RIFF AVI ",
        "RIFF AVI /LIST hdrl",
        "RIFF AVI /LIST hdrl/avih",
        "RIFF AVI /LIST hdrl/LIST strl",
        "RIFF AVI /LIST hdrl/LIST strl/strh",
        "RIFF AVI /LIST hdrl/LIST strl/strf",
        "RIFF AVI /LIST hdrl/LIST strl/JUNK",
        "RIFF AVI /LIST hdrl/JUNK",
        "RIFF AVI /LIST movi",
        "RIFF AVI /idx1",
    };
    EXPECT_EQ(paths, want);
    EXPECT_EQ(cs[0].offset + cs[0].size, d.size());  // the RIFF size covers the whole file

    // Returns a copy of the chunk with this path. A missing one is reported and comes back with
    // size 0, so the size assertions on strh, strf and idx1 end the test before their fields are
    // read.
    auto find = [&](const std::string& p) {
        for (const Chunk& c : cs)
            if (c.path == p)
                return c;
        ADD_FAILURE() << "no " << p;
        return Chunk{};
    };
    const Chunk avih = find("RIFF AVI /LIST hdrl/avih");
    // 1,000,000 / 15 = 66,666.67, rounded up.
    EXPECT_EQ(le32(&d[avih.offset]), 66667u);      // microseconds per frame
    EXPECT_EQ(le32(&d[avih.offset + 12]), 0x10u);  // has an index
    EXPECT_EQ(le32(&d[avih.offset + 16]), 9u);     // frames
    EXPECT_EQ(le32(&d[avih.offset + 24]), 1u);     // streams
    EXPECT_EQ(le32(&d[avih.offset + 32]), 320u);
    EXPECT_EQ(le32(&d[avih.offset + 36]), 200u);

    const Chunk strh = find("RIFF AVI /LIST hdrl/LIST strl/strh");
    ASSERT_EQ(strh.size, 56u);
    // The stream type and the codec's code are neighbouring four-byte fields, so both are compared
    // at once.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[strh.offset]), 8), "vidsMSVC");
    EXPECT_EQ(le32(&d[strh.offset + 20]), 1u);     // scale
    EXPECT_EQ(le32(&d[strh.offset + 24]), 15u);    // rate
    EXPECT_EQ(le32(&d[strh.offset + 32]), 9u);     // length
    EXPECT_EQ(le32(&d[strh.offset + 40]), 6500u);  // quality
    EXPECT_EQ(le32(&d[strh.offset + 48]), 0u);     // rcFrame left, top
    // Right and bottom are 16-bit values, right in the low half of the word.
    EXPECT_EQ(le32(&d[strh.offset + 52]), 320u | 200u << 16);

    const Chunk strf = find("RIFF AVI /LIST hdrl/LIST strl/strf");
    ASSERT_EQ(strf.size, 1064u);
    // The stored format must be the one handed in, colour table included, except for the four-byte
    // compression field at offset 16, which names the codec.
    std::vector<uint8_t> fmt = format(table);
    fmt[16] = 'C', fmt[17] = 'R', fmt[18] = 'A', fmt[19] = 'M';
    EXPECT_TRUE(std::equal(fmt.begin(), fmt.end(), d.begin() + strf.offset));

    const Chunk movi = find("RIFF AVI /LIST movi");
    const Chunk idx1 = find("RIFF AVI /idx1");
    // An index entry is 16 bytes: chunk name, flags, offset and size. Nine frames make 144 bytes.
    ASSERT_EQ(idx1.size, 9u * 16);
    for (uint32_t i = 0; i < 9; ++i) {
        const uint8_t* e = &d[idx1.offset + 16 * i];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e), 4), "00dc");
        // 0x10 is the key frame flag, expected on entries 0 and 7.
        EXPECT_EQ(le32(e + 4), i % 7 == 0 ? 0x10u : 0u) << i;
        // Offsets count from the 'movi' tag and lead to the chunk of that size.
        const uint64_t at = movi.offset - 4 + le32(e + 8);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[at]), 4), "00dc");
        EXPECT_EQ(le32(&d[at + 4]), le32(e + 12));
    }
}

TEST(MovieFile, LongRecordingsContinueInOpenDmlSegments)
{
    const ColourTable table = distinctColours();
    const std::vector<Frame> frames = quadrantFrames(40, 5);
    // 262,144 bytes. An eight-colour block takes 10 bytes, so 4,000 of them make a frame of about
    // 40,000; some six frames fit in a segment and 40 frames spread over about seven.
    const uint64_t limit = 256 << 10;
    const std::string file = scratchDir() + "/long.avi";
    ASSERT_EQ(writeMovie(file, frames, table, limit), 40);

    const std::vector<uint8_t> d = readFile(file);
    int riffs = 0;
    bool superIndex = false;
    uint64_t covered = 0;
    for (const Chunk& c : chunks(d)) {
        if (c.path == "RIFF AVI " || c.path == "RIFF AVIX") {
            ++riffs;
            // A chunk's size here leaves out the RIFF tag, the length and the form type, so 12
            // bytes are added to get the room the segment takes in the file.
            EXPECT_LE(c.size + 12, limit);
            covered += c.size + 12;
        }
        superIndex |= c.path == "RIFF AVI /LIST hdrl/LIST strl/indx";
        // The old-style index belongs to the first segment; the later ones must do without it.
        EXPECT_NE(c.path, "RIFF AVIX/idx1");
    }
    EXPECT_GE(riffs, 5);
    EXPECT_TRUE(superIndex);
    // The segments together make up the whole file, with no gaps between them and nothing after
    // the last.
    EXPECT_EQ(covered, d.size());

    auto p = probe(file);
    EXPECT_EQ(p["nb_frames"], "40");
    EXPECT_EQ(p["nb_read_frames"], "40");
    expectDecodesTo(file, frames, table);
    std::string errors;
    // 2.33 x 15 = 34.95, so frame 35 is expected. It lies several segments into the file, which a
    // player can reach only if the index covers more than the first segment.
    EXPECT_EQ(decode(file, &errors, "-ss 2.33", "-frames:v 1"), expectedRgb(frames[35], table));
    EXPECT_EQ(errors, "");
}

// Writes the movie in a child process whose files may not grow beyond limit bytes, as on
// a full disk; returns the frames written and the error that stopped it.
static std::pair<int, uint32_t> writeLimited(const std::string& file, const std::vector<Frame>& frames,
                                             const ColourTable& table, uint64_t segmentLimit, uint64_t limit)
{
    // The child's result comes back through a pipe, since its memory is not shared with the
    // parent.
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, 0};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The limit is set in the child alone; the test process must stay free to write its other
        // files.
        rlimit rl{rlim_t(limit), rlim_t(limit)};
        setrlimit(RLIMIT_FSIZE, &rl);
        // Writing past the limit raises SIGXFSZ, which would kill the child. When it is ignored,
        // the write fails with an error instead, and the library gets to handle it as it would a
        // full disk.
        signal(SIGXFSZ, SIG_IGN);
        uint32_t err = 0;
        int32_t n = writeMovie(file, frames, table, segmentLimit, &err);
        uint32_t msg[2] = {uint32_t(n), err};
        (void)!write(fds[1], msg, sizeof msg);
        // Ends the child at once, without running the test framework's remaining code or flushing
        // output buffers inherited from the parent.
        _exit(0);
    }
    // While the parent held a write end open, read() would wait forever for a child that died
    // silently. With it closed, read() returns and msg keeps its preset values, reported as -1
    // frames and error 0.
    close(fds[1]);
    uint32_t msg[2] = {uint32_t(-1), 0};
    (void)!read(fds[0], msg, sizeof msg);
    close(fds[0]);
    int status = 0;
    // Collects the finished child so that it does not linger as a zombie.
    waitpid(pid, &status, 0);
    return {int(msg[0]), msg[1]};
}

TEST(MovieFile, AWriteFailureLeavesThePreviousFramesPlayable)
{
    const ColourTable table = distinctColours();
    const std::vector<Frame> frames = quadrantFrames(24, 6);
    const std::string dir = scratchDir();

    // Where each frame ends in a movie written without limits: the encoder is
    // deterministic, so a limited run writes the same bytes up to its limit.
    auto frameEnds = [&](uint64_t segmentLimit) {
        // Both calls write the same reference file, so the frame ends are collected before the
        // next call replaces it.
        const std::string ref = dir + "/reference.avi";
        EXPECT_EQ(writeMovie(ref, frames, table, segmentLimit), int(frames.size()));
        std::vector<uint64_t> ends;
        for (const Chunk& c : chunks(readFile(ref)))
            if (c.path.ends_with("/00dc"))
                ends.push_back(c.offset + c.size);
        return ends;
    };
    const std::vector<uint64_t> plain = frameEnds(kAviSegmentLimit);
    const std::vector<uint64_t> segmented = frameEnds(256 << 10);
    ASSERT_EQ(plain.size(), frames.size());

    // 6,000 bytes hold the headers but not the first frame. plain[2] is exactly where the third
    // frame ends, so three frames fit and not one byte of an index. Halfway between plain[4] and
    // plain[5] the sixth frame is cut, and the room it leaves takes the index for five. The last
    // case does the same to the sixteenth frame, in a segment closed by ix00.
    struct Case {
        const char* name;
        uint64_t segmentLimit;
        uint64_t limit;
        int frames;
        const char* lastChunk;  // the index that still fitted, or the last frame
    } cases[] = {
        {"no room for a frame", kAviSegmentLimit, 6000, 0, "idx1"},
        {"no room for the index", kAviSegmentLimit, plain[2], 3, "00dc"},
        {"room for the index", kAviSegmentLimit, (plain[4] + plain[5]) / 2, 5, "idx1"},
        {"in a later segment", 256 << 10, (segmented[14] + segmented[15]) / 2, 15, "ix00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/limited-" + std::to_string(c.frames) + ".avi";
        auto [written, err] = writeLimited(file, frames, table, c.segmentLimit, c.limit);
        EXPECT_EQ(written, c.frames);
        EXPECT_EQ(err, AVIERR_FILEWRITE);
        const std::vector<uint8_t> d = readFile(file);
        EXPECT_LE(d.size(), c.limit);
        const std::vector<Chunk> cs = chunks(d);
        ASSERT_FALSE(cs.empty());
        EXPECT_TRUE(cs.back().path.ends_with(c.lastChunk)) << cs.back().path;
        EXPECT_EQ(cs.back().offset + cs.back().size, d.size());  // nothing half-written after it
        // The headers must be readable even when no frame was written.
        EXPECT_EQ(probe(file)["codec_name"], "msvideo1");
        // With c.frames at 0 this expects an empty decode without error messages.
        expectDecodesTo(file, std::vector<Frame>(frames.begin(), frames.begin() + c.frames), table);
    }
}

TEST(MovieFile, SetUpFailuresReportTheirCause)
{
    const std::string dir = scratchDir();
    AviError err = AVIERR_OK;
    EXPECT_EQ(AviFile::open((dir + "/no/such/dir/x.avi").c_str(), kAviModeWriteCreate, err), nullptr);
    EXPECT_EQ(err, AVIERR_FILEOPEN);

    // A valid 15 frames per second stream and valid options; each case below spoils one thing in
    // its own copy.
    AviStreamInfo info;
    info.fccType = aviFourcc('v', 'i', 'd', 's');
    info.dwScale = 1;
    info.dwRate = 15;
    AviCompressOptions opts;
    opts.fccType = info.fccType;
    opts.fccHandler = aviFourcc('M', 'S', 'V', 'C');
    opts.dwFlags = kAviCompressValid;

    struct Case {
        const char* name;
        std::string file;
        uint32_t handler;
        int bitsPerPixel;
        AviError expect;  // of making the compressed stream, else of setting the format
    };
    std::vector<Case> cases = {
        {"other codec", "codec.avi", aviFourcc('c', 'v', 'i', 'd'), 8, AVIERR_NOCOMPRESSOR},
        {"16-bit frames", "deep.avi", opts.fccHandler, 16, AVIERR_BADFORMAT},
    };
    // The device case joins the list only where such a device can be made; the other cases run
    // regardless.
    FullDevice full;
    if (full.ok())
        cases.push_back({"device that takes no data", full.path(), opts.fccHandler, 8, AVIERR_FILEWRITE});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device brings an absolute path of its own, while the other names are placed in the
        // scratch directory. The leading slash tells them apart again further down.
        const std::string name = c.file[0] == '/' ? c.file : dir + "/" + c.file;
        auto pfile = AviFile::open(name.c_str(), kAviModeWriteCreate, err);
        ASSERT_NE(pfile, nullptr);
        auto ps = pfile->createStream(info, err);
        ASSERT_NE(ps, nullptr);
        AviCompressOptions o = opts;
        o.fccHandler = c.handler;
        auto psc = AviStream::makeCompressed(*ps, o, err);
        // An unknown codec is refused here, when the compressed stream is made. The other cases
        // get past this point and must fail when the format is set.
        if (!psc) {
            EXPECT_EQ(err, c.expect);
        } else {
            std::vector<uint8_t> fmt = format(distinctColours());
            // The low byte of the bits-per-pixel field; the rest of the format still describes
            // 8-bit frames with a colour table.
            fmt[14] = uint8_t(c.bitsPerPixel);
            EXPECT_EQ(psc->setFormat(0, fmt.data(), uint32_t(fmt.size())), c.expect);
            Frame f(size_t(W) * H, 0);
            // After a refused format, a frame must be refused too, not written to a file without
            // headers.
            EXPECT_NE(psc->write(0, 1, f.data(), uint32_t(f.size()), 0), AVIERR_OK);
        }
        // Released in the reverse of the order they were made, ending with the file, so that the
        // check below sees what is left after closing.
        psc.reset();
        ps.reset();
        pfile.reset();
        // A movie that never got its headers leaves no empty file behind.
        if (c.file[0] != '/') {
            EXPECT_FALSE(std::filesystem::exists(name));
        }
    }
    // Comes after the loop, so the cases that need no device have already been checked when the
    // test is marked as skipped.
    if (!full.ok())
        GTEST_SKIP() << "no device node can be made (needs root)";
    EXPECT_TRUE(std::filesystem::exists(full.path())) << "the device is left in place";
}
