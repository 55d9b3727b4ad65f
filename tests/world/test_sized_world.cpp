// Worlds of other sizes through the world's own step and operations, each checked against a
// plain second implementation written here from the definitions of the world types and
// passes (neighbour bits, sums, lines, the two random sources, textures, histogram bars),
// never against the program's own kernels. The 320 x 200 world comes back as from a fresh
// start after a trip to other sizes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "display/painter.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/bandpool.h"
#include "engine/geometry.h"
#include "engine/kernels.h"
#include "engine/randtab.h"
#include "engine/worldmode.h"
#include "rules/rule.h"
#include "world/celldraw.h"
#include "world/history.h"
#include "world/selection.h"
#include "world/turn.h"
#include "world/worldops.h"
#include "worldfixture.h"

namespace {

// ---------------------------------------------------------------------------------------
// The reference: a world is w x h cell bytes, row by row, with no border at all.

struct Cells {
    int w = 0, h = 0;
    std::vector<uint8_t> c;
    Cells() = default;
    Cells(int width, int height) : w(width), h(height), c(size_t(width) * size_t(height), 0) {}
    uint8_t& at(int x, int y) { return c[size_t(y) * size_t(w) + size_t(x)]; }
    uint8_t at(int x, int y) const { return c[size_t(y) * size_t(w) + size_t(x)]; }
    // Outside the world: the opposite edge when wrapped, 0 when open.
    uint8_t get(int x, int y, bool wrap) const
    {
        if (wrap) {
            x = ((x % w) + w) % w;
            y = ((y % h) + h) % h;
        } else if (x < 0 || y < 0 || x >= w || y >= h) {
            return 0;
        }
        return at(x, y);
    }
    bool operator==(const Cells&) const = default;
};

uint8_t stateOfRef(uint8_t b) { return uint8_t((b << 1) | (b >> 7)); }
uint8_t byteOfRef(uint8_t s) { return uint8_t((s >> 1) | (s << 7)); }
int bit7(uint8_t b) { return b >> 7; }

// The columns (or rows) next to each one: -1 where an open world has none.
std::vector<int> neighbours(int n, int d, bool wrap)
{
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int j = i + d;
        v[size_t(i)] = (j >= 0 && j < n) ? j : wrap ? (j + n) % n : -1;
    }
    return v;
}

// Own byte above the plane-0 bits of NW, N, NE, SW, S, SE, W, E.
Cells ref2d(const Cells& in, const std::vector<uint8_t>& t, bool wrap)
{
    Cells out(in.w, in.h);
    const std::vector<int> left = neighbours(in.w, -1, wrap), right = neighbours(in.w, 1, wrap);
    const std::vector<int> up = neighbours(in.h, -1, wrap), down = neighbours(in.h, 1, wrap);
    auto bit = [&](int x, int y) { return (x < 0 || y < 0) ? 0 : bit7(in.at(x, y)); };
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const int l = left[size_t(x)], r = right[size_t(x)], u = up[size_t(y)], d = down[size_t(y)];
            const int nb = bit(l, u) << 7 | bit(x, u) << 6 | bit(r, u) << 5 | bit(l, d) << 4 | bit(x, d) << 3 |
                           bit(r, d) << 2 | bit(l, y) << 1 | bit(r, y);
            out.at(x, y) = t[size_t(in.at(x, y)) << 8 | size_t(nb)];
        }
    return out;
}

// Always wrapped: planes 0..4 of the own state above the masked sum of the neighbours' states.
Cells refSum(const Cells& in, const std::vector<uint8_t>& t, int16_t aux, bool eight)
{
    const int m = (aux & 0xFF) ? (aux & 0xFF) : 0xFF;
    Cells out(in.w, in.h);
    const std::vector<int> left = neighbours(in.w, -1, true), right = neighbours(in.w, 1, true);
    const std::vector<int> up = neighbours(in.h, -1, true), down = neighbours(in.h, 1, true);
    auto v = [&](int x, int y) { return stateOfRef(in.at(x, y)) & m; };
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const int l = left[size_t(x)], r = right[size_t(x)], u = up[size_t(y)], d = down[size_t(y)];
            int s = v(x, u) + v(l, y) + v(r, y) + v(x, d);
            if (eight)
                s += v(l, u) + v(r, u) + v(l, d) + v(r, d);
            out.at(x, y) = t[size_t(stateOfRef(in.at(x, y)) & 0x1F) * 2048 + size_t(s)];
        }
    return out;
}

