// The bit-parallel routes of OG8C / OG8O against the table route: whole planes (border
// bytes and the old plane's prepared border included) after every generation, on every
// instruction path, for many two-state tables and for tables just outside the class.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/tableshape.h"
#include "engine/totalcircuit.h"
#include "kernel_reference.h"

using ref::Plane;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

using Table = std::vector<uint8_t>;

// A two-state table from f(alive, neighbour byte), with low bits lo0 / lo1 for a dead / a
// live cell; planes 1..7 of the cell are not read.
template <class F>
Table twoState(F f, uint8_t lo0 = 0, uint8_t lo1 = 0)
{
    Table t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const unsigned alive = i >> 15;
        t[i] = uint8_t((f(alive, i & 0xFF) ? 0x80 : 0) | (alive ? lo1 : lo0));
    }
    return t;
}

Table totalistic(unsigned birth, unsigned survive)
{
    return twoState(
        [=](unsigned alive, unsigned nb) { return ((alive ? survive : birth) >> __builtin_popcount(nb)) & 1; });
}

// Life as rule tables usually write it: a cell is live only as the byte 0x80, so every
// other byte (planes 1..7 set) counts as dead and the table reads the whole own byte.
// B2-a/S12 on the table's neighbour byte (bit 7 NW, 6 N, 5 NE, 4 SW, 3 S, 2 SE, 1 W, 0 E):
// two neighbours that are an edge and a corner beside it do not give birth.
bool b2aS12(unsigned alive, unsigned nb)
{
    const int n = __builtin_popcount(nb);
    if (alive)
        return n == 1 || n == 2;
    for (unsigned pair : {0x40u | 0x80u, 0x40u | 0x20u, 0x01u | 0x20u, 0x01u | 0x04u, 0x08u | 0x04u, 0x08u | 0x10u,
                          0x02u | 0x10u, 0x02u | 0x80u})
        if (nb == pair)
            return false;
    return n == 2;
}

Table lifeByBytes()
{
    Table t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const int n = __builtin_popcount(i & 0xFF);
        t[i] = (n == 3 || ((i >> 8) == 0x80 && n == 2)) ? 0x80 : 0;
    }
    return t;
}

// Life with last generation's plane 0 kept in plane 1 (bit 0 of the byte), where a live
// cell whose plane 1 is set also survives on four: the cells differ in a plane the table
// reads, so a run can never stay words.
Table historyRead()
{
    Table t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const unsigned own = i >> 8;
        const int n = __builtin_popcount(i & 0xFF);
        const bool alive = own & 0x80;
        const bool live = n == 3 || (alive && (n == 2 || (n == 4 && (own & 1))));
        t[i] = uint8_t((live ? 0x80 : 0) | (alive ? 1 : 0));
    }
    return t;
}

// Neighbour byte under the eight symmetries of the square; its smallest image names the
// configuration's class.
unsigned isoClass(unsigned nb)
{
    static const int pos[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {1, 0}};
    unsigned best = 0xFFFF;
    for (int s = 0; s < 8; ++s) {
        unsigned img = 0;
        for (int k = 0; k < 8; ++k) {
            if (!(nb >> (7 - k) & 1))
                continue;
            int x = pos[k][0], y = pos[k][1];
            if (s & 1)
                x = -x;
            if (s & 2)
                y = -y;
            if (s & 4)
                std::swap(x, y);
            for (int j = 0; j < 8; ++j)
                if (pos[j][0] == x && pos[j][1] == y)
                    img |= 1u << (7 - j);
        }
        best = std::min(best, img);
    }
    return best;
}

struct Case {
    std::string name;
    Table table;
    Og8Route bits;  // the route OG8C / OG8O must take on the AVX2 path with the bits on
    bool checkRoute = true;
};

