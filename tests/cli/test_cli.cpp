// End-to-end tests of kineta-cli: each runs the built tool in a scratch directory and looks
// at its exit status, its messages and the files it wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the file as raw bytes. A file that cannot be opened gives an empty string and no error, so
// a test learns of it from a size, a prefix or the exit status of the run.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Makes one shell word of s. Inside single quotes the shell leaves all characters alone but the
// quote itself, so that one closes the word, adds an escaped quote and opens the word again: it's
// becomes 'it'\''s'.
std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Gives each test a scratch directory of its own. run() makes it the tool's working directory, so
// a plain file name in the arguments and path() of that name in the test mean the same file.
class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kineta-cli-test-XXXXXX";
        // mkdtemp writes the name it made over the X's, so the template has to be a writable array
        // and is copied to dir afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Runs the tool through the shell and waits for it. The two output files lie in the scratch
    // directory and are overwritten by the next run, so they are read into the Result before
    // returning.
    Result run(const std::vector<std::string>& args) const
    {
        std::string cmd = "cd " + quote(dir) + " && " + quote(KINETA_CLI);
        // Quoting passes arguments such as n(3323) or "64 x 48" on as single words; unquoted, the
        // shell would take the parentheses and spaces for its own syntax.
        for (const std::string& a : args)
            cmd += " " + quote(a);
        // With input from /dev/null a read of standard input meets the end at once instead of
        // holding up the test.
        cmd += " >" + quote(path(".out")) + " 2>" + quote(path(".err")) + " </dev/null";
        int raw = std::system(cmd.c_str());
        // std::system returns a wait status, from which the exit code has to be extracted. A shell
        // that did not exit normally gives -1, which matches none of the statuses the tests
        // expect.
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path(".out")), slurp(path(".err"))};
        return r;
    }

    // The 64,400 states of an uncompressed ASCII pattern, row by row with border columns.
    std::vector<int> asciiStates(const std::string& name) const
    {
        std::istringstream in(slurp(path(name)));
        std::vector<int> v;
        std::string tok;
        // Whitespace of either kind separates the states, so line ends play no part. The numbers
        // are hexadecimal, and a token that does not start with one makes stoi throw.
        while (in >> tok)
            v.push_back(std::stoi(tok, nullptr, 16));
        return v;
    }

    // The world's states after --seed SEED, then args, saved as an uncompressed ASCII pattern.
    std::vector<int> seededStates(int seed, const std::vector<std::string>& args) const
    {
        // The tool carries out its options in order: the seed makes the world, args change it, and
        // the save at the end sees the result. Two calls with the same seed therefore differ by
        // their args alone.
        std::vector<std::string> all = {"--seed", std::to_string(seed)};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--save-pattern", "s.jcp", "--format", "ascii"});
        Result r = run(all);
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and so cannot stand
        // in a function that has one. After a failed run s.jcp may still be that of an earlier
        // call, but the test has then failed already.
        EXPECT_EQ(r.status, 0) << r.err;
        return asciiStates("s.jcp");
    }

    std::string dir;
};

// A saved row has the 320 visible cells and one border column on each side, 322 in all; 322 * 200
// gives the 64,400 states of a file.
constexpr int W = 320, H = 200, ROW = 322;

// The 1 steps over the left border column: cell (0, 0) is entry 1, cell (319, 0) entry 320, and
// entry 321 is the right border. The coordinates are not checked, so callers keep them within the
// visible world.
int at(const std::vector<int>& s, int x, int y) { return s[size_t(y) * ROW + size_t(x) + 1]; }

// One plain Life step on the visible states (1 alive), wrapped or open at the edges.
std::vector<int> lifeStep(const std::vector<int>& s, bool wrap)
{
    // The border columns are not computed and stay 0, as they are in a saved pattern, so the
    // result can be compared with asciiStates as a whole. Writing to a second vector keeps the
    // neighbour counts on the old generation.
    std::vector<int> out(s.size(), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy)
                        continue;
                    int xx = x + dx, yy = y + dy;
                    if (wrap) {
                        // Adding W first keeps the left operand from being negative, since -1 %
                        // 320 is -1 in C++: column -1 becomes 319 and column 320 becomes 0.
                        xx = (xx + W) % W;
                        yy = (yy + H) % H;
                    } else if (xx < 0 || xx >= W || yy < 0 || yy >= H) {
                        continue;
                    }
                    n += at(s, xx, yy) & 1;
                }
            bool alive = at(s, x, y) & 1;
            // Three neighbours give life whatever the cell was, and two keep a living cell alive;
            // the other counts leave 0.
            out[size_t(y) * ROW + size_t(x) + 1] = (n == 3 || (alive && n == 2)) ? 1 : 0;
        }
    return out;
}

// A PNG of 8-bit RGB decoded by the test: chunk CRCs checked, the IDAT stream inflated and
// every row's filter undone. Empty when the file is not such a PNG.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
    std::string error;
    // Packs the pixel as red, green, blue from the high byte down, the order in which the tests
    // build their expected colours. It does not check the range, so a failed decode, with rgb
    // empty, has to be ruled out first.
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