// Row 0 is the line, the rows below its history: a new row 0, the old rows pushed down one.
Cells ref1d(const Cells& in, const std::vector<uint8_t>& t, int bits, bool wrap)
{
    Cells out(in.w, in.h);
    for (int y = 1; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            out.at(x, y) = in.at(x, y - 1);
    auto v = [&](int x) { return int(stateOfRef(in.get(x, 0, wrap))); };
    for (int x = 0; x < in.w; ++x) {
        int nb = 0;
        if (bits == 1) {
            const int d[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
            for (int k = 0; k < 8; ++k)
                nb = nb << 1 | bit7(in.get(x + d[k], 0, wrap));
        } else if (bits == 2) {
            nb = (v(x - 2) & 3) << 6 | (v(x - 1) & 3) << 4 | (v(x + 1) & 3) << 2 | (v(x + 2) & 3);
        } else {
            nb = (v(x - 1) & 15) << 4 | (v(x + 1) & 15);
        }
        out.at(x, 0) = t[size_t(in.at(x, 0)) << 8 | size_t(nb)];
    }
    return out;
}

// The world types as the step chooses them.
enum class Kind { Table, Sum8, Sum4, Line1, Line2, Line4 };
struct WorldKind {
    const char* name;
    Kind kind;
    bool wrap;
};
const WorldKind KINDS[] = {
    {"2d-wrapped", Kind::Table, true},  {"2d-open", Kind::Table, false},    {"sum8", Kind::Sum8, false},
    {"sum4", Kind::Sum4, true},         {"1d8-wrapped", Kind::Line1, true}, {"1d8-open", Kind::Line1, false},
    {"1d4-wrapped", Kind::Line2, true}, {"1d4-open", Kind::Line2, false},   {"1d2-wrapped", Kind::Line4, true},
    {"1d2-open", Kind::Line4, false},
};

Cells refStep(const WorldKind& k, const Cells& in, const std::vector<uint8_t>& t, int16_t aux)
{
    switch (k.kind) {
    case Kind::Table: return ref2d(in, t, k.wrap);
    case Kind::Sum8: return refSum(in, t, aux, true);
    case Kind::Sum4: return refSum(in, t, aux, false);
    case Kind::Line1: return ref1d(in, t, 1, k.wrap);
    case Kind::Line2: return ref1d(in, t, 2, k.wrap);
    case Kind::Line4: return ref1d(in, t, 4, k.wrap);
    }
    return in;
}

// ---------------------------------------------------------------------------------------
// Tables, written from what they mean.

using Table = std::vector<uint8_t>;

// B3/S23 on plane 0 of the eight-neighbour index.
Table lifeTable()
{
    Table t(65536);
    for (int i = 0; i < 65536; ++i) {
        const int n = std::popcount(unsigned(i & 0xFF));
        const bool alive = (i >> 8) & 0x80;
        t[size_t(i)] = (n == 3 || (alive && n == 2)) ? 0x80 : 0;
    }
    return t;
}

Table randomTable(uint32_t seed)
{
    std::mt19937 gen(seed);
    Table t(65536);
    for (uint8_t& b : t)
        b = uint8_t(gen());
    return t;
}

// Four states that read the cell's own planes: 0 is born on 3 live neighbours, 1 (live)
// stays on 2 or 3 and else fades to 2, 2 fades to 3 (which counts as live, plane 0 being
// set), 3 dies; any other state halves.
Table decayTable()
{
    Table t(65536);
    for (int i = 0; i < 65536; ++i) {
        const int s = stateOfRef(uint8_t(i >> 8));
        const int n = std::popcount(unsigned(i & 0xFF));
        int next = s / 2;
        if (s == 0)
            next = n == 3 ? 1 : 0;
        else if (s == 1)
            next = (n == 2 || n == 3) ? 1 : 2;
        else if (s == 2)
            next = 3;
        else if (s == 3)
            next = 0;
        t[size_t(i)] = byteOfRef(uint8_t(next));
    }
    return t;
}

// Life through the sum index (with the plane-0 mask the sum counts live neighbours).
Table sumLifeTable()
{
    Table t(65536);
    for (int i = 0; i < 65536; ++i) {
        const int own = i >> 11, s = i & 0x7FF;
        t[size_t(i)] = (s == 3 || ((own & 1) && s == 2)) ? 0x80 : 0;
    }
    return t;
}

// Several states from the own planes and the sum.
Table sumStatesTable()
{
    Table t(65536);
    for (int i = 0; i < 65536; ++i) {
        const int own = i >> 11, s = i & 0x7FF;
        t[size_t(i)] = byteOfRef(uint8_t((own * 7 + s * 3 + (s >> 4)) & 0x1F));
    }
    return t;
}

struct TableCase {
    const char* name;
    Table table;
    int16_t aux;     // for the sum worlds
    bool planeZero;  // start from cells of plane 0 only
};

std::vector<TableCase> tablesFor(Kind k)
{
    std::vector<TableCase> v;
    if (k == Kind::Sum8 || k == Kind::Sum4) {
        v.push_back({"sum-life", sumLifeTable(), 1, true});
        v.push_back({"random", randomTable(7), 0, false});
        v.push_back({"states-mask-0F", sumStatesTable(), 0x0F, false});
        v.push_back({"states-aux-256", sumStatesTable(), 256, false});
    } else {
        v.push_back({"life", lifeTable(), 0, true});
        v.push_back({"random", randomTable(11), 0, false});
        v.push_back({"decay", decayTable(), 0, false});
    }
    return v;
}

Cells randomCells(int w, int h, uint32_t seed, bool planeZero)
{
    Cells c(w, h);
    std::mt19937 gen(seed);
    for (uint8_t& b : c.c) {
        const uint32_t r = gen();
        b = planeZero ? ((r & 3) == 0 ? 0x80 : 0) : uint8_t(r);
    }
    return c;
}

// ---------------------------------------------------------------------------------------
// The reference random sources: the additive feedback generator and RANDBIT's register.

struct RefRandom {
    uint32_t s[31];
    int f = 3, r = 0;
    explicit RefRandom(uint32_t x)
    {
        s[0] = x;
        for (int i = 1; i < 31; ++i)
            s[i] = 1103515245u * s[i - 1] + 12345u;
        for (int i = 0; i < 310; ++i)
            next();
    }
    uint32_t next()
    {
        s[f] += s[r];
        const uint32_t out = (s[f] >> 1) & 0x7FFFFFFF;
        if (++f >= 31) {
            f = 0;
            ++r;
        } else if (++r >= 31) {
            r = 0;
        }
        return out;
    }
    // A fill of n bytes: three bytes per value, then one value per leftover byte.
    void fill(uint8_t* p, size_t n, uint8_t mask)
    {
        auto put = [&](uint8_t& b, uint8_t v) { b = uint8_t((b & ~mask) | (v & mask)); };
        size_t k = 0;
        for (size_t g = 0; g < n / 3; ++g, k += 3) {
            const uint32_t v = next();
            put(p[k], uint8_t(v));
            put(p[k + 1], uint8_t(v >> 8));
            put(p[k + 2], uint8_t(v >> 16));
        }
        for (; k < n; ++k)
            put(p[k], uint8_t(next()));
    }
};

uint32_t lfsrStep(uint32_t& s)
{
    const uint32_t o = s & 1, f = (s ^ (s >> 3)) & 1;
    s = (s >> 1) | (f << 30);
    return o;
}

void refRandbit(uint8_t* p, size_t n, uint32_t& s, uint8_t set, uint8_t keep, int16_t density)
{
    const unsigned t = unsigned(density) & 0xFF;
    for (size_t k = 0; k < n; ++k) {
        if (density == 0) {
            const uint32_t o = lfsrStep(s);
            p[k] = uint8_t((p[k] & keep) | (o == 0 ? set : 0));
            continue;
        }
        const uint32_t o1 = lfsrStep(s);
        if ((s >> 19) & 1 || (s >> 24) & 1) {
            p[k] = uint8_t(p[k] & keep);
            continue;
        }
        const uint32_t o2 = lfsrStep(s), o3 = lfsrStep(s);
        const unsigned v = 4 * o1 + 2 * o2 + o3;
        p[k] = uint8_t((p[k] & keep) | (v >= t ? set : 0));
    }
}

// The visible block of a w x h world as the program lays it out: rows of w + 2 bytes.
struct Block {
    int w, h;
    std::vector<uint8_t> b;
    Block(int width, int height) : w(width), h(height), b(size_t(width + 2) * size_t(height), 0) {}
    uint8_t& cell(int x, int y) { return b[size_t(y) * size_t(w + 2) + size_t(x + 1)]; }
};

// ---------------------------------------------------------------------------------------
// The program's world.

Geometry geometryOf(int w, int h)
{
    auto g = Geometry::of(w, h);
    EXPECT_TRUE(g.has_value()) << w << "x" << h;
    return g.value_or(Geometry());
}

void putCells(const Cells& c)
{
    const Geometry& g = amap.geometry();
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            amap.oldv()[g.cellOffset(x, y)] = c.at(x, y);
}

Cells worldCells()
{
    const Geometry& g = amap.geometry();
    Cells c(g.width(), g.height());
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            c.at(x, y) = amap.oldv()[g.cellOffset(x, y)];
    return c;
}

Block worldBlock()
{
    const Geometry& g = amap.geometry();
    Block b(g.width(), g.height());
    std::memcpy(b.b.data(), amap.oldv() + g.visibleStart(), b.b.size());
    return b;
}

// Leftovers where no cell lives: the old plane's border ring and the whole new plane. The
// kernels make the ring they need themselves and write every cell of the new plane.
void scribbleOutsideCells()
{
    const Geometry& g = amap.geometry();
    std::memset(amap.newv(), 0xA5, g.used());
    uint8_t* p = amap.oldv();
    std::memset(p, 0xFF, g.stride());
    std::memset(p + g.rowOffset(g.height() + 1), 0xFF, g.stride());
    for (int r = 1; r <= g.height(); ++r) {
        p[g.rowOffset(r)] = 0xFF;
        p[g.rowOffset(r) + g.stride() - 1] = 0xFF;
    }
}

void setTable(const Table& t)
{
    std::memcpy(arule.ltab(), t.data(), t.size());
    tableChanged();
}

void chooseKind(const WorldKind& k, int16_t aux)
{
    resetWorldMode();
    oned = k.kind == Kind::Line1 ? True : False;
    oned2 = k.kind == Kind::Line2 ? True : False;
    oned4 = k.kind == Kind::Line4 ? True : False;
    margn = k.kind == Kind::Sum8 ? True : False;
    laplace = k.kind == Kind::Sum4 ? True : False;
    stotmask = aux;
    amap.settorus(k.wrap ? True : False);
}

// The first cell where two worlds differ, for a readable failure.
std::string firstDifference(const Cells& got, const Cells& want)
{
    if (got.w != want.w || got.h != want.h)
        return "sizes differ";
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
            if (got.at(x, y) != want.at(x, y))
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(got.at(x, y)) + ", expected " + std::to_string(want.at(x, y));
    return "equal";
}

// Every test leaves the 320 x 200 world behind it, as the other world tests expect.
class SizedWorldTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(arule.load(""));
        amap.setthreads(0);
    }
    void TearDown() override
    {
        if (amap.pophfile())
            amap.pophist(nullptr);
        amap.setthreads(0);
        setBitParallel(true);
        resizeWorld(Geometry());
        resetPalette();
        arule.load("");
        resetWorldMode();
        WorldTest::SetUp();
    }
};