std::vector<Case> cases(std::mt19937& g, int randomCount)
{
    std::vector<Case> v;
    v.push_back({"life", totalistic(1u << 3, 1u << 2 | 1u << 3), Og8Route::Counts});
    v.push_back({"highlife", totalistic(1u << 3 | 1u << 6, 1u << 2 | 1u << 3), Og8Route::Counts});
    v.push_back({"life by bytes", lifeByBytes(), Og8Route::Counts});
    v.push_back({"life with history",
                 twoState(
                     [](unsigned a, unsigned nb) {
                         const int n = __builtin_popcount(nb);
                         return n == 3 || (a && n == 2);
                     },
                     0x00, 0x01),
                 Og8Route::Counts});
    // Every rule with a compiled circuit, with and without history-style low bits.
    for (size_t i = 0; i < compiledTotalCircuits.size(); ++i) {
        const uint32_t on = compiledTotalCircuits[i];
        const uint8_t lo0 = i % 3 ? 0 : 0x21, lo1 = i % 2 ? lo0 : 0x05;
        v.push_back({"compiled circuit " + std::to_string(i),
                     twoState(
                         [=](unsigned a, unsigned nb) {
                             const unsigned t = unsigned(__builtin_popcount(nb)) + a;
                             return (on >> (t | a << 4) & 1) != 0;
                         },
                         lo0, lo1),
                     Og8Route::Counts});
    }
    for (int k = 0; k < randomCount; ++k) {
        const uint8_t lo0 = k % 3 ? 0 : uint8_t(g() & 0x7F), lo1 = k % 5 ? lo0 : uint8_t(g() & 0x7F);
        switch (k % 4) {
        case 0:
        case 1: {  // a random 512-bit function
            std::vector<uint8_t> f(512);
            for (auto& b : f)
                b = g() & 1;
            v.push_back({"random function " + std::to_string(k),
                         twoState([&](unsigned a, unsigned nb) { return f[a << 8 | nb] != 0; }, lo0, lo1),
                         Og8Route::Shuffle});
            break;
        }
        case 2: {
            const unsigned b = g() & 0x1FF, s = g() & 0x1FF;
            Case c{"totalistic " + std::to_string(k), totalistic(b, s), Og8Route::Counts};
            v.push_back(c);
            break;
        }
        case 3: {
            std::vector<uint8_t> f(512);
            for (auto& b : f)
                b = g() & 1;
            v.push_back({"isotropic " + std::to_string(k),
                         twoState([&](unsigned a, unsigned nb) { return f[a << 8 | isoClass(nb)] != 0; }, lo0, lo1),
                         Og8Route::Shuffle});
            break;
        }
        }
        // Isotropic and random functions may happen to be totalistic; the analysis decides.
        Og8Program p;
        og8MakeProgram(v.back().table.data(), 0, p);
        if (p.kind == Og8Program::Counts)
            v.back().bits = Og8Route::Counts;
    }
    // Just outside the class: one entry of a class table differs in a plane above 0, for a
    // cell with planes 1..7 clear, or in plane 0 for a cell with some of them set.
    for (int k = 0; k < 6; ++k) {
        Table t = v[size_t(k) % v.size()].table;
        const unsigned i = k % 2 ? (g() & 0x80FF) : ((g() & 0x7F00) | 0x0100 | (g() & 0x80FF));
        t[i] ^= k % 2 ? uint8_t(1u << (g() % 7)) : 0x80;
        // The route may change once every cell has the same planes 1..7: not checked here.
        v.push_back({"outside " + std::to_string(k), t, Og8Route::Table, false});
    }
    return v;
}

// Random bytes everywhere, border included; for tables that read the whole own byte only
// plane 0 is random, planes 1..7 clear.
Plane world(std::mt19937& g, bool plane0Only)
{
    Plane p(PLANE_SIZE);
    for (auto& b : p)
        b = plane0Only ? uint8_t(g() % 3 == 0 ? 0x80 : 0) : uint8_t(g());
    return p;
}

void step(bool wrap, Plane& o, Plane& n, const uint8_t* t) { (wrap ? OG8C : OG8O)(o.data(), n.data(), t); }

class Og8Bits : public ::testing::Test {
protected:
    KernelPath saved = kernelPath();
    void TearDown() override
    {
        setKernelPath(saved);
        setBitParallel(true);
    }
    static std::vector<KernelPath> paths()
    {
        std::vector<KernelPath> v;
        for (KernelPath p : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2})
            if (kernelPathAvailable(p))
                v.push_back(p);
        return v;
    }
};

}  // namespace

