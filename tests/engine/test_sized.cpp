// Worlds of any size: the sized kernels against today's 320 x 200 kernels byte for byte,
// against a plain reference written here at other sizes, and across thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <bit>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/bandpool.h"
#include "engine/geometry.h"
#include "engine/kernels.h"
#include "engine/passes.h"
#include "engine/randtab.h"
#include "engine/sized.h"
#include "engine/worldmode.h"

namespace {

// The order is relied on below: oneD and lineBits compare enumerators with >= and <=, and
// kindNames is indexed by int(k). A new kind has to go into its own group and into both arrays at
// the same position.
enum class Kind { OG8C, OG8O, OG8R, OG8L, OG1C, OG1O, OG2C, OG2O, OG4C, OG4O };
const Kind allKinds[] = {Kind::OG8C, Kind::OG8O, Kind::OG8R, Kind::OG8L, Kind::OG1C,
                         Kind::OG1O, Kind::OG2C, Kind::OG2O, Kind::OG4C, Kind::OG4O};
const char* const kindNames[] = {"OG8C", "OG8O", "OG8R", "OG8L", "OG1C", "OG1O", "OG2C", "OG2O", "OG4C", "OG4O"};
// The two sum kinds count as wrapping because they have no open form here; runSized passes
// sumSized no wrap flag for them.
bool wraps(Kind k)
{
    return k == Kind::OG8C || k == Kind::OG8R || k == Kind::OG8L || k == Kind::OG1C || k == Kind::OG2C ||
           k == Kind::OG4C;
}
bool oneD(Kind k) { return k >= Kind::OG1C; }
// Number of state bits that each neighbour of a line kind adds to the table index. The answer 1
// for the two-dimensional kinds has no meaning, and runSized asks only for line kinds.
int lineBits(Kind k) { return k <= Kind::OG1O ? 1 : k <= Kind::OG2O ? 2 : 4; }

using Bytes = std::vector<uint8_t>;

// Draws one 64-bit value per eight bytes and cuts the last copy to what is left, so n = 10 takes
// eight bytes from the first value and two from the second. An empty request draws nothing. The
// same seed gives the same bytes, which lets the tests rebuild their inputs.
Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937_64 g(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = g();
        std::memcpy(&b[i], &v, std::min<size_t>(8, n - i));
    }
    return b;
}

// Life as a rule table: a live cell is the byte 0x80; every other byte counts as dead.
Bytes lifeTable()
{
    // The index is the cell's own byte in the high half and one bit per neighbour in the low half.
    // Index 0x8003 is a live cell with two live neighbours and gives 0x80; 0x0003 is a dead one
    // and stays 0; 0x0007 has three and is born.
    Bytes t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const int n = std::popcount(i & 0xFFu);
        const bool live = (i >> 8) == 0x80;
        t[i] = (n == 3 || (live && n == 2)) ? 0x80 : 0;
    }
    return t;
}

// Sends a kind to its size-independent kernel. The flag means wrap for og8Sized, but for sumSized
// it chooses eight neighbours (OG8R) over four (OG8L). Only the sum kinds read aux. A null pool is
// what the tests pass when threading is not under test.
void runSized(Kind k, const Geometry& g, uint8_t* o, uint8_t* n, const uint8_t* t, int16_t aux, BandPool* pool)
{
    switch (k) {
    case Kind::OG8C: og8Sized(g, o, n, t, true, pool); break;
    case Kind::OG8O: og8Sized(g, o, n, t, false, pool); break;
    case Kind::OG8R: sumSized(g, o, n, t, aux, true, pool); break;
    case Kind::OG8L: sumSized(g, o, n, t, aux, false, pool); break;
    default: lineSized(g, o, n, t, lineBits(k), wraps(k), pool); break;
    }
}

void runToday(Kind k, uint8_t* o, uint8_t* n, const uint8_t* t, int16_t aux)
{
    // The line kernels take a pointer to cell (0, 0) and the others the start of the plane. 323 is
    // one border row of 322 bytes plus one border column.
    uint8_t* o1 = o + 323;
    uint8_t* n1 = n + 323;
    switch (k) {
    case Kind::OG8C: OG8C(o, n, t); break;
    case Kind::OG8O: OG8O(o, n, t); break;
    case Kind::OG8R: OG8R(o, n, t, aux); break;
    case Kind::OG8L: OG8L(o, n, t, aux); break;
    case Kind::OG1C: OG1C(o1, n1, t); break;
    case Kind::OG1O: OG1O(o1, n1, t); break;
    case Kind::OG2C: OG2C(o1, n1, t); break;
    case Kind::OG2O: OG2O(o1, n1, t); break;
    case Kind::OG4C: OG4C(o1, n1, t); break;
    case Kind::OG4O: OG4O(o1, n1, t); break;
    }
}

// ---- the plain reference: a height x width grid of cell bytes, neighbours by modulus ----