struct Size {
    int w, h, generations;
};

// Runs every table of a world type at each size through turn() one generation at a time
// (checking each) and, for the 2D worlds, through generationSteps() all at once.
void runKindAtSizes(const WorldKind& k, const std::vector<Size>& sizes)
{
    // The table world twice: with its bit-word routes and with the table everywhere.
    const std::vector<bool> routes = k.kind == Kind::Table ? std::vector<bool>{true, false} : std::vector<bool>{true};
    for (const Size& s : sizes) {
        for (const TableCase& tc : tablesFor(k.kind)) {
            for (const bool bits : routes) {
                SCOPED_TRACE(std::string(k.name) + " " + tc.name + " at " + std::to_string(s.w) + "x" +
                             std::to_string(s.h) + (bits ? "" : ", table route"));
                setBitParallel(bits);
                ASSERT_TRUE(resizeWorld(geometryOf(s.w, s.h)));
                chooseKind(k, tc.aux);
                setTable(tc.table);
                const Cells start = randomCells(s.w, s.h, uint32_t(s.w * 31 + s.h), tc.planeZero);
                scribbleOutsideCells();
                putCells(start);
                Cells want = start;
                for (int g = 0; g < s.generations; ++g) {
                    turn();
                    want = refStep(k, want, tc.table, tc.aux);
                    const Cells got = worldCells();
                    ASSERT_TRUE(got == want) << "generation " << g + 1 << ": " << firstDifference(got, want);
                }
                EXPECT_EQ(generation, s.generations);
                if (k.kind == Kind::Table && s.generations >= 3) {
                    // Many generations at once: the cells may stay bit words in between.
                    putCells(start);
                    ascreen.setgeneration(0);
                    EXPECT_EQ(generationSteps(s.generations), s.generations);
                    const Cells got = worldCells();
                    EXPECT_TRUE(got == want) << "generationSteps: " << firstDifference(got, want);
                }
            }
        }
    }
    setBitParallel(true);
}

class EveryWorldType : public SizedWorldTest, public ::testing::WithParamInterface<WorldKind> {};

TEST_P(EveryWorldType, EqualsThePlainStepAtSmallAndOddSizes)
{
    runKindAtSizes(GetParam(), {{8, 8, 24}, {9, 8, 24}, {8, 9, 24}, {13, 11, 12}, {333, 77, 10}});
}

TEST_P(EveryWorldType, EqualsThePlainStepAtLargeSizes) { runKindAtSizes(GetParam(), {{1024, 1024, 3}}); }