// Several hundred tables x 300 generations, each on the torus or the open world in turn.
// The table route is the reference, stepped in lockstep with the bit routes of every path
// (a shuffle table goes bit-parallel on AVX2 and SSSE3 only: elsewhere it is the table route
// itself).
// The sanitizer build (ten times slower and more) runs a tenth of the random tables.
TEST_F(Og8Bits, SameBytesAsTheTableRouteOnEveryPath)
{
    std::mt19937 g(2024);
    const int randomCount = SANITIZED ? 24 : 240;
    const int generations = 300;
    const std::vector<Case> all = cases(g, randomCount);
    Plane ra(PLANE_SIZE), rb(PLANE_SIZE), pa[3], pb[3];
    for (size_t ci = 0; ci < all.size(); ++ci) {
        const Case& c = all[ci];
        const bool wrap = ci % 2 == 0;
        SCOPED_TRACE(c.name + (wrap ? " torus" : " open"));
        std::vector<KernelPath> bitPaths;
        for (KernelPath p : paths())
            if (c.bits != Og8Route::Shuffle || og8ShuffleRoute(p))
                bitPaths.push_back(p);
        ra = world(g, c.name == "life by bytes");
        rb = ref::randomPlane(uint32_t(ci) + 7);
        for (size_t p = 0; p < bitPaths.size(); ++p) {
            pa[p] = ra;
            pb[p] = rb;
        }
        for (int k = 0; k < generations; ++k) {
            setKernelPath(saved);
            setBitParallel(false);
            step(wrap, ra, rb, c.table.data());
            setBitParallel(true);
            for (size_t p = 0; p < bitPaths.size(); ++p) {
                ASSERT_TRUE(setKernelPath(bitPaths[p]));
                step(wrap, pa[p], pb[p], c.table.data());
                if (c.checkRoute) {
                    ASSERT_EQ(lastOg8Route(), c.bits) << kernelPathName(bitPaths[p]) << " generation " << k;
                }
                ASSERT_TRUE(pa[p] == ra && pb[p] == rb) << kernelPathName(bitPaths[p]) << " generation " << k;
                std::swap(pa[p], pb[p]);
            }
            std::swap(ra, rb);
        }
    }
}

// A table that reads planes 1..7 of the cell goes bit-parallel only in the generations in
// which every visible cell agrees on them (border cells do not count). The stray cell is
// the first visible one too: the bit routes pick their program by that cell's planes
// before reading the rest.
TEST_F(Og8Bits, TablesReadingTheWholeByteNeedAUniformWorld)
{
    const Table t = lifeByBytes();
    std::mt19937 g(3);
    for (KernelPath path : paths())
        for (const auto& [x, y] : {std::pair{319, 199}, std::pair{0, 0}, std::pair{160, 77}}) {
            SCOPED_TRACE(std::string(kernelPathName(path)) + " stray cell " + std::to_string(x) + "," +
                         std::to_string(y));
            ASSERT_TRUE(setKernelPath(path));
            Plane a = world(g, true), b(PLANE_SIZE);
            a[0] = a[PLANE_ROW * 5] = a[PLANE_ROW * 201 + 7] = 0x13;  // border bytes: no effect
            a[cellOffset(x, y)] |= 0x04;                              // a stray plane 3
            Plane ra = a, rb = b;
            for (int k = 0; k < 3; ++k) {
                step(true, a, b, t.data());
                EXPECT_EQ(lastOg8Route(), k == 0 ? Og8Route::Table : Og8Route::Counts) << k;
                setBitParallel(false);
                step(true, ra, rb, t.data());
                setBitParallel(true);
                ASSERT_EQ(a, ra);
                ASSERT_EQ(b, rb);
                std::swap(a, b);
                std::swap(ra, rb);
            }
        }
}