struct Grid {
    int w, h;
    Bytes c;
    // The reference has no border bytes, so the edge rule lives here: wrap, or read 0 outside the
    // grid.
    uint8_t at(int x, int y, bool wrap) const
    {
        if (wrap) {
            // The remainder of a negative number is negative in C++, hence the second step: with w
            // = 8, x = -1 gives -1, then 7, which is the last column.
            x = ((x % w) + w) % w;
            y = ((y % h) + h) % h;
        } else if (x < 0 || x >= w || y < 0 || y >= h) {
            return 0;
        }
        return c[size_t(y) * w + x];
    }
};

// Turns a plane byte into its state value by rotating left one bit, so 0x80 is state 1, 0x01 is
// state 2 and 0xFF stays 255.
uint8_t st(uint8_t b) { return uint8_t((b << 1) | (b >> 7)); }

// One generation computed the slow, obvious way. All reads come from g and all writes go to n, so
// no cell can see a neighbour that has already been updated.
Grid refStep(Kind k, const Grid& g, const uint8_t* t, int16_t aux)
{
    Grid n = g;
    const bool wrap = wraps(k);
    if (oneD(k)) {
        // In a line world only row 0 is computed. The older rows move down by one as history, and
        // the bottom row drops out.
        for (int y = g.h - 1; y >= 1; --y)
            std::memcpy(&n.c[size_t(y) * g.w], &g.c[size_t(y - 1) * g.w], size_t(g.w));
        for (int x = 0; x < g.w; ++x) {
            unsigned nb = 0;
            if (k == Kind::OG1C || k == Kind::OG1O) {
                // The leftmost neighbour lands in bit 7 and the rightmost in bit 0, with the cell
                // itself skipped: x - 4 alone gives 0x80 and x + 1 alone gives 0x08.
                const int d[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
                for (int i = 0; i < 8; ++i)
                    nb |= unsigned(g.at(x + d[i], 0, wrap) >> 7) << (7 - i);
            } else if (k == Kind::OG2C || k == Kind::OG2O) {
                // Two low state bits per neighbour, left to right from the top of the byte. A
                // state 3 at x - 2 gives 0xC0, and at x + 2 gives 0x03.
                nb = (st(g.at(x - 2, 0, wrap)) & 3u) << 6 | (st(g.at(x - 1, 0, wrap)) & 3u) << 4 |
                     (st(g.at(x + 1, 0, wrap)) & 3u) << 2 | (st(g.at(x + 2, 0, wrap)) & 3u);
            } else {
                // With four bits per neighbour only the two adjacent cells fit into the low byte,
                // the left one in the upper half.
                nb = (st(g.at(x - 1, 0, wrap)) & 15u) << 4 | (st(g.at(x + 1, 0, wrap)) & 15u);
            }
            // The cell's own part of the index is the raw plane byte, not the rotated state; the
            // sum kinds further down use the state instead.
            n.c[size_t(x)] = t[unsigned(g.c[size_t(x)]) << 8 | nb];
        }
        return n;
    }
    // A low byte of zero means no masking, so aux 0 and aux 256 both sum whole states.
    const unsigned m = (aux & 0xFF) ? unsigned(aux & 0xFF) : 0xFF;
    const bool sum = !(k == Kind::OG8C || k == Kind::OG8O);
    // Neighbour (x + dx, y + dy) wraps by the modulus, or is -1 (reads 0) outside an open world.
    auto wrapTo = [&](int v, int size) {
        if (wrap || sum)
            return ((v % size) + size) % size;
        return v < 0 || v >= size ? -1 : v;
    };
    // Source columns are worked out once for x = -1 to w and stored shifted by one, so col[0] is
    // the left neighbour of column 0. That is why cellAt adds 1 to its column index; the same
    // shift applies to rows and dy.
    std::vector<int> col(size_t(g.w) + 2);
    for (int x = -1; x <= g.w; ++x)
        col[size_t(x + 1)] = wrapTo(x, g.w);
    for (int y = 0; y < g.h; ++y) {
        const int rows[3] = {wrapTo(y - 1, g.h), y, wrapTo(y + 1, g.h)};
        auto cellAt = [&](int x, int dx, int dy) -> uint8_t {
            const int cx = col[size_t(x + dx + 1)], cy = rows[dy + 1];
            return cx < 0 || cy < 0 ? 0 : g.c[size_t(cy) * g.w + cx];
        };
        for (int x = 0; x < g.w; ++x) {
            const uint8_t own = g.c[size_t(y) * g.w + x];
            unsigned idx;
            if (!sum) {
                // Bit order of the neighbour byte: the row above fills bits 7 to 5, the row below
                // bits 4 to 2, then left is bit 1 and right is bit 0. An upper left neighbour
                // alone gives 0x80. Changing this order would look up other table entries than the
                // kernels do.
                const int d[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {1, 0}};
                unsigned nb = 0;
                for (int i = 0; i < 8; ++i)
                    nb |= unsigned(cellAt(x, d[i][0], d[i][1]) >> 7) << (7 - i);
                idx = unsigned(own) << 8 | nb;
            } else {
                // Eight neighbours of at most 255 sum to 2040, which fits in the 11 bits below the
                // cell's own state.
                unsigned s = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if ((dx || dy) && (k == Kind::OG8R || dx == 0 || dy == 0))
                            s += st(cellAt(x, dx, dy)) & m;
                // Only the five low state bits of the cell fit above the sum. The largest index is
                // 31 * 2048 + 2040 = 65528, still inside the 65536-byte table.
                idx = (st(own) & 0x1Fu) << 11 | s;
            }
            n.c[size_t(y) * g.w + x] = t[idx];
        }
    }
    return n;
}

// Copies the cells row by row and leaves the border behind, so comparisons made through this
// function say nothing about border bytes.
Grid gridOf(const Geometry& g, const uint8_t* plane)
{
    Grid r{g.width(), g.height(), Bytes(g.cells())};
    for (int y = 0; y < g.height(); ++y)
        std::memcpy(&r.c[size_t(y) * g.width()], plane + g.cellOffset(0, y), size_t(g.width()));
    return r;
}

}  // namespace

