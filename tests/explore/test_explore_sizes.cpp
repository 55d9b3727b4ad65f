// The explorer on worlds of other sizes than 320 x 200: candidates' final worlds against a
// plain step written here, the measures' counts at odd widths, the finds kept as a rule and
// an RLE of their world, and resumes and merges that refuse another size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/plane.h"
#include "explore/explorer.h"
#include "explore/gallery.h"
#include "explore/measure.h"
#include "interop/rulestring.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ---- the reference: a soup and a step written from their descriptions ----------------------

uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Cells row by row, one byte each (the plane byte: plane 0 is bit 7).
struct World {
    int w = 0, h = 0;
    std::vector<uint8_t> c;
    uint8_t at(int x, int y) const { return c[size_t(y) * size_t(w) + size_t(x)]; }
};

// Cell (x, y) alive when mix(mix(seed ^ "SOUP") + y * w + x) mod 10^6 < percent * 10^4.
World soup(int w, int h, uint64_t seed, int percent)
{
    World s{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
    const uint64_t base = mix(seed ^ 0x534F5550ull);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mix(base + uint64_t(y) * uint64_t(w) + uint64_t(x)) % 1000000 < uint64_t(percent) * 10000)
                s.c[size_t(y) * size_t(w) + size_t(x)] = 0x80;
    return s;
}

// One generation of the eight-neighbour table world: the index is the cell's own byte
// times 256 plus plane 0 of NW, N, NE, SW, S, SE, W, E from bit 7 down; outside an open
// world is empty.
World step(const World& s, const uint8_t* table, bool wrap)
{
    World n{s.w, s.h, std::vector<uint8_t>(s.c.size())};
    auto alive = [&](int x, int y) -> unsigned {
        if (wrap) {
            x = (x + s.w) % s.w;
            y = (y + s.h) % s.h;
        } else if (x < 0 || y < 0 || x >= s.w || y >= s.h) {
            return 0;
        }
        return s.at(x, y) >> 7;
    };
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const unsigned nb = alive(x - 1, y - 1) << 7 | alive(x, y - 1) << 6 | alive(x + 1, y - 1) << 5 |
                                alive(x - 1, y + 1) << 4 | alive(x, y + 1) << 3 | alive(x + 1, y + 1) << 2 |
                                alive(x - 1, y) << 1 | alive(x + 1, y);
            n.c[size_t(y) * size_t(s.w) + size_t(x)] = table[unsigned(s.at(x, y)) << 8 | nb];
        }
    return n;
}

World evolve(World s, const uint8_t* table, bool wrap, int generations)
{
    for (int g = 0; g < generations; ++g)
        s = step(s, table, wrap);
    return s;
}

int population(const World& s)
{
    int n = 0;
    for (uint8_t v : s.c)
        n += v >> 7;
    return n;
}

std::vector<uint8_t> ruleTable(const std::string& text)
{
    std::vector<uint8_t> t(65536);
    interop::RuleSpec spec;
    std::string error;
    EXPECT_TRUE(interop::buildRuleFromString(text, t.data(), spec, error)) << text << ": " << error;
    return t;
}

// The two-state cells of an RLE pattern of 'b' and 'o' runs, row by row, w x h.
std::vector<uint8_t> rleCells(const std::string& text, int& w, int& h)
{
    std::vector<uint8_t> cells;
    size_t i = 0;
    w = h = 0;
    while (i < text.size() && text[i] == '#')
        i = text.find('\n', i) + 1;
    if (std::sscanf(text.c_str() + i, "x = %d, y = %d", &w, &h) != 2 || w <= 0 || h <= 0)
        return cells;
    i = text.find('\n', i) + 1;
    cells.assign(size_t(w) * size_t(h), 0);
    int x = 0, y = 0, n = 0;
    for (; i < text.size() && text[i] != '!'; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            continue;
        }
        const int run = n ? n : 1;
        n = 0;
        if (c == '$') {
            y += run;
            x = 0;
        } else if (c == 'b' || c == 'o') {
            for (int k = 0; k < run && x < w && y < h; ++k, ++x)
                cells[size_t(y) * size_t(w) + size_t(x)] = c == 'o';
        }
    }
    return cells;
}

