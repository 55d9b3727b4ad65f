// kineta-cli in worlds of other sizes: movies decoded by ffmpeg against Life worked out
// here from the first screenshot, the movie size refused, bitmaps whose rows need padding,
// and an own-code module refused once, not once per generation.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of a shell command.
std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

class CliSizes : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kineta-cli-sizes-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + shellQuote(dir)).c_str()); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    Outcome cli(const std::vector<std::string>& args) const
    {
        std::string cmd = shellQuote(KINETA_CLI);
        for (const std::string& a : args)
            cmd += " " + shellQuote(a);
        cmd += " >/dev/null 2>" + shellQuote(path("stderr.txt"));
        Outcome o;
        const int rc = std::system(cmd.c_str());
        o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        o.err = readAll(path("stderr.txt"));
        return o;
    }
    // Every frame of a picture or movie file as rgb24, top row first.
    std::string rgb(const std::string& file) const
    {
        return capture("ffmpeg -v error -i " + shellQuote(file) + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    }

    std::string dir;
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Life on a torus of w x h cells (1 = live).
std::vector<uint8_t> lifeStep(const std::vector<uint8_t>& c, int w, int h)
{
    std::vector<uint8_t> out(c.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy)
                        n += c[size_t((y + dy + h) % h) * size_t(w) + size_t((x + dx + w) % w)];
            const bool alive = c[size_t(y) * size_t(w) + size_t(x)];
            out[size_t(y) * size_t(w) + size_t(x)] = (n == 3 || (alive && n == 2)) ? 1 : 0;
        }
    return out;
}

TEST_F(CliSizes, MoviesRecordWorldsOfOtherSizesFrameByFrame)
{
    struct Case {
        int w, h;
    } cases[] = {{332, 200}, {64, 48}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(size);
        const std::string movie = path("m" + size + ".avi"), start = path("s" + size + ".png");
        const Outcome o = cli({"--size", size, "--seed", "7", "--rule", "B3/S23", "--screenshot", start, "--movie",
                               movie, "-n", "5", "--movie-stop"});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string probe = capture(
            "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
            shellQuote(movie));
        EXPECT_EQ(probe, "msvideo1," + std::to_string(c.w) + "," + std::to_string(c.h) + "\n");

        // The first picture gives the world; the default palette shows state 0 black and
        // state 1 green.
        const size_t cells = size_t(c.w) * size_t(c.h);
        const std::string first = rgb(start);
        ASSERT_EQ(first.size(), cells * 3);
        std::vector<uint8_t> world(cells);
        for (size_t k = 0; k < cells; ++k) {
            const uint8_t r = uint8_t(first[3 * k]), g = uint8_t(first[3 * k + 1]), b = uint8_t(first[3 * k + 2]);
            ASSERT_TRUE((r == 0 && b == 0) && (g == 0 || g == 255)) << "pixel " << k;
            world[k] = g == 255;
        }
        // A frame at the start and one per generation.
        const std::string frames = rgb(movie);
        ASSERT_EQ(frames.size(), 6 * cells * 3);
        for (int f = 0; f < 6; ++f) {
            for (size_t k = 0; k < cells; ++k) {
                const char want = world[k] ? char(255) : char(0);
                const size_t at = (size_t(f) * cells + k) * 3;
                ASSERT_TRUE(frames[at] == 0 && frames[at + 1] == want && frames[at + 2] == 0)
                    << "frame " << f << " pixel " << k % size_t(c.w) << ", " << k / size_t(c.w);
            }
            world = lifeStep(world, c.w, c.h);
        }
    }
}

TEST_F(CliSizes, MovieOfASizeVideo1CannotHoldIsRefused)
{
    const Outcome o = cli({"--size", "333x77", "--movie", path("m.avi"), "-n", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("A movie cannot record a world of 333 x 77 cells: Video 1 takes sides that are "
                         "multiples of 4, up to 4096."),
              std::string::npos)
        << o.err;
    EXPECT_EQ(readAll(path("m.avi")), "") << "nothing written";
}

uint32_t le32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST_F(CliSizes, BitmapsOfWorldsWhoseRowsNeedPaddingSaveAndLoadWhole)
{
    // 333 cells a row: 336 bytes with three of padding.
    const std::string a = path("a.bmp"), b = path("b.bmp"), shot = path("a.png");
    Outcome o = cli({"--size", "333x77", "--seed", "3", "--save-pattern", a, "--screenshot", shot});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string bmp = readAll(a);
    ASSERT_GE(bmp.size(), 54u);
    const uint32_t offBits = le32(bmp, 10);
    EXPECT_EQ(int32_t(le32(bmp, 18)), 333);
    EXPECT_EQ(int32_t(le32(bmp, 22)), 77);
    EXPECT_EQ(uint8_t(bmp[28]), 8);
    ASSERT_EQ(bmp.size(), size_t(offBits) + 336 * 77);
    // Each pixel's colour, through the bitmap's own colour table, is what the window shows.
    const std::string picture = rgb(shot);
    ASSERT_EQ(picture.size(), size_t(333 * 77 * 3));
    const size_t table = 14 + le32(bmp, 14);
    for (int y = 0; y < 77; ++y) {
        const size_t row = offBits + size_t(76 - y) * 336;  // bottom row first
        for (int x = 0; x < 333; ++x) {
            const size_t entry = table + 4 * size_t(uint8_t(bmp[row + size_t(x)]));
            const size_t px = (size_t(y) * 333 + size_t(x)) * 3;
            ASSERT_EQ(bmp[entry + 2], picture[px]) << x << "," << y;  // red
            ASSERT_EQ(bmp[entry + 1], picture[px + 1]) << x << "," << y;
            ASSERT_EQ(bmp[entry], picture[px + 2]) << x << "," << y;
        }
        for (int pad = 333; pad < 336; ++pad)
            ASSERT_EQ(bmp[row + size_t(pad)], 0) << "padding of row " << y;
    }
    // Loaded into a world of the same size it comes back whole: the same header and pixels
    // (the colour table loses a little to the two truncating colour conversions).
    o = cli({"--size", "333x77", "--pattern", a, "--save-pattern", b});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string again = readAll(b);
    ASSERT_EQ(again.size(), bmp.size());
    EXPECT_EQ(again.substr(0, 54), bmp.substr(0, 54));
    EXPECT_TRUE(again.substr(offBits) == bmp.substr(offBits)) << "the pixels differ";
}

TEST_F(CliSizes, OwnCodeModuleOffTheDefaultSizeIsRefusedOnce)
{
    const Outcome o = cli({"--size", "333x77", "--evaluator", OG8_MODULE_PATH, "-n", "100000"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(count(o.err, "warning: The own-code module"), 1u) << o.err;
    EXPECT_EQ(count(o.err, "this world is 333 x 77"), 1u) << o.err;
    EXPECT_EQ(count(o.err, "Simulation Halted: Own-code modules run only in the 320 x 200 world"), 1u) << o.err;
    // The same module in the 320 x 200 world runs, and loads without a word.
    const Outcome fine = cli({"--size", "320x200", "--evaluator", OG8_MODULE_PATH, "-n", "3"});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err, "");
}

}  // namespace