TEST(Geometry, SidesAndLayout)
{
    // Both sides must lie between 8 and 16384, ends included; zero and negative sides are refused
    // in the same way, with an empty optional.
    for (auto [w, h, ok] : {std::tuple{8, 8, true},
                            {7, 8, false},
                            {8, 7, false},
                            {16384, 16384, true},
                            {16385, 8, false},
                            {8, 16385, false},
                            {333, 77, true},
                            {0, 0, false},
                            {-8, 8, false}})
        EXPECT_EQ(Geometry::of(w, h).has_value(), ok) << w << " x " << h;
    const Geometry g = *Geometry::of(333, 77);
    // A row is the width plus one border byte on each side, 333 + 2. Cell (0, 0) follows one
    // border row and one border column, 335 + 1, and the last cell sits in plane row 77 at column
    // 333.
    EXPECT_EQ(g.stride(), 335u);
    EXPECT_EQ(g.cellOffset(0, 0), 336u);
    EXPECT_EQ(g.cellOffset(332, 76), 335u * 77 + 333);
    // The plane needs 77 + 2 rows and the spare bytes after them. This is a lower bound only, so
    // the allocation may be larger.
    EXPECT_GE(g.planeBytes(), 335u * 79 + Geometry::SPARE);
    EXPECT_TRUE(Geometry().isDefault());
    EXPECT_EQ(*Geometry::of(320, 200), Geometry());
    const Geometry big = *Geometry::of(16384, 16384);
    EXPECT_EQ(big.used(), size_t(16386) * 16386);
}

TEST(Geometry, PlanePairSwapsWithoutCopying)
{
    PlanePair p(*Geometry::of(9, 11));
    ASSERT_TRUE(p.ok());
    uint8_t* o = p.oldv();
    uint8_t* n = p.newv();
    ASSERT_NE(o, n);
    EXPECT_TRUE(std::all_of(o, o + p.geometry().planeBytes(), [](uint8_t b) { return b == 0; }));
    // A marker in the old plane shows that swap exchanges the pointers: the byte has to turn up in
    // the new plane at the same address.
    o[5] = 7;
    p.swap();
    EXPECT_EQ(p.oldv(), n);
    EXPECT_EQ(p.newv(), o);
    EXPECT_EQ(p.newv()[5], 7);
    PlanePair moved = std::move(p);
    // A pair that has been moved from must report that it holds no planes, while the new owner
    // keeps the same addresses.
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(moved.oldv(), n);
    EXPECT_EQ(PlanePair(Geometry()).geometry().planeBytes(), PLANE_SIZE);
}

// At 320 x 200 each sized kernel leaves both planes exactly as today's kernel does, on
// random worlds (random border bytes included) under random tables and Life, with the
// default world's bit-parallel routes on and off.
TEST(SizedKernels, DefaultWorldEqualsTodaysKernels)
{
    const Geometry g;
    const Bytes life = lifeTable();
    // The bit-parallel switch is shared by the whole process, so its value is kept here and put
    // back at the end for the tests that follow.
    const bool savedBits = bitParallel();
    for (Kind k : allKinds)
        for (int trial = 0; trial < 4; ++trial)
            for (int16_t aux : {int16_t(0), int16_t(3), int16_t(0x181)}) {
                // Only the sum kernels read aux, so for the other kinds a second or third value
                // would repeat the same run.
                if (!(k == Kind::OG8R || k == Kind::OG8L) && aux != 0)
                    continue;
                const uint32_t seed = 100 * unsigned(k) + 10 * trial + unsigned(aux & 7);
                // Trials 0 and 1 use random bytes under random tables, trial 2 a two-state world
                // with the bit routes off, and trial 3 a two-state world under Life with them on.
                const Bytes table = trial == 3 ? life : randomBytes(65536, seed);
                Bytes world = randomBytes(PLANE_SIZE, seed + 1);
                if (trial >= 2)  // two-state worlds, which today's bit routes take
                    for (auto& b : world)
                        b &= 0x80;
                // The new plane starts with random bytes rather than zeros, so a byte that one
                // kernel writes and the other leaves alone shows up as a difference.
                const Bytes scratch = randomBytes(PLANE_SIZE, seed + 2);
                setBitParallel(trial != 2);
                Bytes o1 = world, n1 = scratch, o2 = world, n2 = scratch;
                runToday(k, o1.data(), n1.data(), table.data(), aux);
                runSized(k, g, o2.data(), n2.data(), table.data(), aux, nullptr);
                EXPECT_TRUE(n1 == n2) << kindNames[int(k)] << " trial " << trial << " aux " << aux;
                // The old plane is compared too, because a kernel may change it, for instance in
                // its border, and the sized one must leave the same bytes.
                EXPECT_TRUE(o1 == o2) << kindNames[int(k)] << " old plane, trial " << trial;
            }
    setBitParallel(savedBits);
}