TEST_P(EveryWorldType, EqualsThePlainStepAt4000x3000)
{
    // Two generations: the point is the size, the tables are covered above. The table world
    // runs Life (its bit-word route) and a random table.
    const WorldKind& k = GetParam();
    const std::vector<TableCase> tables = tablesFor(k.kind);
    for (size_t i = k.kind == Kind::Table ? 0 : 1; i < 2; ++i) {
        const TableCase& tc = tables[i];
        SCOPED_TRACE(tc.name);
        ASSERT_TRUE(resizeWorld(geometryOf(4000, 3000)));
        chooseKind(k, tc.aux);
        setTable(tc.table);
        Cells want = randomCells(4000, 3000, 4000, tc.planeZero);
        scribbleOutsideCells();
        putCells(want);
        for (int g = 0; g < 2; ++g) {
            turn();
            want = refStep(k, want, tc.table, tc.aux);
        }
        const Cells got = worldCells();
        EXPECT_TRUE(got == want) << firstDifference(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Sized, EveryWorldType, ::testing::ValuesIn(KINDS),
                         [](const ::testing::TestParamInfo<WorldKind>& i) {
                             std::string n = i.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// ---------------------------------------------------------------------------------------
// Bands on threads: the same bytes, borders included, for any count.

TEST_F(SizedWorldTest, BandsGiveTheSameBytesForOneTwoThreeAndEightThreads)
{
    const Size sizes[] = {{1024, 1024, 3}, {700, 901, 2}};
    const WorldKind kinds[] = {KINDS[0], KINDS[1], KINDS[2], KINDS[3], KINDS[4], KINDS[7]};
    for (const Size& s : sizes)
        for (const WorldKind& k : kinds) {
            const TableCase tc = tablesFor(k.kind)[k.kind == Kind::Table ? 0 : 1];
            SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(s.w) + "x" + std::to_string(s.h));
            const Cells start = randomCells(s.w, s.h, 77, tc.planeZero);
            Cells want = start;
            for (int g = 0; g < s.generations; ++g)
                want = refStep(k, want, tc.table, tc.aux);
            Bytes first;
            for (int threads : {1, 2, 3, 8}) {
                SCOPED_TRACE(threads);
                ASSERT_TRUE(resizeWorld(geometryOf(s.w, s.h)));
                amap.setthreads(threads);
                ASSERT_EQ(amap.pool()->threads(), threads);
                chooseKind(k, tc.aux);
                setTable(tc.table);
                scribbleOutsideCells();
                putCells(start);
                for (int g = 0; g < s.generations; ++g)
                    turn();
                const Cells got = worldCells();
                EXPECT_TRUE(got == want) << firstDifference(got, want);
                // The whole plane, border ring included.
                const Bytes plane(amap.oldv(), amap.oldv() + amap.geometry().used());
                if (first.empty())
                    first = plane;
                else
                    EXPECT_TRUE(plane == first) << "the plane differs from one thread's";
            }
        }
}

// ---------------------------------------------------------------------------------------
// Per-generation inputs, fills and textures: the program's generators against the reference.

TEST_F(SizedWorldTest, RandomAndPatternedInputFollowTheWorldsRows)
{
    // The reference generator is the one the fills are defined by: after seed 1 its first
    // values are these, and seven bytes of a fill are BD C1 E9 02 A1 8A 9B.
    {
        RefRandom r(1);
        EXPECT_EQ(r.next(), 2078917053u);
        EXPECT_EQ(r.next(), 143302914u);
        EXPECT_EQ(r.next(), 1027100827u);
        RefRandom f(1);
        uint8_t seven[7] = {};
        f.fill(seven, 7, 0xFF);
        EXPECT_EQ(Bytes(seven, seven + 7), (Bytes{0xBD, 0xC1, 0xE9, 0x02, 0xA1, 0x8A, 0x9B}));
        // RANDBIT's register: from 0 at half density every bit is set; density 8 sets none.
        Bytes cells(50, 0x5A);
        uint32_t zero = 0;
        refRandbit(cells.data(), cells.size(), zero, 0x01, 0xFE, 0);
        EXPECT_EQ(cells, Bytes(50, 0x5B));
        uint32_t reg = 12345;
        refRandbit(cells.data(), cells.size(), reg, 0x01, 0xFE, 8);
        EXPECT_EQ(cells, Bytes(50, 0x5A));
        EXPECT_NE(reg, 12345u) << "the register still moves";
    }
    for (const Size s : {Size{8, 8, 0}, Size{9, 8, 0}, Size{333, 77, 0}, Size{1000, 600, 0}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_TRUE(resizeWorld(geometryOf(s.w, s.h)));
        // The identity table: after the step the world is what the inputs made of it.
        arule.load("");
        struct Case {
            int16_t plane1, randens, plrandmask;
        } cases[] = {{8, 0, 0}, {8, 3, 0}, {8, 9, 0}, {0, 0, 0x06}, {0, 0, 0xFF}, {8, 0, 0x03}};
        for (const Case& c : cases) {
            SCOPED_TRACE("plane1 " + std::to_string(c.plane1) + " randens " + std::to_string(c.randens) +
                         " plrandmask " + std::to_string(c.plrandmask));
            resetWorldMode();
            const Cells start = randomCells(s.w, s.h, 5, false);
            putCells(start);
            Block want = worldBlock();
            plane1 = c.plane1;
            randens = c.randens;
            plrandmask = c.plrandmask;
            nrand = 0x2468ACE1u;
            uint32_t refState = nrand;
            kineta::srandom(99);
            RefRandom gen(99);
            if (c.plane1 & 8)
                refRandbit(want.b.data(), want.b.size(), refState, 0x01, 0xFE, c.randens);
            if (c.plrandmask)
                gen.fill(want.b.data(), want.b.size(), byteOfRef(uint8_t(c.plrandmask)));
            turn();
            EXPECT_EQ(nrand, refState);
            EXPECT_EQ(kineta::random(), gen.next()) << "the generator went on as far";
            Cells wantCells(s.w, s.h);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    wantCells.at(x, y) = want.cell(x, y);
            const Cells got = worldCells();
            EXPECT_TRUE(got == wantCells) << firstDifference(got, wantCells);
        }
        // The fixed patterns: plane 1 of (x, y) is T ^ H ^ V from the generation before.
        for (int16_t p1 = 1; p1 <= 7; ++p1)
            for (int64_t gen : {int64_t(0), int64_t(5)}) {
                SCOPED_TRACE("plane1 " + std::to_string(p1) + " from generation " + std::to_string(gen));
                resetWorldMode();
                const Cells start = randomCells(s.w, s.h, uint32_t(p1), false);
                putCells(start);
                plane1 = p1;
                ascreen.setgeneration(gen);
                turn();
                const int t = p1 & 1, p = (p1 >> 1) & 1, q = (p1 >> 2) & 1;
                Cells want = start;
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x) {
                        const int V = q & (y & 1), H = p & (((x + 1) / 2) & 1);
                        const int T = t & (int(gen & 1) ^ (p & (x & 1)));
                        want.at(x, y) = uint8_t((start.at(x, y) & 0xFE) | (T ^ H ^ V));
                    }
                const Cells got = worldCells();
                EXPECT_TRUE(got == want) << firstDifference(got, want);
            }
    }
}

// TEXTURE from its definition, over the visible cells of a w x h block.
void refTexture(Block& b, uint8_t hstep, uint8_t vstep, uint8_t hmask, uint8_t vmask)
{
    const uint8_t keep = uint8_t(~(hmask | vmask));
    uint8_t a = 0;
    for (int y = 0; y < b.h; ++y) {
        if ((hmask & vmask) == 0)
            a = uint8_t(a & ~hmask);
        for (int x = 0; x < b.w; ++x) {
            b.cell(x, y) = byteOfRef(uint8_t((stateOfRef(b.cell(x, y)) & keep) | a));
            a = uint8_t((a & ~hmask) | (uint8_t(a + hstep) & hmask));
        }
        a = uint8_t((a & ~vmask) | (uint8_t(a + vstep) & vmask));
    }
}

TEST_F(SizedWorldTest, TexturesAndTheInitialRandomFillCoverTheWholeWorld)
{
    struct Case {
        int16_t hadd, hmask, vadd, vmask, irand, irandd;
    } cases[] = {
        {1, 0x03, 0, 0, 0, 255},        // two planes counting along the rows
        {0, 0, 4, 0x1C, 0, 255},        // three counting down
        {2, 0x06, 2, 0x06, 0, 255},     // overlapping: the count runs on from row to row
        {1, 0x01, 2, 0x02, 0x0C, 255},  // textures and a whole-density fill of planes 2 and 3
        {0, 0, 0, 0, 0x81, 100},        // a thinned fill of planes 0 and 7
        {0, 0, 0, 0, 0x01, 0},          // density 0: almost every cell cleared again
    };
    for (const Size s : {Size{8, 8, 0}, Size{9, 8, 0}, Size{8, 9, 0}, Size{333, 77, 0}, Size{1024, 1024, 0}}) {
        ASSERT_TRUE(resizeWorld(geometryOf(s.w, s.h)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " masks " + std::to_string(c.hmask) + "/" +
                         std::to_string(c.vmask) + " fill " + std::to_string(c.irand) + "@" + std::to_string(c.irandd));
            putCells(randomCells(s.w, s.h, 3, false));
            Block want = worldBlock();
            amap.sethtext(c.hadd, c.hmask);
            amap.setvtext(c.vadd, c.vmask);
            amap.setirand(c.irand, c.irandd);
            kineta::srandom(1234);
            RefRandom gen(1234);
            if (c.hadd || c.vadd)
                refTexture(want, uint8_t(c.hadd), uint8_t(c.vadd), uint8_t(c.hmask), uint8_t(c.vmask));
            const uint8_t planes = byteOfRef(uint8_t(c.irand));
            if (c.irand)
                gen.fill(want.b.data(), want.b.size(), planes);
            if (c.irandd != 255) {
                std::vector<uint8_t> thin(want.b.size());
                gen.fill(thin.data(), thin.size(), 0xFF);
                for (size_t k = 0; k < thin.size(); ++k)
                    if (thin[k] > c.irandd)
                        want.b[k] = uint8_t(want.b[k] & ~planes);
            }
            amap.stexture(True);
            EXPECT_TRUE(worldBlock().b == want.b);
            EXPECT_EQ(kineta::random(), gen.next());
        }
        amap.sethtext(0, 0);
        amap.setvtext(0, 0);
        amap.setirand(0, 255);
    }
}

// ---------------------------------------------------------------------------------------
// The bit plane editor and its buffer.

TEST_F(SizedWorldTest, BitPlaneEditorOperatesOnEveryCellOfTheBlock)
{
    for (const Size s : {Size{9, 8, 0}, Size{333, 77, 0}, Size{1024, 1024, 0}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_TRUE(resizeWorld(geometryOf(s.w, s.h)));
        putCells(randomCells(s.w, s.h, 21, false));
        const uint8_t S = 0x80, D = 0x04;  // plane 0 and plane 3
        struct Op {
            PlaneOp op;
            uint8_t (*f)(uint8_t);
        } ops[] = {
            {PO_AND, [](uint8_t c) { return uint8_t((c & ~0x04) | (((c & 0x80) && (c & 0x04)) ? 0x04 : 0)); }},
            {PO_OR, [](uint8_t c) { return uint8_t((c & ~0x04) | (((c & 0x80) || (c & 0x04)) ? 0x04 : 0)); }},
            {PO_XOR, [](uint8_t c) { return uint8_t((c & ~0x04) | ((!(c & 0x80) != !(c & 0x04)) ? 0x04 : 0)); }},
            {PO_COPY, [](uint8_t c) { return uint8_t((c & ~0x04) | ((c & 0x80) ? 0x04 : 0)); }},
            {PO_SWAP,
             [](uint8_t c) { return uint8_t((c & ~0x84) | ((c & 0x04) ? 0x80 : 0) | ((c & 0x80) ? 0x04 : 0)); }},
        };
        for (const Op& o : ops) {
            Block want = worldBlock();
            for (uint8_t& b : want.b)
                b = o.f(b);
            planeOperation(o.op, S, D);
            EXPECT_TRUE(worldBlock().b == want.b) << "operation " << int(o.op);
        }
        // Clear, set, invert.
        {
            Block want = worldBlock();
            for (uint8_t& b : want.b)
                b = uint8_t(((b & ~0x03) | 0x30) ^ 0x48);
            planeInitialise(PI_CLEAR, 0x03);
            planeInitialise(PI_SET, 0x30);
            planeInitialise(PI_INVERT, 0x48);
            EXPECT_TRUE(worldBlock().b == want.b);
        }
        // Random: one plane through RANDBIT at a density, two planes through the generator;
        // above 50 % the planes are inverted afterwards.
        {
            Block want = worldBlock();
            nrand = 0x13579BDFu;
            uint32_t st = nrand;
            refRandbit(want.b.data(), want.b.size(), st, 0x10, 0xEF, 7 - 7 * 20 / 50);
            planeRandom(0x10, 20);
            EXPECT_TRUE(worldBlock().b == want.b);
            EXPECT_EQ(nrand, st);
            kineta::srandom(8);
            RefRandom gen(8);
            gen.fill(want.b.data(), want.b.size(), 0x21);
            for (uint8_t& b : want.b)
                b ^= 0x21;
            planeRandom(0x21, 80);
            EXPECT_TRUE(worldBlock().b == want.b);
        }
        // Buffer: plane 0 to buffer plane 5, back into plane 2; whole cells out and in.
        {
            const Block before = worldBlock();
            bufferStore(0x80, 0x20, False);
            planeInitialise(PI_CLEAR, 0x80 | 0x02);
            bufferRecall(0x02, 0x20, False);
            Block want = before;
            for (uint8_t& b : want.b)
                b = uint8_t((b & ~0x82) | ((b & 0x80) ? 0x02 : 0));
            EXPECT_TRUE(worldBlock().b == want.b);
            bufferStore(0xFF, 0xFF, True);
            planeInitialise(PI_CLEAR, 0xFF);
            bufferSwap(0xFF, 0xFF, True);
            EXPECT_TRUE(worldBlock().b == want.b) << "whole cells came back";
            // The swap put the cleared world into the buffer.
            bufferRecall(0xFF, 0xFF, True);
            for (uint8_t b : worldBlock().b)
                ASSERT_EQ(b, 0);
        }
    }
    // A buffer filled at one size is not carried to another: a new world's buffer is empty.
    ASSERT_TRUE(resizeWorld(geometryOf(64, 48)));
    planeInitialise(PI_SET, 0xFF);
    bufferRecall(0xFF, 0xFF, True);
    for (uint8_t b : worldBlock().b)
        ASSERT_EQ(b, 0);
}

// ---------------------------------------------------------------------------------------
// Histogram and population log.

// The bars as drawn into a w x h world: one bar per colour group, w / groups columns wide
// (at most 11, less one for a gap above 3), centred; a bar is ceil(count / w) rows high.
Cells refBars(const Cells& world, const PaletteTable& pal)
{
    const int W = world.w, H = world.h;
    std::array<uint64_t, 256> count{};
    for (uint8_t b : world.c)
        ++count[stateOfRef(b)];
    std::array<int, 256> leader{};
    int groups = 0;
    for (int i = 0; i < 256; ++i) {
        leader[i] = i;
        for (int j = 0; j < i; ++j)
            if (pal[size_t(j)] == pal[size_t(i)]) {
                leader[i] = j;
                break;
            }
        if (leader[i] == i)
            ++groups;
        else
            count[size_t(leader[i])] += count[size_t(i)];
    }
    int bw = std::min(W / groups, 11), gap = 0;
    if (bw > 3) {
        gap = 1;
        --bw;
    }
    const int margin = (W - ((bw + gap) * (groups - 1) + bw)) / 2;
    Cells out(W, H);
    int x0 = margin;
    for (int i = 0; i < 256; ++i) {
        if (leader[i] != i)
            continue;
        const int rows = int((count[size_t(i)] + uint64_t(W) - 1) / uint64_t(W));
        for (int r = 0; r < rows; ++r)
            for (int x = x0; x < x0 + bw; ++x)
                out.at(x, H - 1 - r) = byteOfRef(uint8_t(i == 0 ? 7 : i));
        x0 += bw + gap;
    }
    return out;
}

Cells newPlaneCells()
{
    const Geometry& g = amap.geometry();
    Cells c(g.width(), g.height());
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            c.at(x, y) = amap.newv()[g.cellOffset(x, y)];
    return c;
}

TEST_F(SizedWorldTest, HistogramCountsAndBarsFollowTheWorldsSize)
{
    PaletteTable eight{};
    for (int i = 0; i < 256; ++i)
        eight[size_t(i)] = {uint8_t((i & 7) * 9), 0, 0};
    struct Case {
        int w, h;
        bool eightColours;
        int states;  // cells drawn from states 0..states-1
    } cases[] = {
        {333, 77, false, 12}, {1024, 600, false, 256}, {100, 40, true, 1}, {97, 50, true, 16}, {8, 8, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ASSERT_TRUE(resizeWorld(geometryOf(c.w, c.h)));
        if (c.eightColours)
            vgapal = eight;
        else
            resetPalette();
        Cells world(c.w, c.h);
        std::mt19937 gen(uint32_t(c.w));
        for (uint8_t& b : world.c)
            b = byteOfRef(uint8_t(gen() % unsigned(c.states)));
        // A few very full states, so that bars reach the top.
        if (c.states == 12)
            for (size_t k = 0; k < world.c.size() / 2; ++k)
                world.c[k] = byteOfRef(3);
        putCells(world);
        const Cells want = refBars(world, vgapal);
        // Large worlds are counted in bands: the same bars for any number of threads.
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            amap.setthreads(threads);
            amap.sethisto(True);
            MemoryPainter painter(c.w, c.h);
            amap.show(&painter, int16_t(c.w), int16_t(c.h));
            const Cells got = newPlaneCells();
            EXPECT_TRUE(got == want) << firstDifference(got, want);
            EXPECT_TRUE(worldCells() == world) << "the world itself is left alone";
            amap.sethisto(False);
        }
    }
}

// Record k of a population log: the 256 counts.
std::vector<uint16_t> logCounts(const Bytes& file, size_t k)
{
    std::vector<uint16_t> v(256);
    const size_t at = 24 + 532 * k + 20;
    for (int s = 0; s < 256; ++s)
        v[size_t(s)] = uint16_t(file.at(at + 2 * size_t(s)) | file.at(at + 2 * size_t(s) + 1) << 8);
    return v;
}

TEST_F(SizedWorldTest, PopulationLogCountsSaturateAt65535InLargerWorlds)
{
    // 333 x 200 = 66600 cells. The counts are 16-bit fields: a state with more than 65535
    // cells is written as 65535, one with 65535 exactly as it is.
    ASSERT_TRUE(resizeWorld(geometryOf(333, 200)));
    const std::string log = dir.file("sized.jch");
    ASSERT_TRUE(amap.pophist(log.c_str()));
    struct Case {
        int ones;  // cells of state 1, the rest state 0
        uint16_t zeros, onesLogged;
    } cases[] = {{0, 65535, 0},       {1064, 65535, 1064}, {1065, 65535, 1065},
                 {1066, 65534, 1066}, {66600, 0, 65535},   {33300, 33300, 33300}};
    for (const Case& c : cases) {
        Cells w(333, 200);
        for (int k = 0; k < c.ones; ++k)
            w.c[size_t(k)] = 0x80;
        putCells(w);
        ascreen.setpopfreq(-1);
    }
    amap.pophist(nullptr);
    const Bytes file = readBytes(log);
    ASSERT_EQ(file.size(), 24 + 532 * std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].ones);
        const std::vector<uint16_t> counts = logCounts(file, k);
        EXPECT_EQ(counts[0], cases[k].zeros);
        EXPECT_EQ(counts[1], cases[k].onesLogged);
        for (int s = 2; s < 256; ++s)
            ASSERT_EQ(counts[size_t(s)], 0);
    }
    // A world of at most 65535 cells is counted exactly: 255 x 257 = 65535.
    ASSERT_TRUE(resizeWorld(geometryOf(255, 257)));
    ASSERT_TRUE(amap.pophist(log.c_str()));
    ascreen.setpopfreq(-1);
    amap.pophist(nullptr);
    EXPECT_EQ(logCounts(readBytes(log), 0)[0], 65535);
}

// ---------------------------------------------------------------------------------------
// Scrolls, drawing and undo.

Cells refScroll(const Cells& in, int dx, int dy, bool wrap)
{
    Cells out(in.w, in.h);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            out.at(x, y) = in.get(x - dx, y - dy, wrap);
    return out;
}

TEST_F(SizedWorldTest, ScrollsMoveTheWorldByItsOwnSides)
{
    for (const Size s : {Size{9, 8, 0}, Size{333, 77, 0}}) {
        ASSERT_TRUE(resizeWorld(geometryOf(s.w, s.h)));
        for (bool wrap : {true, false}) {
            amap.settorus(wrap ? True : False);
            struct Case {
                void (map::*fn)(int16_t);
                int n, dx, dy;
            } cases[] = {{&map::scroll_up, 1, 0, -1},        {&map::scroll_down, 3, 0, 3},
                         {&map::scroll_left, 5, -5, 0},      {&map::scroll_right, 2, 2, 0},
                         {&map::scroll_up, s.h, 0, -s.h},    {&map::scroll_left, s.w, -s.w, 0},
                         {&map::scroll_down, s.h, 0, s.h},   {&map::scroll_right, s.w, s.w, 0},
                         {&map::scroll_down, s.h + 1, 0, 0}, {&map::scroll_right, s.w + 1, 0, 0},
                         {&map::scroll_left, 0, 0, 0}};
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + (wrap ? " wrapped" : " open") + " by " +
                             std::to_string(c.dx) + ", " + std::to_string(c.dy));
                const Cells start = randomCells(s.w, s.h, uint32_t(c.n), false);
                putCells(start);
                (amap.*c.fn)(int16_t(c.n));
                const Cells want = refScroll(start, c.dx, c.dy, wrap);
                const Cells got = worldCells();
                EXPECT_TRUE(got == want) << firstDifference(got, want);
            }
        }
    }
}