Image decodePng(const std::string& file)
{
    Image img;
    // The size read from the header stays in place after a failure and only the pixels are
    // dropped, so error is what tells a failed decode from a good one.
    auto fail = [&](const std::string& why) {
        img.error = why;
        img.rgb.clear();
        return img;
    };
    const std::string d = slurp(file);
    auto u8 = [&](size_t o) { return uint8_t(d[o]); };
    // PNG stores its numbers with the high byte first. Going through u8 matters because char may
    // be signed, and a byte of 0x80 or more would then spread its sign over the higher bits.
    auto be32 = [&](size_t o) {
        return uint32_t(u8(o)) << 24 | uint32_t(u8(o + 1)) << 16 | uint32_t(u8(o + 2)) << 8 | u8(o + 3);
    };
    if (d.size() < 8 || d.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return fail("no PNG signature");
    std::string idat;
    bool ended = false;
    for (size_t o = 8; o < d.size() && !ended;) {
        // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. This test
        // comes before the length is read, and it also keeps the subtraction in the next test from
        // wrapping below zero.
        if (d.size() - o < 12)
            return fail("chunk cut off");
        const uint32_t len = be32(o);
        if (len > d.size() - o - 12)
            return fail("chunk longer than the file");
        const std::string type = d.substr(o + 4, 4);
        // The CRC covers the type and the data but not the length field, hence the start at o + 4
        // and the 4 extra bytes. The stored value follows the data, at o + 8 + len.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(d.data() + o + 4), uInt(len + 4));
        if (crc != be32(o + 8 + len))
            return fail("bad CRC in " + type);
        if (type == "IHDR") {
            img.width = int(be32(o + 8));
            img.height = int(be32(o + 12));
            // After width and height come, one byte each, the bit depth (8), the colour type (2,
            // RGB), and the compression, filter and interlace methods, which are all 0 here. The
            // unfiltering below relies on 3 bytes per pixel and rows in plain order.
            if (u8(o + 16) != 8 || u8(o + 17) != 2 || u8(o + 18) != 0 || u8(o + 19) != 0 || u8(o + 20) != 0)
                return fail("not 8-bit RGB without interlace");
        } else if (type == "IDAT") {
            // An encoder may split the compressed stream over several IDAT chunks at any byte, so
            // the pieces are joined before inflating.
            idat += d.substr(o + 8, len);
        } else if (type == "IEND") {
            ended = true;
        }
        // Chunks of other types are passed over once their CRC has been checked.
        o += 12 + len;
    }
    // Without an IHDR the width and height are still 0, so one test catches both a missing and an
    // empty header.
    if (!ended || img.width <= 0 || img.height <= 0)
        return fail("no IEND or no IHDR");
    const size_t stride = size_t(img.width) * 3;
    // Each row starts with a filter byte: at 320 x 200 a row takes 961 bytes and the image
    // 192,200.
    std::vector<uint8_t> raw((stride + 1) * size_t(img.height));
    uLongf rawLen = uLongf(raw.size());
    // The size must match exactly: uncompress reports an error if the data needs more room than
    // raw has, and a stream that ends early leaves rawLen smaller than raw.
    if (uncompress(raw.data(), &rawLen, reinterpret_cast<const Bytef*>(idat.data()), uLong(idat.size())) != Z_OK ||
        rawLen != raw.size())
        return fail("the image data does not inflate to the image's size");
    img.rgb.assign(stride * size_t(img.height), 0);
    for (int y = 0; y < img.height; ++y) {
        const uint8_t filter = raw[size_t(y) * (stride + 1)];
        const uint8_t* in = &raw[size_t(y) * (stride + 1) + 1];
        uint8_t* out = &img.rgb[size_t(y) * stride];
        const uint8_t* up = y ? out - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The neighbours are the same colour component of the pixel to the left, above, and
            // above left, 0 where there is none. They come from the decoded output, so rows must
            // be undone from the top and bytes from the left.
            const int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
            int pred = 0;
            switch (filter) {
            case 0: pred = 0; break;
            case 1: pred = a; break;
            case 2: pred = b; break;
            // The sum is formed in int, so it keeps its ninth bit before it is halved.
            case 3: pred = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // The Paeth choice takes the neighbour nearest to a + b - c, with ties going to a,
                // then b. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2
                // and 6, and b is chosen.
                pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return fail("unknown filter " + std::to_string(filter));
            }
            // The addition is modulo 256, as the filters are defined: a stored 250 with a
            // prediction of 10 gives 4.
            out[i] = uint8_t(in[i] + pred);
        }
    }
    return img;
}

// A 6-bit palette component as 8 bits (truncated), as the screen converts it.
uint32_t eightBits(int v) { return uint32_t(v * 255 / 63); }

// Compares the same 100 generations computed three ways: by the tool's usual path, by its table
// path, and by lifeStep from the saved start. It does so with and without wrapping, since the edge
// cells are handled differently.
TEST_F(Cli, SameSeedGivesTheSameFilesAndLifeMatchesAPlainStep)
{
    for (bool wrap : {true, false}) {
        std::string w = wrap ? "on" : "off";
        // Options act in order, so this one run saves the world before and after the generations.
        // The next run leaves out the first save, so equal files also show that saving does not
        // disturb the run.
        auto a = run({"--seed", "7", "--wrap", w, "--save-pattern", "start.jcp", "--format", "ascii", "--rule",
                      "n(3323)", "-n", "100", "--save-pattern", "a.jcp", "--format", "ascii"});
        ASSERT_EQ(a.status, 0) << a.err;
        auto b = run({"--seed", "7", "--wrap", w, "--rule", "n(3323)", "-n", "100", "--save-pattern", "b.jcp",
                      "--format", "ascii"});
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(slurp(path("a.jcp")), slurp(path("b.jcp")));
        // Life goes bit-parallel; forced through the table it gives the same file.
        auto t = run({"--table-path", "--seed", "7", "--wrap", w, "--rule", "n(3323)", "-n", "100", "--save-pattern",
                      "t.jcp", "--format", "ascii"});
        ASSERT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(slurp(path("t.jcp")), slurp(path("b.jcp")));

        std::vector<int> s = asciiStates("start.jcp");
        ASSERT_EQ(s.size(), 64400u);
        long alive = 0;
        for (int v : s) {
            // Checked before the comparison because lifeStep looks at bit 0 alone: a state of 2 or
            // more would be taken for its lowest bit.
            ASSERT_TRUE(v == 0 || v == 1);
            alive += v;
        }
        // Of the 64,000 visible cells about 32,000 should be alive. The standard deviation of such
        // a count is about 126, so bounds 4,000 away do not fail by chance.
        EXPECT_GT(alive, 28000);  // plane 0 random at one half
        EXPECT_LT(alive, 36000);
        for (int g = 0; g < 100; ++g)
            s = lifeStep(s, wrap);
        EXPECT_EQ(asciiStates("a.jcp"), s) << "wrap " << w;
    }
    auto other = run({"--seed", "8", "--save-pattern", "c.jcp", "--format", "ascii"});
    ASSERT_EQ(other.status, 0);
    // start.jcp is left from the last pass of the loop and was made with seed 7. Without this
    // check, a tool that ignored the seed would pass the comparisons above.
    EXPECT_NE(slurp(path("c.jcp")), slurp(path("start.jcp")));
}

// Status 2 stands for a command line that cannot be understood, as against 1 for a command that
// was understood but failed. The cases cover an unknown option, a missing value, and values of the
// wrong kind or out of range.
TEST_F(Cli, UsageErrorsExitWithTwoAndNameTheArgument)
{
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-n"}, "-n"},
        {{"-n", "ten"}, "ten"},
        {{"--scroll", "sideways", "1"}, "sideways"},
        {{"--scroll", "up", "201"}, "201"},
        {{"--world", "3d"}, "3d"},
        {{"--wrap", "maybe"}, "maybe"},
        {{"--planes", "copy", "0", "9"}, "9"},
        {{"--texture", "h=1,3"}, "3"},
        {{"--texture", "h=1-2-3"}, "h"},
        {{"--save-pattern", "x.jcp", "--format", "gif"}, "gif"},
        {{"--screenshot", "x.png", "--zoom", "3"}, "3"},
        {{"--module-budget", "0"}, "0"},
        {{"--module-budget", "soon"}, "soon"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        // Looks for the offending word alone, so the rest of the message may be reworded without
        // changing this test.
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    }
}