// Other sizes against the plain reference, over several generations, wrapped and open.
namespace {

struct SizeCase {
    int w, h, gens;
};

// Kernel and reference start from one world and then run on separately, each fed by its own
// results, so a wrong cell in an early generation can spread before the single comparison at the
// end.
void checkAgainstReference(const SizeCase& cs)
{
    const Geometry g = *Geometry::of(cs.w, cs.h);
    for (Kind k : allKinds) {
        // OG8L runs with a two-bit mask and OG8R with none, so both forms of the sum are used at
        // each size.
        const int16_t aux = (k == Kind::OG8L) ? int16_t(0x03) : int16_t(0);
        const uint32_t seed = uint32_t(cs.w * 7 + cs.h + int(k));
        const Bytes table = randomBytes(65536, seed);
        // The border starts out random as well. The reference never sees it, so a kernel that used
        // stale border bytes as neighbours would disagree.
        Bytes o = randomBytes(g.planeBytes(), seed + 1);
        Bytes n = randomBytes(g.planeBytes(), seed + 2);
        Grid ref = gridOf(g, o.data());
        for (int gen = 0; gen < cs.gens; ++gen) {
            runSized(k, g, o.data(), n.data(), table.data(), aux, nullptr);
            // After the swap o holds the newest generation, which the next round reads and the
            // checks below look at.
            std::swap(o, n);
            ref = refStep(k, ref, table.data(), aux);
        }
        EXPECT_TRUE(gridOf(g, o.data()).c == ref.c) << kindNames[int(k)] << " at " << cs.w << " x " << cs.h;
        // The wrapped kernel must also leave the right border column equal to the first cell of
        // its row. The grid comparison cannot see this, so it is checked on the plane itself.
        if (k == Kind::OG8C) {
            for (int r = 1; r <= cs.h; ++r)
                ASSERT_EQ(o[g.rowOffset(r) + cs.w + 1], o[g.rowOffset(r) + 1]) << "row " << r;
        }
    }
}

}  // namespace

TEST(SizedKernels, SmallAndOddSizesEqualThePlainReference)
{
    for (const SizeCase& cs : {SizeCase{8, 8, 6}, {9, 8, 5}, {8, 13, 5}, {17, 9, 4}, {101, 37, 3}, {333, 77, 3}})
        checkAgainstReference(cs);
}

TEST(SizedKernels, MegacellWorldEqualsThePlainReference) { checkAgainstReference({1024, 1024, 2}); }

TEST(SizedKernels, LargeWorldEqualsThePlainReference) { checkAgainstReference({4000, 3000, 1}); }

// The sum kernels' mask at another size: off, small (the compact table), and wide.
TEST(SizedKernels, SumMasksAtOddSize)
{
    const Geometry g = *Geometry::of(51, 23);
    // Aux 256 has a zero low byte and has to behave like 0. The values 0x80 and 0x7F select the
    // top state bit alone and all the bits below it.
    for (Kind k : {Kind::OG8R, Kind::OG8L})
        for (int16_t aux : {int16_t(0), int16_t(1), int16_t(0x80), int16_t(0x7F), int16_t(256)}) {
            const Bytes table = randomBytes(65536, uint32_t(aux) + 5);
            Bytes o = randomBytes(g.planeBytes(), uint32_t(aux) + 6), n(g.planeBytes());
            const Grid want = refStep(k, gridOf(g, o.data()), table.data(), aux);
            runSized(k, g, o.data(), n.data(), table.data(), aux, nullptr);
            EXPECT_TRUE(gridOf(g, n.data()).c == want.c) << kindNames[int(k)] << " aux " << aux;
        }
}