TEST_F(SizedWorldTest, DrawingAndUndoFollowTheSizeAndForgetOtherSizes)
{
    WorldHistory history;
    CellDrawing pen;
    pen.setHistory(&history);
    ASSERT_TRUE(resizeWorld(geometryOf(333, 77)));
    const Cells start = randomCells(333, 77, 9, true);
    putCells(start);
    // A line from corner to corner, a point beyond the world ignored.
    pen.begin(0, 0, 5);
    pen.lineTo(332, 76);
    pen.lineTo(400, 90);
    ASSERT_TRUE(pen.end());
    EXPECT_EQ(CellDrawing::stateAt(0, 0), 5);
    EXPECT_EQ(CellDrawing::stateAt(332, 76), 5);
    EXPECT_EQ(CellDrawing::stateAt(333, 0), -1);
    EXPECT_EQ(CellDrawing::stateAt(0, 77), -1);
    // One cell per column: the line is never steeper than one row per column here.
    const Cells drawnWorld = worldCells();
    for (int x = 0; x < 333; ++x) {
        int drawn = 0;
        for (int y = 0; y < 77; ++y)
            drawn += drawnWorld.at(x, y) == byteOfRef(5) && start.at(x, y) != byteOfRef(5);
        ASSERT_LE(drawn, 1) << "column " << x;
    }
    ASSERT_TRUE(history.canUndo());
    ASSERT_TRUE(history.undo());
    EXPECT_TRUE(worldCells() == start);
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(CellDrawing::stateAt(332, 76), 5);
    // A whole-world step, then another size: the steps of 333 x 77 are gone.
    history.record("Random Map");
    randomMap();
    ASSERT_TRUE(resizeWorld(geometryOf(64, 48)));
    putCells(randomCells(64, 48, 4, false));
    const Cells small = worldCells();
    EXPECT_FALSE(history.undo());
    EXPECT_TRUE(worldCells() == small);
    // Strokes at the new size undo within it.
    pen.begin(63, 47, 2);
    ASSERT_TRUE(pen.end());
    ASSERT_TRUE(history.undo());
    EXPECT_TRUE(worldCells() == small);
}