// The integer after "key": in a JSON line.
long long field(const std::string& line, const std::string& key)
{
    const size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + key.size() + 3);
}

// The last number of the row's plane-0 series: the population at the last generation.
long long finalPopulation(const std::string& line)
{
    const size_t at = line.find("\"pop0_series\":[");
    const size_t end = line.find(']', at);
    const size_t comma = line.rfind(',', end);
    return std::atoll(line.c_str() + comma + 1);
}

// The manifest's start_hash of a world: 64-bit FNV-1a of its cells' bytes row by row.
std::string startHash(const World& s)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t v : s.c)
        hash = (hash ^ v) * 1099511628211ull;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

class ExploreSizes : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kineta-explore-sizes-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream(path("rules.txt")) << "B3/S23\nB36/S23\nB2/S\nB3678/S34678\n";
    }
    void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    struct Result {
        int status;
        std::string err;
    };
    Result run(const std::vector<std::string>& args) const
    {
        std::string cmd = "cd " + quote(dir) + " && exec " + quote(KINETA_CLI) + " explore";
        for (const std::string& a : args)
            cmd += " " + quote(a);
        cmd += " 2>" + quote(path(".err")) + " </dev/null >/dev/null";
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(path(".err"))};
    }

    std::string dir;
};

}  // namespace