TEST(BandPool, CoversEveryRowOnceForAnyCount)
{
    for (int threads : {1, 2, 3, 8})
        for (int n : {1, 2, 3, 7, 8, 9, 1000}) {
            BandPool pool(threads);
            // Bands run on several threads, so the counters are atomic: a row handed out twice is
            // then counted as 2 instead of being lost in a data race.
            std::vector<std::atomic<int>> seen(static_cast<size_t>(n));
            // Band counts above the number of rows or threads are included, such as 100 bands over
            // a single row.
            for (int bands : {1, 2, 3, 8, 100}) {
                for (auto& s : seen)
                    s = 0;
                // A band is the half-open range from first to last. The counters are read right
                // after the call, so runIn must not return before the last band has finished.
                pool.runIn(n, bands, [&](int, int first, int last) {
                    for (int r = first; r < last; ++r)
                        ++seen[size_t(r)];
                });
                for (int r = 0; r < n; ++r)
                    ASSERT_EQ(seen[size_t(r)].load(), 1)
                        << threads << " threads, " << n << " rows, " << bands << " bands";
            }
        }
    // Thread counts out of range are clamped, not refused: 0 becomes 1 and 100000 becomes the
    // maximum.
    EXPECT_EQ(BandPool(0).threads(), 1);
    EXPECT_EQ(BandPool(100000).threads(), BandPool::MAX_THREADS);
    // A small world is not split at all; a large one into one band per thread.
    EXPECT_EQ(BandPool(8).bandsFor(200, 320), 1);
    EXPECT_EQ(BandPool(8).bandsFor(4096, 4096), 8);
}

// Results do not depend on the thread count: 2, 3 and 8 threads against 1, every type,
// several generations (bands meet at rows the other counts put inside a band).
TEST(BandPool, ThreadCountNeverChangesTheBytes)
{
    const Geometry g = *Geometry::of(1001, 999);
    BandPool one(1);
    for (Kind k : allKinds) {
        const Bytes table = randomBytes(65536, 40 + unsigned(k));
        const Bytes world = randomBytes(g.planeBytes(), 50 + unsigned(k));
        const int16_t aux = k == Kind::OG8R ? int16_t(0x05) : int16_t(0);
        // Each run starts from a fresh copy of the world and a zeroed new plane, so the pool is
        // the only thing that differs between runs. The whole plane is returned, border included.
        auto runGens = [&](BandPool& pool) {
            Bytes o = world, n(g.planeBytes());
            for (int gen = 0; gen < 3; ++gen) {
                runSized(k, g, o.data(), n.data(), table.data(), aux, &pool);
                std::swap(o, n);
            }
            return o;
        };
        const Bytes want = runGens(one);
        for (int threads : {2, 3, 8}) {
            BandPool pool(threads);
            // Without this check a world too small to be split would make the comparison below
            // pass without testing anything.
            ASSERT_GT(pool.bandsFor(g.height(), size_t(g.width())), 1);
            EXPECT_TRUE(runGens(pool) == want) << kindNames[int(k)] << ", " << threads << " threads";
        }
    }
    uint64_t c1[256], c8[256];
    const Bytes world = randomBytes(g.planeBytes(), 3);
    BandPool eight(8);
    histSized(g, world.data(), c1, &one);
    histSized(g, world.data(), c8, &eight);
    EXPECT_TRUE(std::equal(c1, c1 + 256, c8));
}

TEST(SizedPasses, HistogramCountsStates)
{
    // The default world against MAPHIST's 16-bit counters.
    const Bytes world = randomBytes(PLANE_SIZE, 9);
    Bytes scratch(PLANE_SIZE);
    MAPHIST(world.data(), scratch.data());
    uint64_t counts[256];
    histSized(Geometry(), world.data(), counts);
    // MAPHIST stores each counter low byte first. The 64000 cells of the default world fit into 16
    // bits even if they all share one state.
    for (int s = 0; s < 256; ++s)
        ASSERT_EQ(counts[s], unsigned(scratch[MAPHIST_COUNTS + 2 * s]) | unsigned(scratch[MAPHIST_COUNTS + 2 * s + 1])
                                                                             << 8);
    // Another size: counted here cell by cell, by state value; border bytes never count.
    const Geometry g = *Geometry::of(13, 10);
    Bytes p(g.planeBytes(), 0x80);  // every byte state 1 ...
    // The 13 x 10 world has 130 cells. Two are given other states, leaving 128 of state 1;
    // counting the border, which also holds 0x80, would give more.
    uint64_t want[256] = {};
    want[1] = 130;
    p[g.cellOffset(0, 0)] = 0x01;  // ... but for a cell of state 2
    p[g.cellOffset(12, 9)] = 0xFF;
    want[1] -= 2;
    want[2] = 1;
    want[255] = 1;
    // The array still holds the counts of the default world, so this also requires histSized to
    // start from zero and not add to what it finds.
    histSized(g, p.data(), counts);
    EXPECT_TRUE(std::equal(counts, counts + 256, want));
    // A world of 2^24 cells of one state: a count that no 16-bit counter holds.
    const Geometry huge = *Geometry::of(4096, 4096);
    Bytes z(huge.planeBytes());
    BandPool pool(3);
    histSized(huge, z.data(), counts, &pool);
    EXPECT_EQ(counts[0], uint64_t(1) << 24);
}