// ---------------------------------------------------------------------------------------
// The Edit menu's rectangles at the edges of a world of another size.

TEST_F(SizedWorldTest, SelectionsClipToTheWorldsOwnEdges)
{
    ASSERT_TRUE(resizeWorld(geometryOf(333, 77)));
    struct Clip {
        CellRect in, out;
    } clips[] = {{{-5, -5, 20, 20}, {0, 0, 15, 15}},
                 {{330, 70, 10, 10}, {330, 70, 3, 7}},
                 {{0, 0, 333, 77}, {0, 0, 333, 77}},
                 {{-1, -1, 400, 100}, {0, 0, 333, 77}}};
    for (const Clip& c : clips)
        EXPECT_EQ(clipToWorld(c.in), c.out) << c.in.x << "," << c.in.y;
    EXPECT_TRUE(clipToWorld({333, 0, 1, 1}).empty());
    EXPECT_TRUE(clipToWorld({0, 77, 1, 1}).empty());

    const Cells start = randomCells(333, 77, 8, false);
    auto inside = [](const CellRect& r, int x, int y) {
        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    };
    // Clear outside: everything but the rectangle's cells inside the world is 0.
    putCells(start);
    const CellRect keep{320, 60, 40, 40};
    clearOutside(keep);
    Cells got = worldCells();
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 333; ++x)
            ASSERT_EQ(got.at(x, y), inside(keep, x, y) ? start.at(x, y) : 0) << x << "," << y;
    // A flip of a block that runs past the right and bottom edges mirrors its part in the world.
    putCells(start);
    flipBlock({320, 60, 40, 40}, true);
    got = worldCells();
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 333; ++x) {
            const bool in = x >= 320 && y >= 60;
            ASSERT_EQ(got.at(x, y), in ? start.at(320 + 332 - x, y) : start.at(x, y)) << x << "," << y;
        }
    // The states of a block at the corner, laid again one cell further in: the part that
    // would leave the world is left out, zero states leave the world as it is.
    putCells(start);
    const std::vector<uint8_t> states = blockStates({330, 74, 10, 10});
    ASSERT_EQ(states.size(), 3u * 3u);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(states[size_t(j) * 3 + size_t(i)], stateOfRef(start.at(330 + i, 74 + j)));
    std::memset(amap.oldv(), 0, amap.geometry().used());
    layBlock(states, 3, 3, 331, 75);
    got = worldCells();
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 333; ++x) {
            const bool laid = x >= 331 && y >= 75;
            ASSERT_EQ(got.at(x, y), laid ? start.at(x - 1, y - 1) : 0) << x << "," << y;
        }
    // A turn of a block near the edge: the turned block's part in the world, nothing
    // outside the old and the new rectangle touched.
    putCells(start);
    const CellRect r{300, 50, 30, 10};
    const CellRect turned = rotateBlock(r, true);
    EXPECT_EQ(turned, (CellRect{310, 40, 10, 30}));
    got = worldCells();
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 333; ++x) {
            if (inside(turned, x, y)) {
                // Clockwise: block cell (i, j) goes to (h - 1 - j, i).
                const int i = y - turned.y, j = r.h - 1 - (x - turned.x);
                ASSERT_EQ(got.at(x, y), start.at(r.x + i, r.y + j)) << x << "," << y;
            } else {
                ASSERT_EQ(got.at(x, y), inside(r, x, y) ? 0 : start.at(x, y)) << x << "," << y;
            }
        }
}