// A run of generations leaves both planes (borders, seam, column 0 and the scratch bytes
// past the rows included) exactly as that many single table-route calls with the planes
// swapped after each; the cells stay words only where the world and table allow it.
TEST_F(Og8Bits, RunsOfGenerationsLeaveWhatSingleCallsLeave)
{
    struct RunCase {
        std::string name;
        Table table;
        uint8_t low;    // planes 1..7 of every visible cell at the start
        int wordsFrom;  // generations before the cells can stay words (-1: never)
    };
    std::mt19937 g(77);
    std::vector<uint8_t> f(512);
    for (auto& b : f)
        b = g() & 1;
    const Table lifeLow = twoState(
        [](unsigned a, unsigned nb) {
            const int n = __builtin_popcount(nb);
            return n == 3 || (a && n == 2);
        },
        0x12, 0x12);
    const std::vector<RunCase> runCases = {
        {"life", totalistic(1u << 3, 1u << 2 | 1u << 3), 0, 0},
        {"highlife", totalistic(1u << 3 | 1u << 6, 1u << 2 | 1u << 3), 0, 0},
        {"listed totals", totalistic(1u << 1 | 1u << 4 | 1u << 7, 1u << 0 | 1u << 5), 0, 0},
        {"life by bytes", lifeByBytes(), 0, 0},
        {"life keeping planes 0x12", lifeLow, 0x12, 0},
        {"life setting planes 0x12", lifeLow, 0, 0},
        {"life by bytes clearing planes 0x04", lifeByBytes(), 0x04, 1},
        {"life with history",
         twoState(
             [](unsigned a, unsigned nb) {
                 const int n = __builtin_popcount(nb);
                 return n == 3 || (a && n == 2);
             },
             0x00, 0x01),
         0, 0},
        {"history in planes 0x21 / 0x05, starting from 0x40",
         twoState(
             [](unsigned a, unsigned nb) {
                 const int n = __builtin_popcount(nb);
                 return n == 3 || n == 4 || (a && n == 2);
             },
             0x21, 0x05),
         0x40, 0},
        {"history the table reads", historyRead(), 0, -1},
        {"random function", twoState([&](unsigned a, unsigned nb) { return f[a << 8 | nb] != 0; }), 0, -1},
        {"B2-a/S12", twoState(b2aS12), 0, -1},
    };
    for (KernelPath path : paths())
        for (const RunCase& c : runCases)
            for (bool wrap : {true, false})
                for (long n : {1L, 2L, 3L, 4L, 5L, 64L}) {
                    SCOPED_TRACE(std::string(kernelPathName(path)) + " " + c.name + (wrap ? " torus" : " open") +
                                 " n=" + std::to_string(n));
                    ASSERT_TRUE(setKernelPath(path));
                    Plane a = ref::randomPlane(uint32_t(n) * 31 + wrap), b = ref::randomPlane(uint32_t(n) + 5);
                    for (int y = 0; y < WORLD_H; ++y)
                        for (int x = 0; x < WORLD_W; ++x)
                            a[cellOffset(x, y)] = uint8_t((g() % 3 == 0 ? 0x80 : 0) | c.low);
                    Plane ra = a, rb = b;
                    setBitParallel(false);
                    for (long k = 0; k < n; ++k) {
                        step(wrap, ra, rb, c.table.data());
                        std::swap(ra, rb);
                    }
                    setBitParallel(true);
                    uint8_t* o = a.data();
                    uint8_t* nw = b.data();
                    const long asWords = OG8Run(o, nw, c.table.data(), wrap, n);
                    const bool swapped = o != a.data();
                    ASSERT_EQ(swapped, n % 2 == 1);
                    ASSERT_TRUE((swapped ? b : a) == ra);
                    ASSERT_TRUE((swapped ? a : b) == rb);
                    const long left = n - c.wordsFrom;
                    EXPECT_EQ(asWords, c.wordsFrom >= 0 && left >= 3 ? left : 0);
                }
}