// RANDBIT over a visible block of any length against the shift register stepped bit by bit.
TEST(SizedPasses, RandbitAnyLengthFollowsTheRegister)
{
    // The output is bit 0, and bit 0 xor bit 3 is fed back into bit 30. From 0x80000001 the output
    // is 1 and the register becomes 0x40000000.
    auto step = [](uint32_t& s) {
        const uint32_t o = s & 1u, f = (s ^ (s >> 3)) & 1u;
        s = (s >> 1) | (f << 30);
        return o;
    };
    for (size_t len : {size_t(1), size_t(7), size_t(9), size_t(1000), size_t(335 * 77)})
        for (int16_t density : {int16_t(0), int16_t(3), int16_t(8), int16_t(12)})
            for (uint32_t seed : {0x12345678u, 0x80000001u}) {
                Bytes got = randomBytes(len, uint32_t(len) + 1), want = got;
                uint32_t s1 = seed, s2 = seed;
                RANDBITN(got.data(), len, s1, 0x01, 0xFE, density);
                for (auto& b : want) {
                    uint8_t v = b & 0xFE;
                    // At density 0 each byte costs one step, and the bit is set when the output is
                    // 0, not 1.
                    if (density == 0) {
                        if (step(s2) == 0)
                            v |= 1;
                    } else {
                        const uint32_t o1 = step(s2);
                        // Bits 19 and 24 are tested after the first step, and two more steps are
                        // taken only if both are clear. A byte therefore uses one or three steps,
                        // and testing the bits before stepping would put the whole sequence out of
                        // line.
                        if ((s2 & ((1u << 19) | (1u << 24))) == 0) {
                            const uint32_t o2 = step(s2), o3 = step(s2);
                            // The three outputs form a number from 0 to 7, the first being the
                            // highest bit. Density 3 accepts 3 to 7, five of eight values, while 8
                            // and 12 accept none.
                            if (4 * o1 + 2 * o2 + o3 >= unsigned(uint8_t(density)))
                                v |= 1;
                        }
                    }
                    b = v;
                }
                EXPECT_TRUE(got == want) << len << " bytes, density " << density;
                // Equal registers show that both sides took the same number of steps, which
                // matters most where the density lets no bit through.
                EXPECT_EQ(s1, s2);
            }
}

// Random planes over a block of any length: three bytes per generator value, then one
// value per leftover byte, only the mask's bits replaced.
TEST(SizedPasses, RandomFillAnyLength)
{
    // Length 0 draws nothing, 4 is one group and one leftover byte, and the three long blocks each
    // end with two leftovers.
    for (size_t len : {size_t(0), size_t(4), size_t(64400), size_t(335 * 77 + 1), size_t(200000)})
        for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x81)}) {
            Bytes got = randomBytes(len, 77), want = got;
            kineta::srandom(5);
            randfill(got.data(), len, mask);
            // The value drawn after the fill marks how far the generator has moved. The reference
            // draws its own at the end and must get the same one.
            const uint32_t next = kineta::random();
            kineta::srandom(5);
            size_t i = 0;
            for (; i + 3 <= len; i += 3) {
                const uint32_t r = kineta::random();
                for (int j = 0; j < 3; ++j)
                    want[i + j] = uint8_t((want[i + j] & ~mask) | (uint8_t(r >> (8 * j)) & mask));
            }
            for (; i < len; ++i)
                want[i] = uint8_t((want[i] & ~mask) | (uint8_t(kineta::random()) & mask));
            EXPECT_TRUE(got == want) << len;
            EXPECT_EQ(kineta::random(), next) << "values drawn for " << len << " bytes";
        }
}

// The fixed plane-1 patterns at any width: rows y = 0 and 1 for x = 0..7, generation even
// and odd, repeating every four columns and two rows.
TEST(SizedPasses, PlaneOnePatternsAtAnyWidth)
{
    // Indexed by pattern, row parity, generation parity and column. Patterns 4 to 7 are patterns 0
    // to 3 with the odd rows inverted, and the odd-numbered patterns invert on odd generations.
    const char* const rows[8][2][2] = {
        {{"00000000", "00000000"}, {"00000000", "00000000"}}, {{"00000000", "11111111"}, {"00000000", "11111111"}},
        {{"01100110", "01100110"}, {"01100110", "01100110"}}, {{"00110011", "11001100"}, {"00110011", "11001100"}},
        {{"00000000", "00000000"}, {"11111111", "11111111"}}, {{"00000000", "11111111"}, {"11111111", "00000000"}},
        {{"01100110", "01100110"}, {"10011001", "10011001"}}, {{"00110011", "11001100"}, {"11001100", "00110011"}},
    };
    for (auto [w, h] : {std::pair{320, 200}, {9, 8}, {333, 77}, {8, 11}}) {
        const Geometry g = *Geometry::of(w, h);
        for (int16_t p1 = 0; p1 < 8; ++p1)
            for (int64_t gen : {int64_t(6), int64_t(7)}) {
                Bytes plane = randomBytes(g.planeBytes(), uint32_t(p1 + w));
                const Bytes before = plane;
                planeOneSized(g, plane.data(), p1, gen);
                for (int y = 0; y < h; ++y)
                    for (int x = -1; x <= w; ++x) {
                        const size_t at = g.cellOffset(x, y);
                        // The side border columns carry the pattern on and do not copy the
                        // opposite edge: x = -1 reads column 7, and in a world 9 wide x = 9 reads
                        // column 1, not column 0.
                        const int bit = rows[p1][y & 1][gen & 1][((x % 8) + 8) % 8] - '0';
                        ASSERT_EQ(plane[at] & 1, bit)
                            << "plane1 " << p1 << " at " << x << "," << y << " in " << w << " x " << h;
                        ASSERT_EQ(plane[at] & 0xFE, before[at] & 0xFE);
                    }
                // The pass may write only the visible block, which takes in the side borders; the
                // border rows above and below and the spare bytes must stay as they were.
                EXPECT_TRUE(std::equal(plane.begin(), plane.begin() + g.visibleStart(), before.begin()));
                EXPECT_TRUE(std::equal(plane.begin() + g.visibleStart() + g.visibleLen(), plane.end(),
                                       before.begin() + g.visibleStart() + g.visibleLen()));
            }
    }
}