// ---------------------------------------------------------------------------------------
// Device-independent bitmaps (clipboard, Save as bitmap) of worlds whose rows need padding.

uint32_t le32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A packed bottom-up DIB of bpp bits per pixel from pixel values v(x, y) and a table of
// `colours` entries, each (i, 2i, 3i).
Bytes buildDib(int w, int h, int bpp, int colours, uint8_t (*v)(int, int))
{
    const size_t row = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
    Bytes b(40 + 4 * size_t(colours) + row * size_t(h), 0);
    auto put32 = [&](size_t at, uint32_t x) {
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = uint8_t(x >> (8 * k));
    };
    put32(0, 40);
    put32(4, uint32_t(w));
    put32(8, uint32_t(h));
    b[12] = 1;
    b[14] = uint8_t(bpp);
    put32(32, uint32_t(colours));
    for (int i = 0; i < colours; ++i) {
        b[40 + 4 * size_t(i)] = uint8_t(3 * i);
        b[41 + 4 * size_t(i)] = uint8_t(2 * i);
        b[42 + 4 * size_t(i)] = uint8_t(i);
    }
    uint8_t* px = b.data() + 40 + 4 * colours;
    for (int y = 0; y < h; ++y) {
        uint8_t* line = px + size_t(h - 1 - y) * row;
        for (int x = 0; x < w; ++x) {
            const uint8_t value = v(x, y);
            if (bpp == 8)
                line[x] = value;
            else if (bpp == 4)
                line[x / 2] |= uint8_t(x % 2 ? value : value << 4);
            else
                line[x / 8] |= uint8_t(value << (7 - x % 8));
        }
    }
    return b;
}