TEST_F(Cli, AFailingCommandStopsTheRunUnlessKeepGoing)
{
    Result r = run({"--rule", "missing.jc", "--save-rule", "after.jc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kineta-cli: Cannot open rule definition file."), std::string::npos) << r.err;
    // The missing file proves that the run stopped at the failing rule, since the save comes after
    // it.
    EXPECT_FALSE(std::ifstream(path("after.jc")).good());

    r = run({"--keep-going", "--pattern", "missing.jcp", "--save-rule", "after.jc"});
    // Going on does not hide the failure: the later save is carried out, yet the exit status stays
    // 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::ifstream(path("after.jc")).good());

    // Well-formed commands that cannot be carried out, so the expected status is 1 and not the 2
    // of a usage error.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--rule", "x(5)"}, "x(5)"},
        {{"--world", "user"}, "no user evaluator"},
        {{"--world", "sum8", "--wrap", "off"}, "always wrap"},
        {{"--dump-population"}, "no population log"},
        {{"--log-every", "5"}, "no population log"},
        {{"--texture", "init=1,input=1"}, "may not share"},
        {{"--palette", "missing.jcc"}, "kineta-cli:"},
    };
    for (const Case& c : cases) {
        Result rr = run(c.args);
        EXPECT_EQ(rr.status, 1) << c.args[0] << " " << rr.err;
        EXPECT_NE(rr.err.find(c.says), std::string::npos) << rr.err;
    }
}

TEST_F(Cli, SavesWriteTheFormsTheProgramWrites)
{
    ASSERT_EQ(run({"--save-rule", "id.jc", "--save-pattern", "w.bmp", "--save-pattern", "w.jcp", "--save-palette",
                   "p.jcc", "--save-palette", "pb.jcc", "--binary", "--save-experiment", "e.jc"})
                  .status,
              0);
    // 256 entries of 3 bytes and a tail of 17 make 785. An experiment has 10 bytes of position
    // records in front of them, as the file built in InfoGivesTheNumbersOfFilesTheTestWrote shows.
    EXPECT_EQ(slurp(path("id.jc")).size(), 785u);
    std::string bmp = slurp(path("w.bmp"));
    // A bitmap with 8 bits a pixel: 14 bytes of file header, 40 of info header, 256 colours of 4
    // bytes and 320 * 200 pixels add up to 65,078.
    ASSERT_EQ(bmp.size(), 65078u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(slurp(path("w.jcp"))[0], ':');
    EXPECT_EQ(slurp(path("p.jcc")).substr(0, 4), "3;R ");
    std::string pb = slurp(path("pb.jcc"));
    // A first line of 3 bytes, then 256 colours of 3 components, one byte each.
    EXPECT_EQ(pb.size(), 3u + 768u);
    std::string e = slurp(path("e.jc"));
    ASSERT_GT(e.size(), 10u);
    EXPECT_EQ(uint8_t(e[0]), 69);  // the experiment's pattern position record comes first

    // The experiment, the pattern and the bitmap each bring back the same world.
    ASSERT_EQ(run({"--seed", "3", "--save-pattern", "orig.jcp", "--format", "asciiz", "--save-experiment", "x.jc",
                   "--save-pattern", "x.bmp"})
                  .status,
              0);
    for (std::vector<std::string> load :
         {std::vector<std::string>{"--rule", "x.jc"}, {"--pattern", "x.bmp"}, {"--pattern", "orig.jcp"}}) {
        // The loading run starts from seed 4 while the saved world came from seed 3, so a load
        // that changed nothing would show up as a difference.
        std::vector<std::string> args = {"--seed", "4"};
        args.insert(args.end(), load.begin(), load.end());
        args.insert(args.end(), {"--save-pattern", "back.jcp", "--format", "asciiz"});
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(path("back.jcp")), slurp(path("orig.jcp"))) << load[1];
    }
}

TEST_F(Cli, WorldCommandsChangeTheWorldAsTheirKeysDo)
{
    // The fixed seed makes base and the changed worlds start alike, so base can serve to predict
    // each result cell by cell.
    auto states = [&](const std::vector<std::string>& args) { return seededStates(11, args); };
    std::vector<int> base = states({});
    ASSERT_EQ(base.size(), 64400u);

    std::vector<int> left = states({"--scroll", "left", "10"});
    std::vector<int> down = states({"--scroll", "down", "1"});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // After a scroll left by 10 a cell shows what stood 10 columns to its right, wrapped:
            // column 315 shows column 325 % 320 = 5. After a scroll down by 1, row 0 shows row
            // 199.
            ASSERT_EQ(at(left, x, y), at(base, (x + 10) % W, y));
            ASSERT_EQ(at(down, x, y), at(base, x, (y + H - 1) % H));
        }

    std::vector<int> swapped = states({"--swap-planes"});
    // The seeded world has plane 0 alone filled, so exchanging planes 0 and 1 turns state 1 into 2
    // and leaves 0 as it is.
    for (size_t k = 0; k < base.size(); ++k)
        ASSERT_EQ(swapped[k], base[k] == 1 ? 2 : base[k]);
    EXPECT_EQ(states({"--swap-planes", "--swap-planes"}), base);

    // Plane editor: copy plane 0 into plane 3, then set plane 5 everywhere.
    std::vector<int> edited = states({"--planes", "copy", "0", "3", "--planes", "set", "5"});
    // Plane 0 together with its copy in plane 3 is 1 + 8 = 9 times the old bit, and plane 5 adds
    // 32, so a cell holds 32 or 41.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(at(edited, x, y), at(base, x, y) * 9 + 32);
    // Store plane 0 in the buffer, clear it, recall it.
    EXPECT_EQ(states({"--planes", "store", "0", "0", "--planes", "clear", "0", "--planes", "recall", "0", "0"}), base);

    // A horizontal texture over planes 1-2 counts the columns.
    std::vector<int> tex = states({"--texture", "h=1-2"});
    // The mask 6 picks planes 1 and 2, which hold the column number modulo 4: column 6 gives 2,
    // which is 4 after the shift. Row 17 stands for the others.
    for (int x = 0; x < W; ++x)
        ASSERT_EQ(at(tex, x, 17) & 6, (x % 4) << 1);

    // Random map fills all planes; the one-dimensional world pushes history down a row.
    std::vector<int> rnd = states({"--random-map"});
    // Collects the bits seen in any cell; 0xFF at the end means that each of the eight planes has
    // at least one bit set.
    int high = 0;
    for (int v : rnd)
        high |= v;
    EXPECT_EQ(high, 0xFF);
    std::vector<int> line = states({"--world", "1d8", "--rule", "n(3323)", "--step"});
    for (int x = 0; x < W; ++x)
        ASSERT_EQ(at(line, x, 1), at(base, x, 0));
}