// The step at another size: plane-1 input first, then the random planes, then the kernel
// the world-mode settings select (the sum worlds wrap in an open world).
TEST(SizedStep, InputsThenTheSelectedKernel)
{
    const Geometry g = *Geometry::of(45, 19);
    const Bytes table = randomBytes(65536, 8);
    // Pairs a global mode flag with the kernels it should select. A null flag stands for the
    // default, with no mode set, and the sum modes name the same kind twice.
    struct Mode {
        Boolean* flag;
        Kind wrapped, open;
    } modes[] = {{nullptr, Kind::OG8C, Kind::OG8O}, {&oned, Kind::OG1C, Kind::OG1O},
                 {&oned2, Kind::OG2C, Kind::OG2O},  {&oned4, Kind::OG4C, Kind::OG4O},
                 {&margn, Kind::OG8R, Kind::OG8R},  {&laplace, Kind::OG8L, Kind::OG8L}};
    randtab rt;
    for (const Mode& md : modes)
        for (Boolean torus : {True, False}) {
            // Clears the flag set by the previous round; otherwise two modes would be on at once.
            resetWorldMode();
            if (md.flag)
                *md.flag = True;
            plane1 = 8;
            // The mask is given in state bits, while randfill works on plane bytes, where state
            // bit k sits at bit k - 1. So 0x06 here becomes 0x03 in the expected fill.
            plrandmask = 0x06;  // planes 1 and 2: the random fill replaces RANDBIT's plane 1
            stotmask = 0x03;
            nrand = 0x1234567;
            const Bytes world = randomBytes(g.planeBytes(), 21);
            Bytes o = world, n(g.planeBytes());
            kineta::srandom(3);
            stepSized(g, o.data(), n.data(), table.data(), torus, rt, nullptr, nullptr);

            Bytes wo = world, wn(g.planeBytes());
            uint32_t s = 0x1234567;
            // The expected result is built in the order the step must follow. Both inputs write
            // bit 0 and the later one wins, so swapping the two calls would leave the RANDBITN bit
            // in place.
            RANDBITN(wo.data() + g.visibleStart(), g.visibleLen(), s, 0x01, 0xFE, 0);
            // The step under test has already drawn from the shared generator, so it is seeded
            // again to give the expected fill the same values.
            kineta::srandom(3);
            randfill(wo.data() + g.visibleStart(), g.visibleLen(), 0x03);
            runSized(torus ? md.wrapped : md.open, g, wo.data(), wn.data(), table.data(), 0x03, nullptr);
            EXPECT_TRUE(n == wn) << kindNames[int(torus ? md.wrapped : md.open)];
            // The register has to advance even though the random fill then overwrote each bit it
            // produced.
            EXPECT_EQ(nrand, s);
        }
    resetWorldMode();
}