// An isotropic rule that is not totalistic (B2-a/S12: born with two neighbours unless they
// are an edge and the corner beside it), run through OG8Run on every path, against a plain
// table step written here: every neighbour read afresh from its direction, the border
// wrapped or dead. A wrong input bit or a wrong border on any route shows here.
TEST_F(Og8Bits, IsotropicRunsMatchAPlainStep)
{
    const Table t = twoState(b2aS12);
    std::mt19937 g(321);
    for (KernelPath path : paths())
        for (bool wrap : {true, false}) {
            SCOPED_TRACE(std::string(kernelPathName(path)) + (wrap ? " torus" : " open"));
            ASSERT_TRUE(setKernelPath(path));
            Plane a(PLANE_SIZE), b(PLANE_SIZE);
            std::vector<uint8_t> want(size_t(WORLD_W) * WORLD_H), next(want.size());
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x) {
                    const bool live = g() % 3 == 0;
                    a[cellOffset(x, y)] = live ? 0x80 : 0;
                    want[size_t(y) * WORLD_W + x] = live;
                }
            auto at = [&](int x, int y) -> unsigned {
                if (wrap) {
                    x = (x + WORLD_W) % WORLD_W;
                    y = (y + WORLD_H) % WORLD_H;
                } else if (x < 0 || y < 0 || x >= WORLD_W || y >= WORLD_H) {
                    return 0;
                }
                return want[size_t(y) * WORLD_W + x];
            };
            constexpr long N = 12;
            for (long k = 0; k < N; ++k) {
                for (int y = 0; y < WORLD_H; ++y)
                    for (int x = 0; x < WORLD_W; ++x) {
                        const unsigned nw = at(x - 1, y - 1), n = at(x, y - 1), ne = at(x + 1, y - 1), w = at(x - 1, y),
                                       e = at(x + 1, y), sw = at(x - 1, y + 1), s = at(x, y + 1), se = at(x + 1, y + 1);
                        const unsigned count = nw + n + ne + w + e + sw + s + se;
                        const bool pairBeside = count == 2 && ((n && (nw || ne)) || (s && (sw || se)) ||
                                                               (w && (nw || sw)) || (e && (ne || se)));
                        next[size_t(y) * WORLD_W + x] = at(x, y) ? (count == 1 || count == 2)
                                                                 : (count == 2 && !pairBeside);
                    }
                std::swap(want, next);
            }
            uint8_t* o = a.data();
            uint8_t* nw = b.data();
            OG8Run(o, nw, t.data(), wrap, N);
            if (og8ShuffleRoute(path)) {
                EXPECT_EQ(lastOg8Route(), Og8Route::Shuffle);
            }
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x)
                    ASSERT_EQ(o[cellOffset(x, y)], want[size_t(y) * WORLD_W + x] ? 0x80 : 0) << x << "," << y;
        }
}

// A history table (Life keeping last generation's plane 0 in plane 1) run as words, against
// a plain table step written here from the index definition: visible cells only, every
// neighbour read afresh, nothing shared with the engine.
TEST_F(Og8Bits, HistoryRunsMatchAPlainTableStep)
{
    const Table t = twoState(
        [](unsigned a, unsigned nb) {
            const int n = __builtin_popcount(nb);
            return n == 3 || (a && n == 2);
        },
        0x00, 0x01);
    std::mt19937 g(123);
    for (KernelPath path : paths())
        for (bool wrap : {true, false}) {
            SCOPED_TRACE(std::string(kernelPathName(path)) + (wrap ? " torus" : " open"));
            ASSERT_TRUE(setKernelPath(path));
            Plane a(PLANE_SIZE), b(PLANE_SIZE);
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x)
                    a[cellOffset(x, y)] = g() % 3 == 0 ? 0x80 : 0;
            Plane want = a, next(PLANE_SIZE);
            constexpr long N = 40;
            for (long k = 0; k < N; ++k) {
                for (int y = 0; y < WORLD_H; ++y)
                    for (int x = 0; x < WORLD_W; ++x)
                        next[cellOffset(x, y)] = t[ref::index8(want, x, y, wrap)];
                std::swap(want, next);
            }
            uint8_t* o = a.data();
            uint8_t* nw = b.data();
            EXPECT_EQ(OG8Run(o, nw, t.data(), wrap, N), N);
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x)
                    ASSERT_EQ(o[cellOffset(x, y)], want[cellOffset(x, y)]) << x << "," << y;
        }
}

// Rewriting the table between generations, announced by tableChanged(), switches route
// both ways; forcing the table route does too.
TEST_F(Og8Bits, ChangedTableSwitchesRoute)
{
    Table t = totalistic(1u << 3, 1u << 2 | 1u << 3);
    std::mt19937 g(9);
    Plane a = world(g, false), b(PLANE_SIZE), ra = a, rb = b;
    auto both = [&](Og8Route want) {
        step(false, a, b, t.data());
        EXPECT_EQ(lastOg8Route(), want);
        setBitParallel(false);
        step(false, ra, rb, t.data());
        EXPECT_EQ(lastOg8Route(), Og8Route::Table);
        setBitParallel(true);
        ASSERT_EQ(a, ra);
        ASSERT_EQ(b, rb);
        std::swap(a, b);
        std::swap(ra, rb);
    };
    both(Og8Route::Counts);
    t[0x0034] ^= 0x02;  // plane 2 for a dead cell without planes 1..7: no longer two-state
    tableChanged();
    both(Og8Route::Table);
    t[0x0034] ^= 0x02;
    tableChanged();
    both(Og8Route::Counts);
    setBitParallel(false);
    step(false, a, b, t.data());
    EXPECT_EQ(lastOg8Route(), Og8Route::Table);
}