TEST_F(Cli, PopulationLogScreenshotsAndInfo)
{
    Result r = run(
        {"--log", "pop.jch", "--log-every", "10", "--rule", "n(3323)", "-n", "30", "--dump-population", "--close-log"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = slurp(path("pop.jch"));
    ASSERT_GE(log.size(), 24u);
    EXPECT_EQ(log.substr(0, 21), "Kineta population log");
    // After the 24 bytes of heading the file must divide into whole records of 532 bytes: 16 of
    // name, 4 of generation and 256 counts of 2 bytes.
    EXPECT_EQ((log.size() - 24) % 532, 0u);
    // Records at the log's opening reset, at 0 again for the rule, at 10, 20, 30, and the dump.
    EXPECT_GE((log.size() - 24) / 532, 5u);

    ASSERT_EQ(run({"--screenshot", "one.png", "--histogram", "on", "--screenshot", "two.png", "--zoom", "2"}).status,
              0);
    for (auto [name, w, h] : {std::tuple{"one.png", 320, 200}, std::tuple{"two.png", 640, 400}}) {
        std::string png = slurp(path(name));
        // The signature (8 bytes) and a complete IHDR chunk (25) take 33 bytes, so the reads at
        // offsets 16 to 23 below stay within the file.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto be32 = [&](size_t o) {
            return int(uint8_t(png[o]) << 24 | uint8_t(png[o + 1]) << 16 | uint8_t(png[o + 2]) << 8 |
                       uint8_t(png[o + 3]));
        };
        // The width follows the 8 bytes of signature and the 8 of IHDR's length and type; the
        // height comes 4 bytes later.
        EXPECT_EQ(be32(16), w);
        EXPECT_EQ(be32(20), h);
    }

    ASSERT_EQ(run({"--rule", "n(3323)", "--save-experiment", "life.jc"}).status, 0);
    Result info = run({"info", "life.jc", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\"kind\": \"experiment\""), std::string::npos) << info.out;
    // The seeded start and the Life rule use plane 0 alone, so the saved world has states 0 and 1.
    EXPECT_NE(info.out.find("\"distinct states\": 2"), std::string::npos) << info.out;
    Result text = run({"info", "life.jc"});
    EXPECT_NE(text.out.find("experiment"), std::string::npos);
    EXPECT_EQ(run({"info", "nothing.jc"}).status, 1);

    std::string mid = std::string(KINETA_SOURCE_DIR) + "/tests/sound/data/suite.mid";
    Result song = run({"info", mid, "--json"});
    ASSERT_EQ(song.status, 0) << song.err;
    EXPECT_NE(song.out.find("\"kind\": \"soundtrack\""), std::string::npos) << song.out;
    EXPECT_NE(song.out.find("\"role\": \"opening\""), std::string::npos) << song.out;
}

}  // namespace