// The word route for Life and its kin at any size: widths on both sides of word edges,
// wrapped and open, against the plain reference and against the table route, with rows
// that hold other bytes (which the table must do) mixed in. Tables that are not two-state
// totalistic must not take it.
TEST(SizedKernels, TotalisticWordRouteAtAnySize)
{
    const bool savedBits = bitParallel();
    std::mt19937 rng(11);
    std::vector<Bytes> tables = {lifeTable()};
    for (int i = 0; i < 3; ++i) {  // random birth / survival sets, B0 included now and then
        Bytes t(65536, 0);
        // Nine-bit sets, one bit per neighbour count from 0 to 8; bit 0 of born is birth with no
        // live neighbour.
        const unsigned born = rng() & 0x1FF, stays = rng() & 0x1FF;
        for (unsigned j = 0; j < 65536; ++j) {
            const unsigned own = j >> 8, n = unsigned(std::popcount(j & 0xFFu));
            // Entries that do not yield 0x80 first get varied low bits. The next step strips these
            // for own bytes 0 and 0x80, so the table is two-state for those cells only, and a cell
            // holding another byte can produce values that a one-bit route cannot represent.
            t[j] = uint8_t(((own == 0x80 ? stays : born) >> n) & 1u ? 0x80 : (j * 7) & 0x7F);
            if (own == 0x80 || own == 0)
                t[j] &= 0x80;
        }
        tables.push_back(t);
    }
    for (auto [w, h] : {std::pair{8, 8},
                        {9, 11},
                        {62, 9},
                        {63, 8},
                        {64, 10},
                        {65, 9},
                        {126, 13},
                        {127, 8},
                        {128, 12},
                        {129, 17},
                        {333, 77},
                        {1024, 300}})
        for (size_t ti = 0; ti < tables.size(); ++ti)
            for (Kind k : {Kind::OG8C, Kind::OG8O}) {
                const Geometry g = *Geometry::of(w, h);
                Bytes o = randomBytes(g.planeBytes(), uint32_t(w * h + ti));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        uint8_t& b = o[g.cellOffset(x, y)];
                        // Rows 4, 9, 14 and so on get one cell with bit 1 set, which is neither 0
                        // nor 0x80; all other cells are reduced to these two values.
                        b = (y % 5 == 4 && x == w / 2) ? uint8_t(b | 0x02) : uint8_t(b & 0x80);
                    }
                Bytes n(g.planeBytes(), 0x55), o2 = o, n2 = n;
                Grid ref = gridOf(g, o.data());
                for (int gen = 0; gen < 4; ++gen) {
                    setBitParallel(true);
                    runSized(k, g, o.data(), n.data(), tables[ti].data(), 0, nullptr);
                    setBitParallel(false);
                    runSized(k, g, o2.data(), n2.data(), tables[ti].data(), 0, nullptr);
                    // Both routes get the same input and must agree on both planes in each
                    // generation, border included. The new planes start with the same 0x55
                    // filling, so a byte left unwritten by only one route is noticed.
                    ASSERT_TRUE(n == n2 && o == o2)
                        << kindNames[int(k)] << " " << w << " x " << h << " table " << ti << " gen " << gen;
                    std::swap(o, n);
                    std::swap(o2, n2);
                    ref = refStep(k, ref, tables[ti].data(), 0);
                }
                EXPECT_TRUE(gridOf(g, o.data()).c == ref.c) << kindNames[int(k)] << " " << w << " x " << h;
            }
    setBitParallel(savedBits);
}

// Textures at any size: the default world as TEXTURE writes it; elsewhere column x holds
// x mod 2^n in a horizontal field of n planes and row y holds y mod 2^m in a vertical one,
// other planes kept; overlapping masks carry the count on from the row before.
TEST(SizedPasses, TexturesAtAnySize)
{
    const Bytes world = randomBytes(PLANE_SIZE, 31);
    // The values are start, horizontal step, vertical step, horizontal mask and vertical mask. The
    // second case has overlapping masks, and the third no vertical field.
    for (auto [start, hs, vs, hm, vm] : {std::tuple{0, 1, 8, 0x07, 0x38}, {5, 3, 1, 0x0F, 0x0C}, {0, 2, 0, 0x06, 0}}) {
        Bytes a = world, b = world;
        TEXTURE(a.data(), uint16_t(start), uint16_t(hs), uint16_t(vs), uint16_t(hm), uint16_t(vm));
        textureSized(Geometry(), b.data(), uint16_t(start), uint16_t(hs), uint16_t(vs), uint16_t(hm), uint16_t(vm));
        EXPECT_TRUE(a == b) << "masks " << hm << " " << vm;
    }
    for (auto [w, h] : {std::pair{9, 8}, {333, 77}, {1030, 20}}) {
        const Geometry g = *Geometry::of(w, h);
        Bytes p = randomBytes(g.planeBytes(), uint32_t(w));
        const Bytes before = p;
        // planes 0..2 count columns, planes 3..4 count rows
        textureSized(g, p.data(), 0, 1, 8, 0x07, 0x18);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t s = st(p[g.cellOffset(x, y)]), was = st(before[g.cellOffset(x, y)]);
                ASSERT_EQ(s & 0x07, x % 8) << x << "," << y;
                ASSERT_EQ((s >> 3) & 3, y % 4) << x << "," << y;
                // The top three state bits lie in neither mask and must keep their old values.
                ASSERT_EQ(s & 0xE0, was & 0xE0);
            }
        for (int y = -1; y <= h; ++y)  // the border is not touched
            ASSERT_EQ(p[g.rowOffset(y + 1)], before[g.rowOffset(y + 1)]);
        // Overlapping masks: the count runs on over the rows, w cells per row.
        Bytes q = randomBytes(g.planeBytes(), 2);
        // The masks share bit 0 and the vertical step is 0, so the count simply goes on into the
        // next row. Cell (0, 1) then holds the width modulo 256: 9, 77 for 333, and 6 for 1030.
        textureSized(g, q.data(), 0, 1, 0, 0xFF, 0x01);
        EXPECT_EQ(st(q[g.cellOffset(0, 1)]), uint8_t(w)) << w;
    }
}