// The sums of products the compiled circuits are made of: for totalistic functions (the
// compiled ones, every one-total function and a seeded sample of the rest) the cubes give
// the function's value on every input that can occur.
TEST(Og8Analysis, CubesGiveTheFunctionOnEveryPossibleInput)
{
    std::vector<uint32_t> ons(compiledTotalCircuits.begin(), compiledTotalCircuits.end());
    for (unsigned m = 0; m < 32; ++m)
        ons.push_back(1u << m);
    ons.push_back(0);
    ons.push_back(possibleTotalInputs);
    std::mt19937 g(99);
    for (int k = 0; k < (SANITIZED ? 200 : 3000); ++k)
        ons.push_back(g() & possibleTotalInputs);
    for (uint32_t on : ons) {
        const TotalCubes c = minimiseTotals(on);
        for (unsigned m = 0; m < 32; ++m) {
            if (!(possibleTotalInputs >> m & 1))
                continue;
            bool live = false;
            for (int i = 0; i < c.n; ++i)
                live |= (m & c.pos[i]) == c.pos[i] && (m & c.neg[i]) == 0;
            ASSERT_EQ(live, (on >> m & 1) != 0) << "on-set " << on << " input " << m;
        }
    }
    // Life's nine-cell totals: 3 (either cell), 4 (live cell); two cubes, seven literals.
    const TotalCubes life = minimiseTotals(compiledTotalCircuits[0]);
    int literals = 0;
    for (int i = 0; i < life.n; ++i)
        literals += __builtin_popcount(life.pos[i]) + __builtin_popcount(life.neg[i]);
    EXPECT_EQ(life.n, 2);
    EXPECT_EQ(literals, 7);
}

// The analysis: which tables are two-state, and the lists of totals a totalistic one gives.
TEST(Og8Analysis, ProgramsDescribeTheTable)
{
    Og8Program p;
    const Table life = totalistic(1u << 3, 1u << 2 | 1u << 3);
    og8MakeProgram(life.data(), 0, p);
    ASSERT_EQ(p.kind, Og8Program::Counts);
    EXPECT_EQ(p.onSet, birthSurvivalOn(1u << 3, 1u << 2 | 1u << 3));
    EXPECT_EQ(p.circuit, 0);  // Life's compiled circuit
    // Life over the nine cells: a total of 3 is always live, 4 only for a live cell.
    EXPECT_EQ(std::vector<uint8_t>(p.any, p.any + p.nAny), std::vector<uint8_t>{3});
    EXPECT_EQ(p.nDead, 0);
    EXPECT_EQ(std::vector<uint8_t>(p.live, p.live + p.nLive), std::vector<uint8_t>{4});

    // The identity is two-state among cells that share planes 1..7: plane 0 stays.
    Table identity(65536);
    for (unsigned i = 0; i < 65536; ++i)
        identity[i] = uint8_t(i >> 8);
    og8MakeProgram(identity.data(), 0x12, p);
    EXPECT_EQ(p.kind, Og8Program::Counts);
    EXPECT_EQ(p.c0, 0x12);
    EXPECT_EQ(p.c1, 0x12);
    EXPECT_EQ(p.nAny + p.nDead, 0);
    EXPECT_EQ(p.nLive, 9);

    // A low result bit that follows the east neighbour: not two-state.
    Table east(65536);
    for (unsigned i = 0; i < 65536; ++i)
        east[i] = uint8_t(i & 1);
    og8MakeProgram(east.data(), 0, p);
    EXPECT_EQ(p.kind, Og8Program::None);

    // Plane 0 of the north-west neighbour: two-state, not totalistic.
    Table nb(65536);
    for (unsigned i = 0; i < 65536; ++i)
        nb[i] = uint8_t((i & 0xFF) >> 7 << 7);
    og8MakeProgram(nb.data(), 0, p);
    EXPECT_EQ(p.kind, Og8Program::Shuffle);
}