TEST_F(SizedWorldTest, BitmapsOfTheWorldPadTheirRowsAndLoadBack)
{
    for (const Size s : {Size{333, 77, 0}, Size{9, 8, 0}, Size{1022, 9, 0}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_TRUE(resizeWorld(geometryOf(s.w, s.h)));
        const Cells world = randomCells(s.w, s.h, 17, false);
        putCells(world);
        uint32_t length = 0;
        const std::unique_ptr<uint8_t[]> dib = ascreen.makeDIB(amap.oldv(), &length);
        ASSERT_TRUE(dib);
        const size_t row = (size_t(s.w) + 3) / 4 * 4;
        ASSERT_EQ(length, 40 + 1024 + row * size_t(s.h));
        EXPECT_EQ(le32At(dib.get() + 4), uint32_t(s.w));
        EXPECT_EQ(le32At(dib.get() + 8), uint32_t(s.h));
        EXPECT_EQ(le32At(dib.get() + 20), row * size_t(s.h));
        const uint8_t* px = dib.get() + 40 + 1024;
        for (int y = 0; y < s.h; ++y) {
            const uint8_t* line = px + size_t(s.h - 1 - y) * row;
            for (int x = 0; x < s.w; ++x)
                ASSERT_EQ(line[x], stateOfRef(world.at(x, y))) << x << "," << y;
            for (size_t pad = size_t(s.w); pad < row; ++pad)
                ASSERT_EQ(line[pad], 0) << "padding of row " << y;
        }
        // Back into a cleared world: the same cells.
        std::memset(amap.oldv(), 0, amap.geometry().used());
        ASSERT_TRUE(ascreen.loadDIB(dib.get(), length, amap.oldv(), nullptr, 0));
        EXPECT_TRUE(worldCells() == world) << firstDifference(worldCells(), world);
    }
    // Smaller bitmaps land in the middle, larger ones give their middle; every other cell 0.
    ASSERT_TRUE(resizeWorld(geometryOf(333, 77)));
    struct Case {
        int w, h, bpp;
    } cases[] = {{101, 33, 4}, {400, 90, 1}, {333, 77, 8}, {7, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.bpp) + " bits");
        auto value = +[](int x, int y) { return uint8_t((x * 7 + y * 3) % 2 + (x % 3 == 0 ? 2 : 0)); };
        const int colours = 1 << c.bpp;
        auto v = c.bpp == 1 ? +[](int x, int y) { return uint8_t((x + y) % 3 == 0); } : value;
        const Bytes dib = buildDib(c.w, c.h, c.bpp, colours, v);
        putCells(randomCells(333, 77, 2, false));
        ASSERT_TRUE(ascreen.loadDIB(dib.data(), dib.size(), amap.oldv(), nullptr, 0));
        const int dx = (333 - c.w) / 2, dy = (77 - c.h) / 2;  // negative: the bitmap's middle
        Cells want(333, 77);
        for (int y = 0; y < 77; ++y)
            for (int x = 0; x < 333; ++x) {
                const int bx = x - dx, by = y - dy;
                if (bx >= 0 && by >= 0 && bx < c.w && by < c.h)
                    want.at(x, y) = byteOfRef(v(bx, by));
            }
        EXPECT_TRUE(worldCells() == want) << firstDifference(worldCells(), want);
    }
}

// ---------------------------------------------------------------------------------------
// The 320 x 200 world after other sizes.

TEST_F(SizedWorldTest, DefaultWorldAfterOtherSizesIsAsFromAFreshStart)
{
    const Table t = randomTable(42);
    auto seededRun = [&] {
        setTable(t);
        seedWorld(2027);
        for (int g = 0; g < 25; ++g)
            turn();
        return std::pair{Bytes(amap.oldv(), amap.oldv() + PLANE_USED), generation};
    };
    const auto fresh = seededRun();
    ASSERT_TRUE(resizeWorld(geometryOf(333, 77)));
    amap.setthreads(3);
    randomMap();
    turn();
    ASSERT_TRUE(resizeWorld(geometryOf(4000, 3000)));
    turn();
    ASSERT_TRUE(resizeWorld(Geometry()));
    EXPECT_TRUE(amap.geometry().isDefault());
    EXPECT_EQ(generation, 0);
    for (size_t k = 0; k < PLANE_USED; ++k)
        ASSERT_EQ(amap.oldv()[k] | amap.newv()[k], 0) << "byte " << k << " of a new world";
    const auto again = seededRun();
    EXPECT_EQ(again.second, fresh.second);
    EXPECT_TRUE(again.first == fresh.first);
    // And against the plain step, so that both runs being wrong the same way shows too.
    seedWorld(2027);
    Cells want = worldCells();
    setTable(t);
    for (int g = 0; g < 25; ++g) {
        turn();
        want = ref2d(want, t, true);
    }
    EXPECT_TRUE(worldCells() == want) << firstDifference(worldCells(), want);
}

}  // namespace