// Each candidate's final population (and a kept find's whole final world) equals the plain
// step's from the soup worked out here, at an odd size wrapped and open and at 64 x 64.
TEST_F(ExploreSizes, CandidatesEndAsThePlainStepEndsThem)
{
    const std::vector<std::string> rules = {"B3/S23", "B36/S23", "B2/S", "B3678/S34678"};
    struct Case {
        int w, h;
        bool wrap;
        int generations;
    } cases[] = {{333, 77, true, 120}, {333, 77, false, 90}, {64, 64, true, 150}};
    for (const Case& c : cases) {
        const std::string out = "o" + std::to_string(c.w) + (c.wrap ? "w" : "o");
        const Result r = run({"--family", "rules.txt", "--size", std::to_string(c.w) + "x" + std::to_string(c.h),
                              "--wrap", c.wrap ? "on" : "off", "--generations", std::to_string(c.generations), "--seed",
                              "5", "--verify-generations", "40", "--out", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> rows = lines(slurp(path(out + "/results.jsonl")));
        ASSERT_EQ(rows.size(), rules.size());
        const World start = soup(c.w, c.h, 5, 50);
        int patterns = 0;
        for (size_t k = 0; k < rules.size(); ++k) {
            SCOPED_TRACE(out + " " + rules[k]);
            ASSERT_EQ(field(rows[k], "k"), long(k));
            const std::vector<uint8_t> table = ruleTable(rules[k]);
            const World end = evolve(start, table.data(), c.wrap, c.generations);
            EXPECT_EQ(finalPopulation(rows[k]), population(end));
            EXPECT_EQ(rows[k].find("\"pop0_series\":[" + std::to_string(population(start)) + ","),
                      rows[k].find("\"pop0_series\":["));
            // A kept find: its final world as an RLE pattern of the world's size.
            const std::string rle = path(out + "/experiments/" + std::to_string(k) + ".rle");
            struct stat st {};
            if (::stat(rle.c_str(), &st) != 0)
                continue;
            ++patterns;
            int w = 0, h = 0;
            const std::vector<uint8_t> cells = rleCells(slurp(rle), w, h);
            ASSERT_EQ(w, c.w);
            ASSERT_EQ(h, c.h);
            std::vector<uint8_t> want(end.c.size());
            for (size_t i = 0; i < want.size(); ++i)
                want[i] = end.c[i] >> 7;
            EXPECT_TRUE(cells == want);
            // The experiment beside it is the rule alone, which a .jc of this size holds.
            EXPECT_GT(slurp(path(out + "/experiments/" + std::to_string(k) + ".jc")).size(), 0u);
        }
        EXPECT_GT(patterns, 0) << "no find kept at " << out;
        const std::string manifest = slurp(path(out + "/explore.json"));
        EXPECT_NE(manifest.find("\"size\": \"" + std::to_string(c.w) + "x" + std::to_string(c.h) + "\""),
                  std::string::npos)
            << manifest;
        EXPECT_NE(manifest.find("\"start_hash\": \"" + startHash(start) + "\""), std::string::npos) << manifest;
        EXPECT_NE(slurp(path(out + "/index.html")).find(">world</a>"), std::string::npos);
    }
}

// A resumed run and a merge hold their folders to one world size; a manifest of before
// sizes (no size recorded) is a 320 x 200 one.
TEST_F(ExploreSizes, ResumesAndMergesRefuseAnotherSize)
{
    const std::vector<std::string> base = {"--family", "rules.txt", "--generations", "30", "--no-gallery"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    ASSERT_EQ(run(with({"--out", "plain"})).status, 0);
    EXPECT_EQ(slurp(path("plain/explore.json")).find("size"), std::string::npos);
    const std::string before = slurp(path("plain/results.jsonl"));
    Result r = run(with({"--size", "1024x1024", "--out", "plain"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("size 320x200 there, 1024x1024 here"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path("plain/results.jsonl")), before);
    ASSERT_EQ(run(with({"--size", "64x48", "--out", "small"})).status, 0);
    r = run(with({"--out", "small"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("size 64x48 there, 320x200 here"), std::string::npos) << r.err;
    // The same size resumes.
    EXPECT_EQ(run(with({"--size", "64x48", "--out", "small"})).status, 0);

    // Shards of two sizes do not merge; shards of one size merge into the files of one run.
    ASSERT_EQ(run(with({"--size", "64x48", "--shard", "1/2", "--out", "s1"})).status, 0);
    ASSERT_EQ(run(with({"--shard", "2/2", "--out", "s2"})).status, 0);
    r = run({"--merge", "s1", "s2", "--out", "m"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("320x200"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("64x48"), std::string::npos) << r.err;
    ASSERT_EQ(run(with({"--size", "64x48", "--shard", "2/2", "--out", "s3"})).status, 0);
    r = run({"--merge", "s1", "s3", "--out", "m", "--no-gallery"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path("m/results.jsonl")), slurp(path("small/results.jsonl")));
    EXPECT_EQ(slurp(path("m/explore.json")), slurp(path("small/explore.json")));
    // A merge into a folder of another size is refused the same way.
    r = run({"--merge", "s1", "s3", "--out", "plain"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("size 320x200 there, 64x48 here"), std::string::npos) << r.err;

    r = run(with({"--size", "7x100", "--out", "bad"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--size"), std::string::npos) << r.err;
}

// The counts of a generation at widths whose rows the vector paths do not cover in whole
// blocks, and rows longer than their byte counters hold, against a count made here.
TEST(ExploreSizesMeasures, CountsAndComparisonsAtEveryWidth)
{
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair{333, 77}, {16384, 9}, {9, 8}}) {
        const Geometry g = *Geometry::of(w, h);
        std::vector<uint8_t> a(g.planeBytes()), b(g.planeBytes());
        uint32_t changed = 0, pop = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                a[g.cellOffset(x, y)] = uint8_t(rng() & 0x81);
                b[g.cellOffset(x, y)] = uint8_t(rng() % 3 == 0 ? rng() & 0x81 : a[g.cellOffset(x, y)]);
                changed += a[g.cellOffset(x, y)] != b[g.cellOffset(x, y)];
                pop += a[g.cellOffset(x, y)] >> 7;
            }
        // Noise in the border, which no count may see.
        for (int r = 0; r < g.rows(); ++r)
            a[g.rowOffset(r)] = a[g.rowOffset(r) + size_t(w) + 1] = 0x80;
        for (StatsPath p : {StatsPath::Portable, StatsPath::Sse2, StatsPath::Avx2}) {
            WorldStats s;
            if (!worldStats(p, a.data(), b.data(), s, g))
                continue;
            EXPECT_EQ(s.changed, changed) << w << "x" << h << " path " << int(p);
            EXPECT_EQ(s.pop0, pop) << w << "x" << h << " path " << int(p);
        }
        // A difference in the last cell of the last row is seen, from any hint.
        std::vector<uint8_t> c = a;
        EXPECT_EQ(differingRow(a.data(), c.data(), 1, g), 0);
        c[g.cellOffset(w - 1, h - 1)] ^= 0x80;
        EXPECT_EQ(differingRow(a.data(), c.data(), 2, g), h);
        size_t hint = g.stride() + 1;
        EXPECT_FALSE(sameWorld(a.data(), c.data(), hint, g));
        hint = g.stride() + 1;
        EXPECT_TRUE(sameWorld(a.data(), a.data(), hint, g));
    }
}

// A world that flips every cell each generation oscillates everywhere: shares of the whole
// window, whose frames are padded to whole words at this width.
TEST(ExploreSizesMeasures, WindowSharesCountOnlyTheWorldsCells)
{
    std::vector<uint8_t> flip(65536);
    for (unsigned i = 0; i < 65536; ++i)
        flip[i] = uint8_t((i >> 8) ^ 0x80);
    for (auto [w, h] : {std::pair{65, 9}, {333, 77}}) {
        RunSettings s;
        s.size = *Geometry::of(w, h);
        s.generations = 300;
        const WindowRows wr = windowRows(s.size);
        EXPECT_EQ(wr.cells, size_t(wr.count) * size_t(w));
        EXPECT_EQ(wr.stride % 8, 0u);
        Runner runner(s);
        std::vector<uint8_t> start(s.size.planeBytes());
        seededSoup(start.data(), 3, 50, s.size);
        const Measures m = runner.run(flip.data(), start.data());
        EXPECT_EQ(m.period, 2);
        EXPECT_EQ(m.quietShare, 0.0) << w;
        EXPECT_EQ(m.oscillatingShare, 1.0) << w;
        EXPECT_EQ(m.aperiodicShare, 0.0) << w;
        EXPECT_EQ(m.strobePeriod, 2);
        // The final world is generation 300's: the start again.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(runner.world()[s.size.cellOffset(x, y)], start[s.size.cellOffset(x, y)]) << x << "," << y;
    }
    // The default world's window is the one the constants describe.
    const WindowRows d = windowRows(Geometry());
    EXPECT_EQ(d.first, WINDOW_ROW_STEP / 2);
    EXPECT_EQ(d.count, WINDOW_ROWS);
    EXPECT_EQ(d.cells, size_t(WINDOW_CELLS));
    // A very wide world keeps fewer rows, within the bound.
    const WindowRows wide = windowRows(*Geometry::of(16384, 16384));
    EXPECT_LE(wide.cells, size_t(WINDOW_CELLS_MAX));
    EXPECT_GE(wide.count, 8);
}

// Thumbnails of other sizes: a small world enlarged by a whole factor and centred, a large
// one reduced by blocks in which a lone live cell still shows.
TEST(ExploreSizesGallery, ThumbnailsScaleTheWorldIntoThePicture)
{
    const Geometry small = *Geometry::of(64, 64);
    std::vector<uint8_t> p(small.planeBytes());
    p[small.cellOffset(0, 0)] = byteOf(1);
    p[small.cellOffset(63, 63)] = byteOf(2);
    std::vector<uint8_t> t = thumbnailStates(p.data(), small);
    ASSERT_EQ(t.size(), size_t(320 * 200));
    // 64 x 64 at 3:1 is 192 x 192, from (64, 4).
    auto px = [&](int x, int y) { return t[size_t(y) * 320 + size_t(x)]; };
    EXPECT_EQ(px(64, 4), 1);
    EXPECT_EQ(px(66, 6), 1);
    EXPECT_EQ(px(67, 4), 0);
    EXPECT_EQ(px(63, 4), 0);
    EXPECT_EQ(px(64 + 191, 4 + 191), 2);
    EXPECT_EQ(px(64 + 192, 4 + 191), 0);
    int lit = 0;
    for (uint8_t v : t)
        lit += v != 0;
    EXPECT_EQ(lit, 18);

    // 1000 x 100 in blocks of 4: 250 x 25 pixels from (35, 87).
    const Geometry wide = *Geometry::of(1000, 100);
    std::vector<uint8_t> q(wide.planeBytes());
    q[wide.cellOffset(999, 99)] = 0x80;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            q[wide.cellOffset(x, y)] = byteOf(2);
    q[wide.cellOffset(1, 1)] = 0x80;
    t = thumbnailStates(q.data(), wide);
    EXPECT_EQ(px(35, 87), 2);             // the commonest non-zero state of its block
    EXPECT_EQ(px(35 + 249, 87 + 24), 1);  // a lone cell in the last block
    lit = 0;
    for (uint8_t v : t)
        lit += v != 0;
    EXPECT_EQ(lit, 2);
    // The default world is drawn as it is.
    const std::vector<uint8_t> none(PLANE_SIZE);
    EXPECT_EQ(thumbnailPng(none.data(), defaultPalette), thumbnailPng(none.data(), defaultPalette, Geometry()));
}

// An 8-bit Windows bitmap of w x h pixels, pixel value = state, rows bottom-up.
std::string bitmapFile(int w, int h, const std::vector<uint8_t>& pixels)
{
    const uint32_t row = uint32_t(w + 3) / 4 * 4, bits = 14 + 40 + 1024;
    std::string f(bits + row * uint32_t(h), '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            f[at + size_t(i)] = char(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, uint32_t(f.size()), 4);
    put(10, bits, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, 8, 2);
    put(46, 256, 4);
    for (int i = 0; i < 256; ++i)
        put(54 + 4 * size_t(i), uint32_t(i) * 0x010101u, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[bits + size_t(h - 1 - y) * row + size_t(x)] = char(pixels[size_t(y) * size_t(w) + size_t(x)]);
    return f;
}

// --pattern with --size: the pattern placed in an empty world of that size (a bitmap smaller
// than the world, centred as the program centres it), run as the soup is.
TEST_F(ExploreSizes, APatternStartsInAWorldOfTheSize)
{
    // A glider and a blinker, 7 x 3: centred in the 96 x 40 world, its top-left cell at
    // ((96 - 7) / 2, (40 - 3) / 2) = (44, 18).
    std::vector<uint8_t> pixels(7 * 3);
    const std::pair<int, int> live[] = {{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {5, 0}, {5, 1}, {5, 2}};
    for (auto [x, y] : live)
        pixels[size_t(y) * 7 + size_t(x)] = 1;
    std::ofstream(path("two.bmp"), std::ios::binary) << bitmapFile(7, 3, pixels);
    std::ofstream(path("life.txt")) << "B3/S23\n";
    const Result r = run({"--family", "life.txt", "--size", "96x40", "--pattern", "two.bmp", "--generations", "100",
                          "--no-verify", "--out", "p"});
    ASSERT_EQ(r.status, 0) << r.err;
    World start{96, 40, std::vector<uint8_t>(96 * 40)};
    for (auto [x, y] : live)
        start.c[size_t(18 + y) * 96 + size_t(44 + x)] = 0x80;
    const std::vector<std::string> rows = lines(slurp(path("p/results.jsonl")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].find("\"pop0_series\":[8,"), rows[0].find("\"pop0_series\":[")) << rows[0];
    const std::vector<uint8_t> table = ruleTable("B3/S23");
    // The glider meets the world's edge before generation 100 and wraps round.
    const World end = evolve(start, table.data(), true, 100);
    EXPECT_EQ(finalPopulation(rows[0]), population(end));
    EXPECT_NE(slurp(path("p/explore.json")).find("\"start\": \"pattern two.bmp\""), std::string::npos);
    EXPECT_NE(slurp(path("p/explore.json")).find("\"start_hash\": \"" + startHash(start) + "\""), std::string::npos);
    // The same pattern in the 320 x 200 world is another exploration.
    EXPECT_EQ(run({"--family", "life.txt", "--pattern", "two.bmp", "--generations", "100", "--no-verify", "--out", "p"})
                  .status,
              1);
}

// A world large enough to split into bands: one candidate per worker and the threads left
// over splitting its generations give the files of one thread, and the plain step's worlds.
TEST_F(ExploreSizes, BandsOfALargeWorldGiveTheFilesOfOneThread)
{
    std::ofstream(path("two.txt")) << "345/2/4\nB3/S23\n";
    const std::vector<std::string> base = {"--family", "two.txt", "--size", "600x500",    "--generations",
                                           "60",       "--seed",  "4",      "--no-verify"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    ASSERT_EQ(run(with({"--jobs", "1", "--out", "one"})).status, 0);
    ASSERT_EQ(run(with({"--jobs", "6", "--out", "six"})).status, 0);  // two workers of three threads
    for (const char* f : {"results.csv", "results.jsonl", "index.html", "explore.json"})
        EXPECT_TRUE(slurp(path(std::string("one/") + f)) == slurp(path(std::string("six/") + f))) << f;
    const std::vector<std::string> rows = lines(slurp(path("six/results.jsonl")));
    ASSERT_EQ(rows.size(), 2u);
    const World start = soup(600, 500, 4, 50);
    for (size_t k = 0; k < 2; ++k) {
        const std::vector<uint8_t> table = ruleTable(k == 0 ? "345/2/4" : "B3/S23");
        EXPECT_EQ(finalPopulation(rows[k]), population(evolve(start, table.data(), true, 60))) << k;
    }
}

// The same with an RLE start: placed as the batch tool places it in a world of that size
// (its whole world saved back), and run on from there as the plain step runs it.
TEST_F(ExploreSizes, AnRleStartIsPlacedAsTheProgramPlacesIt)
{
    std::ofstream(path("two.rle")) << "x = 7, y = 3, rule = B3/S23\nbo4bo$2bo3bo$3o3bo!\n";
    std::ofstream(path("life.txt")) << "B3/S23\n";
    const std::string cmd = "cd " + quote(dir) + " && " + quote(KINETA_CLI) +
                            " --size 96x40 --pattern two.rle --save-pattern placed.rle >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int w = 0, h = 0;
    const std::vector<uint8_t> placed = rleCells(slurp(path("placed.rle")), w, h);
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 40);
    World start{96, 40, std::vector<uint8_t>(96 * 40)};
    int minX = 96, minY = 40, maxX = -1, maxY = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 96; ++x)
            if (placed[size_t(y) * 96 + size_t(x)]) {
                start.c[size_t(y) * 96 + size_t(x)] = 0x80;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // The pattern whole, near the middle.
    ASSERT_EQ(population(start), 8);
    EXPECT_EQ(maxX - minX, 6);
    EXPECT_EQ(maxY - minY, 2);
    EXPECT_LE(std::abs(minX - (96 - 7) / 2), 1);
    EXPECT_LE(std::abs(minY - (40 - 3) / 2), 1);
    const Result r = run({"--family", "life.txt", "--size", "96x40", "--pattern", "two.rle", "--generations", "100",
                          "--no-verify", "--out", "p"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines(slurp(path("p/results.jsonl")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].find("\"pop0_series\":[8,"), rows[0].find("\"pop0_series\":[")) << rows[0];
    // The start itself, cell for cell: the manifest's hash of it (64-bit FNV-1a of the
    // cells' bytes row by row), and the final population from it (on a torus a start moved
    // elsewhere would end with the same population).
    EXPECT_NE(slurp(path("p/explore.json")).find("\"start_hash\": \"" + startHash(start) + "\""), std::string::npos)
        << startHash(start) << "\n"
        << slurp(path("p/explore.json"));
    const std::vector<uint8_t> table = ruleTable("B3/S23");
    EXPECT_EQ(finalPopulation(rows[0]), population(evolve(start, table.data(), true, 100)));
}