namespace {

TEST_F(Cli, MovieHasAFrameAtStartAndOnePerGeneration)
{
    Result r = run({"--seed", "2", "--rule", "n(3323)", "--movie", "m.avi", "-n", "20", "--movie-stop", "-n", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // ffprobe has to decode the stream to count its frames, so the test also shows that the file
    // plays. The csv form with p=0 prints bare values, which allows the comparison as one line.
    std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                      quote(path("m.avi")) + " > " + quote(path("probe.txt"));
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // One frame at the start and 20 for the generations make 21; the 5 generations after
    // --movie-stop must add none.
    EXPECT_EQ(slurp(path("probe.txt")), "msvideo1,320,200,21\n");

    // The directory does not exist, so the movie file cannot be created.
    Result bad = run({"--movie", "no/such/dir/m.avi"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Unable to open movie file."), std::string::npos) << bad.err;
}

}  // namespace

namespace {

TEST_F(Cli, EvaluatorsRunAsTheWorldAndNativeLibrariesARuleNamesNeedConsent)
{
    // The own-code Life module through the emulator gives what the built-in kernel gives.
    ASSERT_EQ(run({"--seed", "9", "--rule", "n(3323)", "-n", "30", "--save-pattern", "builtin.jcp"}).status, 0);
    Result own = run(
        {"--seed", "9", "--rule", "n(3323)", "--evaluator", OG8_MODULE_PATH, "-n", "30", "--save-pattern", "own.jcp"});
    ASSERT_EQ(own.status, 0) << own.err;
    // Both runs share seed, rule and generation count, so equal files mean that module and
    // built-in kernel agree on the whole world after 30 generations.
    EXPECT_EQ(slurp(path("own.jcp")), slurp(path("builtin.jcp")));

    // spinquad as the world: four turns of its blocks bring the world back.
    ASSERT_EQ(run({"--seed", "9", "--save-pattern", "start.jcp"}).status, 0);
    // This run also saves spin.jc, the rule that names the library, for the consent check at the
    // end of the test. Here --evaluator itself names the library and no further option is needed.
    Result spun = run({"--seed", "9", "--evaluator", SPINQUAD_PATH, "--world", "user", "-n", "4", "--save-pattern",
                       "spun.jcp", "--save-rule", "spin.jc"});
    ASSERT_EQ(spun.status, 0) << spun.err;
    EXPECT_EQ(slurp(path("spun.jcp")), slurp(path("start.jcp")));

    // A rule that names the library asks first: refused without the option, loaded with it.
    std::string copy = "cp " + quote(SPINQUAD_PATH) + " " + quote(path("spinquad.jco"));
    // Puts the library beside spin.jc in the directory where the tool runs. With the copy in
    // place, the refusal below is about consent and not about a missing file.
    ASSERT_EQ(std::system(copy.c_str()), 0);
    Result refused = run({"--rule", "spin.jc"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--allow-native-evaluators"), std::string::npos) << refused.err;
    Result allowed = run({"--allow-native-evaluators", "--rule", "spin.jc", "--world", "user"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
}

TEST_F(Cli, ModuleBudgetComesFromTheOptionOrTheEnvironment)
{
    // jmp $: a module that never returns, stopped when its budget is spent.
    {
        std::ofstream f(path("loop.jco"), std::ios::binary);
        // The second byte is a displacement of -2, the length of the instruction itself, so the
        // jump lands on its own start.
        f.put(char(0xEB)).put(char(0xFE));
    }
    const std::vector<std::string> args = {"--evaluator", "loop.jco", "--world", "user", "-n", "1"};
    // The option wins over the environment, and then even an unusable environment value does not
    // matter. The limit is printed in milliseconds below one second and in seconds above, as 1500
    // becomes 1.5 s.
    struct Case {
        const char* environment;
        std::vector<std::string> option;
        const char* limit;
    } cases[] = {
        {nullptr, {"--module-budget", "150"}, "time limit of 150 ms per generation"},
        {"300", {}, "time limit of 300 ms per generation"},
        {"300", {"--module-budget", "1500"}, "time limit of 1.5 s per generation"},
        {"never", {"--module-budget", "200"}, "time limit of 200 ms per generation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // The tool inherits the variable through std::system. Unsetting it for the case without
        // one also removes a value the tests themselves were started with.
        if (c.environment)
            setenv("KINETA_MODULE_BUDGET", c.environment, 1);
        else
            unsetenv("KINETA_MODULE_BUDGET");
        // The budget option goes before the evaluator and its generation, because options take
        // effect in order.
        std::vector<std::string> all = c.option;
        all.insert(all.end(), args.begin(), args.end());
        Result r = run(all);
        unsetenv("KINETA_MODULE_BUDGET");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.limit), std::string::npos) << r.err;
    }
    // A budget that is no number is said to be one, and the default holds.
    setenv("KINETA_MODULE_BUDGET", "soon", 1);
    Result r = run(args);
    unsetenv("KINETA_MODULE_BUDGET");
    EXPECT_NE(r.err.find("KINETA_MODULE_BUDGET=soon"), std::string::npos) << r.err;
    // The unusable value is reported but does not take effect; the run then ends at the default
    // limit of one second.
    EXPECT_NE(r.err.find("time limit of 1 s per generation"), std::string::npos) << r.err;
    // The edges: an hour is the largest budget taken, a millisecond more is refused.
    for (const char* value : {"3600000", "3600001"}) {
        SCOPED_TRACE(value);
        setenv("KINETA_MODULE_BUDGET", value, 1);
        // This run loads no module, so the message depends on the variable's value alone.
        Result e = run({"--seed", "1"});
        unsetenv("KINETA_MODULE_BUDGET");
        const bool refused = std::string(value) == "3600001";
        // One comparison serves both values: the message must be absent for 3600000, which is 60 *
        // 60 * 1000, and present for 3600001.
        EXPECT_EQ(e.err.find("is not a number of milliseconds from 1 to 3600000") != std::string::npos, refused)
            << e.err;
    }
}

}  // namespace

namespace {

// The commands the tests above do not reach, each checked by what it leaves in the world
// or in the files it writes.
TEST_F(Cli, RemainingCommandsDoWhatTheirMenuItemsDo)
{
    auto states = [&](const std::vector<std::string>& args) { return seededStates(13, args); };
    std::vector<int> base = states({});
    ASSERT_EQ(base.size(), 64400u);
    std::vector<int> up = states({"--scroll", "up", "3"});
    std::vector<int> right = states({"--scroll", "right", "1"});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The reverse directions of the scroll test above: after 3 rows up, row 198 shows row
            // 201 % 200 = 1, and after 1 column right, column 0 shows column 319.
            ASSERT_EQ(at(up, x, y), at(base, x, (y + 3) % H));
            ASSERT_EQ(at(right, x, y), at(base, (x + W - 1) % W, y));
        }

    // Plane editor: each operation on plane 0 (source) and plane 2 (destination) after
    // plane 2 was filled at random; the expected cell from the two bits.
    struct Case {
        const char* op;
        int (*expect)(int p0, int p2);
    } cases[] = {
        {"and", [](int a, int b) { return a & b; }},
        {"or", [](int a, int b) { return a | b; }},
        {"xor", [](int a, int b) { return a ^ b; }},
    };
    // The state before each operation. The runs below repeat the same seed and the same random
    // fill first, so they reach this very world before the operation is applied.
    std::vector<int> mixed = states({"--planes", "random", "2", "50"});
    for (const Case& c : cases) {
        std::vector<int> out = states({"--planes", "random", "2", "50", "--planes", c.op, "0", "2"});
        // Border cells can be included here: they are 0 in both worlds, and each of the three
        // operations gives 0 for two zeros.
        for (size_t k = 0; k < out.size(); ++k) {
            int p0 = mixed[k] & 1, p2 = (mixed[k] >> 2) & 1;
            // The source plane must come out unchanged, and the remaining planes are empty, so the
            // whole state is known and not just plane 2.
            ASSERT_EQ(out[k], p0 | (c.expect(p0, p2) << 2)) << c.op;
        }
    }
    std::vector<int> swapped = states({"--planes", "random", "2", "50", "--planes", "swap", "0", "2"});
    std::vector<int> inverted = states({"--planes", "invert", "0-1"});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(at(swapped, x, y), ((at(mixed, x, y) >> 2) & 1) | ((at(mixed, x, y) & 1) << 2));
            // Inverting planes 0 and 1 flips the two lowest bits. Visible cells alone are
            // compared, because a border column is saved as 0 where this formula would ask for 3.
            ASSERT_EQ(at(inverted, x, y), at(base, x, y) ^ 3);
        }
    // Random with 25 % asks the single-plane fill for density 4, which sets one bit in
    // eight; 75 % sets the complement of that.
    for (auto [percent, expected] : {std::pair{"25", 64400 / 8}, std::pair{"75", 64400 - 64400 / 8}}) {
        // The expected counts are 8,050 and 56,350 of 64,400 cells. The border's 400 cells lower
        // them by about 50 and 350, which the tolerance of 1,500 takes in together with the random
        // spread.
        long set = 0;
        for (int v : states({"--planes", "random", "2", percent}))
            set += (v >> 2) & 1;
        // Border columns hold 0 in a saved pattern, so 400 cells can never be set.
        EXPECT_NEAR(double(set), double(expected), 1500.0) << percent;
    }
    // All planes through the buffer: store, random map, recall brings the world back.
    EXPECT_EQ(states({"--planes", "store", "all", "--random-map", "--planes", "recall", "all"}), base);
    // A swap exchanges world and buffer, so after a store it brings the world back just as a
    // recall does.
    EXPECT_EQ(states({"--planes", "store", "all", "--random-map", "--planes", "bufswap", "all"}), base);

    // Random Rule gives a named random rule; Reset and the histogram go into the log and
    // the screenshot; a palette file loads back what was saved.
    ASSERT_EQ(run({"--random-rule", "--save-rule", "rnd.jc"}).status, 0);
    Result info = run({"info", "rnd.jc", "--json"});
    EXPECT_NE(info.out.find("\"kind\": \"rule\""), std::string::npos) << info.out;
    ASSERT_EQ(run({"--log", "g.jch", "--rule", "n(3323)", "-n", "7", "--reset", "--dump-population"}).status, 0);
    std::string log = slurp(path("g.jch"));
    ASSERT_GE(log.size(), 24u + 532u);
    // Records are a 16-byte name, the generation (32-bit little-endian), 256 counts.
    size_t records = (log.size() - 24) / 532;
    // The number is put together byte by byte, so the result does not depend on the byte order of
    // the machine running the test.
    auto generationOf = [&](size_t r) {
        const unsigned char* g = reinterpret_cast<const unsigned char*>(log.data()) + 24 + r * 532 + 16;
        return uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16 | uint32_t(g[3]) << 24;
    };
    // The counts begin after 16 bytes of name and 4 of generation. They are compared as raw bytes,
    // since just their being different matters.
    auto countsOf = [&](size_t r) { return log.substr(24 + r * 532 + 20, 512); };
    // After seven generations and a reset the dump is for generation 0 again, but of the
    // evolved world.
    EXPECT_EQ(generationOf(records - 1), 0u);
    EXPECT_EQ(generationOf(0), 0u);
    EXPECT_NE(countsOf(records - 1), countsOf(0));

    ASSERT_EQ(
        run({"--palette", std::string(KINETA_SOURCE_DIR) + "/library/rainbow16.jcc", "--save-palette", "p.jcc"}).status,
        0);
    ASSERT_EQ(run({"--save-palette", "default.jcc"}).status, 0);
    // Shows that the loaded palette differs from the default one. Otherwise the round trip below
    // would also pass if --palette did nothing.
    EXPECT_NE(slurp(path("p.jcc")), slurp(path("default.jcc")));
    ASSERT_EQ(run({"--palette", "p.jcc", "--save-palette", "again.jcc"}).status, 0);
    EXPECT_EQ(slurp(path("again.jcc")), slurp(path("p.jcc")));

    ASSERT_EQ(run({"--screenshot", "w.png", "--histogram", "on", "--screenshot", "h.png", "--histogram", "off",
                   "--screenshot", "w2.png"})
                  .status,
              0);
    EXPECT_NE(slurp(path("h.png")), slurp(path("w.png")));
    // Switching the histogram off must restore the very same picture, not just one without bars.
    EXPECT_EQ(slurp(path("w2.png")), slurp(path("w.png")));
}

// --- Outputs decoded: screenshots, the population log, info --------------------------

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode and a string that knows its length let zero bytes and line ends reach the file
    // unchanged.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// The colour the test's own palette gives state s (6-bit components).
std::array<int, 3> testColour(int s) { return {s % 64, (s * 5 + 17) % 64, 63 - s / 4}; }

std::string testPaletteText()
{
    // One heading line and then 256 lines of three components from 0 to 63, one line for each
    // state in order.
    std::string pal = "2 colours of the test's own\r\n";
    for (int s = 0; s < 256; ++s) {
        const auto c = testColour(s);
        pal += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\r\n";
    }
    return pal;
}

TEST_F(Cli, ScreenshotsShowEveryCellThroughThePalette)
{
    writeFileBytes(path("pal.jcc"), testPaletteText());
    // A world of all 256 states, seen at both zooms, and saved as states.
    Result r = run({"--seed", "4", "--random-map", "--palette", "pal.jcc", "--screenshot", "one.png", "--screenshot",
                    "two.png", "--zoom", "2", "--save-pattern", "s.jcp", "--format", "ascii"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int> states = asciiStates("s.jcp");
    ASSERT_EQ(states.size(), size_t(ROW) * H);
    for (int zoom : {1, 2}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const Image img = decodePng(path(zoom == 1 ? "one.png" : "two.png"));
        // Fatal, because a failed decode has no pixels and img.at below would read outside the
        // empty vector.
        ASSERT_EQ(img.error, "");
        ASSERT_EQ(img.width, W * zoom);
        ASSERT_EQ(img.height, H * zoom);
        // Mismatches are counted and the first one is described, so a wrong palette gives one
        // message instead of one for each of up to 256,000 pixels.
        long wrong = 0;
        std::string first;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // At zoom 2 a cell covers 2 x 2 pixels, and the division finds it again: pixel (5,
                // 3) belongs to cell (2, 1).
                const int s = at(states, x / zoom, y / zoom);
                const auto c = testColour(s);
                const uint32_t want = eightBits(c[0]) << 16 | eightBits(c[1]) << 8 | eightBits(c[2]);
                // The increment is reached for wrong pixels alone, and its old value is 0 just
                // once, so first keeps the earliest of them.
                if (img.at(x, y) != want && !wrong++)
                    first = std::to_string(x) + "," + std::to_string(y) + " (state " + std::to_string(s) + ")";
            }
        EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
    }
}

TEST_F(Cli, PopulationLogHoldsExactlyTheRecordsOfTheRun)
{
    Result r = run({"--seed", "3", "--log", "pop.jch", "--log-every", "10", "--rule", "n(3323)", "-n", "30",
                    "--dump-population", "--close-log"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int> start = seededStates(3, {});
    // The world after so many generations, computed without the tool. It wraps at the edges
    // because the run does not switch wrapping off.
    auto after = [&](int generations) {
        std::vector<int> s = start;
        for (int g = 0; g < generations; ++g)
            s = lifeStep(s, true);
        return s;
    };
    auto record = [&](const std::string& rule, int32_t generation, const std::vector<int>& world) {
        std::string rec(rule);
        // The name field is 16 bytes, filled up with zeros: the Life name has 15 characters and
        // gets one.
        rec.resize(16, '\0');
        for (int k = 0; k < 4; ++k)
            rec += char(uint32_t(generation) >> (8 * k));
        // 16 bits are enough for a count: even if all 64,000 visible cells share one state, that
        // is below 65,536. The border columns are left out.
        uint16_t counts[256] = {};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ++counts[at(world, x, y)];
        for (uint16_t c : counts)
            rec += {char(c & 0xFF), char(c >> 8)};
        return rec;
    };
    const std::string life = "NLUKY-0-3-3-2-3";
    const std::vector<int> g30 = after(30);
    // The text has 21 characters, and the carriage return, line feed and 0x1A bring the heading to
    // 24 bytes.
    std::string want = std::string("Kineta population log\r\n\x1a", 24);
    want += record("Identity", 0, start);  // setting the frequency writes one at once
    want += record(life, 0, start);        // so does the reset of the generation by the new rule
    want += record(life, 10, after(10));   // then one every ten generations
    want += record(life, 20, after(20));
    want += record(life, 30, g30);
    want += record(life, 30, g30);  // and the one asked for
    const std::string got = slurp(path("pop.jch"));
    // Equal sizes are required first, since mismatch walks both strings by the length of got.
    ASSERT_EQ(got.size(), want.size());
    // A difference is reported by byte and by record number. For byte 600 that is (600 - 24) / 532
    // = 1, the second record.
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin()) << ", record "
                                         << (diff.first - got.begin() - 24) / 532;

    Result info = run({"info", "pop.jch", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    // The list of rules names each one once, although five of the six records belong to Life.
    for (const std::string& item : {std::string("\"kind\": \"population log\""), std::string("\"records\": 6"),
                                    std::string("\"first generation\": 0"), std::string("\"last generation\": 30"),
                                    "\"rule\": [\"Identity\", \"" + life + "\"]"})
        EXPECT_NE(info.out.find(item), std::string::npos) << item << " in " << info.out;
}

TEST_F(Cli, InfoGivesTheNumbersOfFilesTheTestWrote)
{
    // An experiment: the identity rule with its position records, then a pattern of 100 cells
    // of state 1 (the first the row's border) and the rest state 2, then a palette of three lines.
    const uint32_t P = 10 + 256 * 3 + 17, Q = P + 12;
    std::string exp = {char(69), char(P), char(P >> 8), 0, 0, char(70), char(Q), char(Q >> 8), 0, 0};
    // Each entry p holds p itself, which is why the report must count no entry that differs from
    // the identity.
    for (int p = 0; p < 256; ++p)
        exp += {char(2), char(255), char(p)};
    exp += std::string("\x40\xFF\xFF\x41\xFF\xFF\x42\xFF\xFF\x47\xFF\xFF\xFF\x06\xFF\xFF\xFF", 17);
    // Run lengths are stored as one less than the cells they cover: 99 stands for 100 cells and
    // 64,299 for 64,300, together the 64,400 of a full pattern. The longer count has its high byte
    // first.
    const uint16_t rest = 64400 - 100 - 1;
    const std::string pattern = {
        ':', 0, 0, 12, char(2), char(99), char(0x80), char(7), char(rest >> 8), char(rest), char(0x01), char(6)};
    const std::string palette = "2\r\n0 0 0\r\n1 2 3\r\n4 5 6\r\n";
    writeFileBytes(path("small.jc"), exp + pattern + palette);
    writeFileBytes(path("small.jcp"), "*100,1 64300,2");
    std::string binaryPal = "4\r\n";
    // The remainder s % 4 decides the whole colour, giving (0,0,0), (1,1,0), (2,2,0) and (3,3,63).
    // With the first line the file has 3 + 768 = 771 bytes.
    for (int s = 0; s < 256; ++s)
        binaryPal += {char(s % 4), char(s % 4), char(s % 4 == 3 ? 63 : 0)};  // four colours
    writeFileBytes(path("four.jcc"), binaryPal);
    // Four tracks, the fewest a soundtrack has: the tempo map, one body track of one note,
    // the opening and the closing, each of the last three an end of track alone.
    const std::string endOnly("MTrk\0\0\0\4\0\xFF\x2F\0", 12);
    // Header 14, three short tracks of 12 and the body track of 20 make the 70 bytes expected
    // below. The body's length field of 12 covers its note on, note off and end of track, 4 bytes
    // each with their delta.
    const std::string midi = std::string("MThd\0\0\0\6\0\1\0\4\0\x60", 14) + endOnly +
                             std::string("MTrk\0\0\0\x0C\0\x90\x3C\x40\x60\x80\x3C\x40\0\xFF\x2F\0", 20) + endOnly +
                             endOnly;
    writeFileBytes(path("four.mid"), midi);

    struct Case {
        const char* file;
        std::vector<std::string> items;
    } cases[] = {
        // Visible cells only: the border column of row 1 is not counted. The new colours of
        // states 1 and 2 part them from the states that shared them (91 and 173).
        {"small.jc",
         {"\"size\": " + std::to_string(Q + palette.size()), "\"kind\": \"experiment\"",
          "\"embedded pattern\": " + std::to_string(P), "\"embedded palette\": " + std::to_string(Q),
          "\"entries not identity\": 0", "\"embedded form\": \"binary, compressed\"", "\"distinct states\": 2",
          "\"states\": {\"1\": 99, \"2\": 63901}", "\"distinct colours\": 254", "\"colour of state 1\": \"1 2 3\""}},
        {"small.jcp",
         {"\"size\": 14", "\"kind\": \"pattern\"", "\"form\": \"ASCII, compressed\"", "\"distinct states\": 2",
          "\"states\": {\"1\": 99, \"2\": 63901}"}},
        {"four.jcc",
         {"\"size\": 771", "\"kind\": \"palette\"", "\"form\": \"binary\"", "\"distinct colours\": 4",
          "\"colour of state 1\": \"1 1 0\""}},
        {"four.mid",
         {"\"size\": 70", "\"kind\": \"soundtrack\"", "\"format\": 1", "\"tracks\": 4",
          "{\"track\": 0, \"bytes\": 4, \"role\": \"tempo map\"}", "{\"track\": 1, \"bytes\": 12, \"role\": \"body\"}",
          "{\"track\": 2, \"bytes\": 4, \"role\": \"opening\"}",
          "{\"track\": 3, \"bytes\": 4, \"role\": \"closing\"}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result info = run({"info", c.file, "--json"});
        ASSERT_EQ(info.status, 0) << info.err;
        for (const std::string& item : c.items)
            EXPECT_NE(info.out.find(item), std::string::npos) << item << " in " << info.out;
    }
}

}  // namespace

TEST_F(Cli, RuleStringsAndOtherProgramsPatterns)
{
    Result bad = run({"--rule", "B9/S23"});
    EXPECT_EQ(bad.status, 1);
    // A cell has eight neighbours, so a count of 9 can never occur and the message must point at
    // that part of the rule.
    EXPECT_NE(bad.err.find("Cannot build the rule \"B9/S23\": B9 is not a neighbour count."), std::string::npos)
        << bad.err;

    // The argument is a rule string and not a file. The report shows it in its normal form, with
    // capitals and B3/S23 order, even though it was typed in small letters.
    Result info = run({"info", "b36s23:p320,200"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("name:              B36/S23:P320,200"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("wrap:              off (:P320,200)"), std::string::npos) << info.out;

    // Save Pattern's forms follow the extension; the RLE names the rule with the world's grid.
    Result saved = run({"--seed", "3", "--rule", "B3/S23", "--wrap", "off", "--save-pattern", "w.rle", "--save-pattern",
                        "w.png", "--save-pattern", "w.jcp", "--format", "ascii"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    // rfind with position 0 can match at the start alone, so this is a test of the file's
    // beginning.
    EXPECT_EQ(slurp(path("w.rle")).rfind("x = 320, y = 200, rule = B3/S23:P320,200\n", 0), 0u);
    EXPECT_EQ(slurp(path("w.png")).rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    const std::vector<int> world = asciiStates("w.jcp");
    // Both foreign forms must give back the same states as the ASCII save of the same run. No
    // generations are run after loading, so the edges and the rule play no part in the comparison.
    for (const char* file : {"w.rle", "w.png"}) {
        Result back = run({"--pattern", file, "--save-pattern", "b.jcp", "--format", "ascii"});
        ASSERT_EQ(back.status, 0) << file << ": " << back.err;
        EXPECT_EQ(asciiStates("b.jcp"), world) << file;
    }
    Result info2 = run({"info", "w.rle"});
    EXPECT_NE(info2.out.find("form:              RLE"), std::string::npos) << info2.out;
    EXPECT_NE(info2.out.find("rule:              B3/S23:P320,200"), std::string::npos) << info2.out;
}

TEST_F(Cli, WorldsOfOtherSizesZoomOutToEachBlocksLargestState)
{
    writeFileBytes(path("pal.jcc"), testPaletteText());
    // 67 x 41: blocks of 4 cut by both edges.
    Result r = run({"--size", "67x41", "--seed", "4", "--random-map", "--palette", "pal.jcc", "--screenshot", "one.png",
                    "--screenshot", "quarter.png", "--zoom", "1:4"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image one = decodePng(path("one.png"));
    const Image quarter = decodePng(path("quarter.png"));
    ASSERT_EQ(one.error, "");
    ASSERT_EQ(quarter.error, "");
    ASSERT_EQ(one.width, 67);
    ASSERT_EQ(one.height, 41);
    // 67 columns fill 16 blocks of 4 and leave 3, and 41 rows fill 10 and leave 1; the partial
    // blocks still get a pixel, so the picture is 17 x 11.
    ASSERT_EQ(quarter.width, 17);
    ASSERT_EQ(quarter.height, 11);
    // Every state has a colour of its own in the test palette: colours give the states back.
    std::vector<std::pair<uint32_t, int>> stateOfColour;
    // Two states cannot share a colour: the first component gives s % 64 and the third s / 4,
    // which together fix s. The step to 8 bits keeps different components different, since it
    // multiplies by more than 4.
    for (int s = 0; s < 256; ++s) {
        const auto c = testColour(s);
        stateOfColour.push_back({eightBits(c[0]) << 16 | eightBits(c[1]) << 8 | eightBits(c[2]), s});
    }
    auto state = [&](uint32_t colour) {
        for (const auto& [c, s] : stateOfColour)
            if (c == colour)
                return s;
        // A colour outside the palette gives -1. In the small picture this never equals a block's
        // largest state, which is at least 0, so such a pixel counts as wrong.
        return -1;
    };
    long wrong = 0;
    for (int by = 0; by < 11; ++by)
        for (int bx = 0; bx < 17; ++bx) {
            int largest = 0;
            // The minimum cuts the blocks at the world's edge: the last row of blocks covers row
            // 40 alone, and the last column of blocks covers columns 64 to 66.
            for (int y = by * 4; y < std::min(by * 4 + 4, 41); ++y)
                for (int x = bx * 4; x < std::min(bx * 4 + 4, 67); ++x)
                    largest = std::max(largest, state(one.at(x, y)));
            wrong += state(quarter.at(bx, by)) != largest;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Cli, SizeOptionsRefuseWhatTheyCannotDo)
{
    // The cases refused while the options are read give 2. The last one is made of acceptable
    // options and fails when the picture is to be made, so it gives 1.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"--size", "7x8"}, 2, "--size: a world is 8 to 16384 cells a side, not 7 x 8"},
        {{"--size", "16385x8"}, 2, "not 16385 x 8"},
        {{"--size", "64 x 48"}, 2, "expected a size WIDTHxHEIGHT"},
        {{"--size", "+64x48"}, 2, "expected a size WIDTHxHEIGHT"},
        {{"--threads", "0"}, 2, "--threads: expected a whole number from 1 to 256"},
        {{"--screenshot", "x.png", "--zoom", "1:3"}, 2, "--zoom: expected 1, 2 or 1:K"},
        // Pictures have 16-bit sides: 16384 cells at zoom 2 do not fit.
        {{"--size", "16384x8", "--screenshot", "x.png", "--zoom", "2"}, 1, "at most 32767 pixels a side"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refused picture must not leave a file behind; for the cases that do not name x.png
        // this holds anyway.
        EXPECT_FALSE(std::ifstream(path("x.png")).good());
    }
    // The sides' bounds themselves are taken.
    const Result r = run({"--size", "16384x8", "--size", "8x16384", "--screenshot", "x.png"});
    // The two sizes are applied one after the other, so one run tries the upper bound on both
    // sides. The picture is taken at the second size, 8 x 16384.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(decodePng(path("x.png")).height, 16384);
    // Just inside the picture's bound: 16383 cells at zoom 2 are 32766 pixels.
    const Result z = run({"--size", "16383x8", "--screenshot", "z.png", "--zoom", "2"});
    EXPECT_EQ(z.status, 0) << z.err;
    // One more column would give 16384 * 2 = 32768 pixels, the case refused above.
    EXPECT_EQ(decodePng(path("z.png")).width, 32766);
}

TEST_F(Cli, AResizeEndsTheMovieWithTheFramesOfTheOldSize)
{
    // Without ffprobe the frames cannot be counted, so the test is skipped instead of failing.
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    const Result r = run(
        {"--size", "64x48", "--seed", "2", "--movie", "m.avi", "-n", "2", "--size", "32x32", "-n", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The error output goes into the same file, so that a failing ffprobe shows its own words in
    // the message below.
    const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=width,height,nb_read_frames -of csv=p=0 " +
                            quote(path("m.avi")) + " >" + quote(path("probe.txt")) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(path("probe.txt"));
    // The first frame when recording starts, then one per generation at 64 x 48.
    EXPECT_EQ(slurp(path("probe.txt")), "64,48,3\n");
}
