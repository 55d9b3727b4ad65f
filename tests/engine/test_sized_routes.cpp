// The eight-neighbour world's bit routes at any size (totals as bit words, byte shuffles) and
// runs kept as words: every route against the table route byte for byte (both planes,
// borders included), against a plain reference step written here, for 1, 2, 3 and 8
// threads, and a glider whose place after 4k generations the test works out itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/bandpool.h"
#include "engine/geometry.h"
#include "engine/kernels.h"
#include "engine/sized.h"
#include "engine/sizedwords.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- tables -----------------------------------------------------------------------------

// A birth / survival rule of plane 0 (bit n of born / stays: n live neighbours). Planes
// 1..7 of the result are lo0 for a dead cell, lo1 for a live one. With strict, only the byte
// 0x80 is live and only 0x00 and 0x80 give those low bits (the table reads the whole own
// byte); otherwise the table reads plane 0 of the cell alone.
Bytes birthSurvival(unsigned born, unsigned stays, uint8_t lo0 = 0, uint8_t lo1 = 0, bool strict = false)
{
    Bytes t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const unsigned own = i >> 8, n = unsigned(std::popcount(i & 0xFFu));
        const bool live = strict ? own == 0x80 : (own & 0x80) != 0;
        const bool next = ((live ? stays : born) >> n) & 1u;
        uint8_t low = live ? lo1 : lo0;
        if (strict && own != 0 && own != 0x80)
            low = uint8_t(own * 5 & 0x7F);
        t[i] = uint8_t((next ? 0x80 : 0) | low);
    }
    return t;
}

Bytes life() { return birthSurvival(1u << 3, 1u << 2 | 1u << 3, 0, 0, true); }

// Neighbour byte bits 7..0: NW N NE SW S SE W E. The byte of a neighbourhood turned by t
// (quarter turns t & 3, mirrored when t & 4).
uint8_t transform(uint8_t nb, int t)
{
    static const int pos[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}};
    uint8_t out = 0;
    for (int b = 0; b < 8; ++b) {
        if (!((nb >> (7 - b)) & 1))
            continue;
        int r = pos[b][0], c = pos[b][1];
        for (int k = 0; k < (t & 3); ++k)
            std::swap(r, c), c = -c;
        if (t & 4)
            c = -c;
        for (int j = 0; j < 8; ++j)
            if (pos[j][0] == r && pos[j][1] == c)
                out |= uint8_t(1u << (7 - j));
    }
    return out;
}

// An isotropic two-state rule that is not totalistic: a pseudo-random answer per class of
// neighbourhoods under the eight symmetries, per own state.
Bytes isotropic(uint32_t seed, uint8_t lo1 = 0)
{
    Bytes t(65536);
    for (unsigned nb = 0; nb < 256; ++nb) {
        uint8_t cls = 255;
        for (int k = 0; k < 8; ++k)
            cls = std::min(cls, transform(uint8_t(nb), k));
        const uint32_t h = (cls * 2654435761u + seed) >> 24;
        for (unsigned own = 0; own < 256; ++own) {
            const bool live = own & 0x80;
            const bool next = live ? (h & 8) != 0 : (h & 3) == 0;
            t[own << 8 | nb] = uint8_t((next ? 0x80 : 0) | (live ? lo1 : 0));
        }
    }
    return t;
}

Bytes randomTable(uint32_t seed)
{
    std::mt19937 g(seed);
    Bytes t(65536);
    for (auto& b : t)
        b = uint8_t(g());
    return t;
}

// ---- worlds -------------------------------------------------------------------------------

// Random bytes everywhere (the border and the spare bytes too), then the visible cells:
// a third live, and junk in planes 1..7 unless clean.
Bytes world(const Geometry& g, uint32_t seed, bool clean)
{
    std::mt19937 r(seed);
    Bytes p(g.planeBytes());
    for (auto& b : p)
        b = uint8_t(r());
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            uint8_t& b = p[g.cellOffset(x, y)];
            b = uint8_t((r() % 3 == 0 ? 0x80 : 0) | (clean ? 0 : b & 0x7F));
        }
    return p;
}

// The plain reference: visible cells only, neighbours by modulus or zero outside.
Bytes referenceStep(const Geometry& g, const Bytes& cells, const uint8_t* t, bool wrapped)
{
    const int w = g.width(), h = g.height();
    Bytes out(cells.size());
    auto at = [&](int x, int y) -> unsigned {
        if (wrapped) {
            x = (x + w) % w;
            y = (y + h) % h;
        } else if (x < 0 || y < 0 || x >= w || y >= h) {
            return 0;
        }
        return cells[size_t(y) * size_t(w) + size_t(x)] >> 7;
    };
    static const int d[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {1, 0}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned nb = 0;
            for (int i = 0; i < 8; ++i)
                nb |= at(x + d[i][0], y + d[i][1]) << (7 - i);
            out[size_t(y) * size_t(w) + size_t(x)] = t[unsigned(cells[size_t(y) * size_t(w) + size_t(x)]) << 8 | nb];
        }
    return out;
}

Bytes cellsOf(const Geometry& g, const uint8_t* plane)
{
    Bytes c(g.cells());
    for (int y = 0; y < g.height(); ++y)
        std::memcpy(&c[size_t(y) * size_t(g.width())], plane + g.cellOffset(0, y), size_t(g.width()));
    return c;
}

// Two planes and the roles they have now.
struct Planes {
    Bytes a, b;
    uint8_t* oldp;
    uint8_t* newp;
    Planes(const Bytes& start, uint8_t fill) : a(start), b(start.size(), fill), oldp(a.data()), newp(b.data()) {}
    void step(const Geometry& g, const uint8_t* t, bool wrapped, BandPool* pool)
    {
        og8Sized(g, oldp, newp, t, wrapped, pool);
        std::swap(oldp, newp);
    }
    bool sameAs(const Planes& o) const { return a == o.a && b == o.b && (oldp == a.data()) == (o.oldp == o.a.data()); }
};

struct Switches {
    bool bits = bitParallel();
    KernelPath path = kernelPath();
    ~Switches()
    {
        setBitParallel(bits);
        setKernelPath(path);
    }
};

std::string name(const Geometry& g, bool wrapped, const char* table)
{
    return std::to_string(g.width()) + " x " + std::to_string(g.height()) + (wrapped ? " wrapped " : " open ") + table;
}

struct NamedTable {
    const char* name;
    Bytes t;
    Og8Route route;  // the route a clean world takes (Shuffle needs 32 columns and AVX2)
};

std::vector<NamedTable> tables()
{
    return {
        {"Life", life(), Og8Route::Counts},
        {"HighLife, history in plane 1", birthSurvival(1u << 3 | 1u << 6, 1u << 2 | 1u << 3, 0, 0x40),
         Og8Route::Counts},
        {"random totals, B0", birthSurvival(0x0F1, 0x0B6, 0x15, 0x2A), Og8Route::Counts},
        {"isotropic", isotropic(7, 0x01), Og8Route::Shuffle},
        {"64K table", randomTable(3), Og8Route::Table},
    };
}

}  // namespace

// One generation at a time: each route equals the table route on both planes, borders
// included, for several generations, on clean worlds and on worlds with junk in planes 1..7
// (the strict Life table must then go to the table route, the others may stay), and the
// visible cells equal the plain reference.
TEST(SizedRoutes, EveryRouteEqualsTheTableRouteAtEverySize)
{
    Switches keep;
    const bool shuffleHere = kernelPathAvailable(KernelPath::Avx2);
    BandPool pool(3);
    for (auto [w, h] : {std::pair{8, 8},
                        {9, 11},
                        {31, 8},
                        {32, 9},
                        {33, 10},
                        {63, 8},
                        {64, 10},
                        {65, 9},
                        {127, 8},
                        {129, 17},
                        {333, 77},
                        {1000, 140}})
        for (const NamedTable& nt : tables())
            for (bool wrapped : {true, false})
                for (bool clean : {true, false}) {
                    const Geometry g = *Geometry::of(w, h);
                    const Bytes start = world(g, uint32_t(w * 31 + h), clean);
                    Planes bits(start, 0x55), table(start, 0x55);
                    Bytes ref = cellsOf(g, start.data());
                    for (int gen = 0; gen < 3; ++gen) {
                        setBitParallel(true);
                        bits.step(g, nt.t.data(), wrapped, &pool);
                        const Og8Route route = lastOg8Route();
                        setBitParallel(false);
                        table.step(g, nt.t.data(), wrapped, nullptr);
                        ASSERT_TRUE(bits.sameAs(table)) << name(g, wrapped, nt.name) << " gen " << gen;
                        ref = referenceStep(g, ref, nt.t.data(), wrapped);
                        if (clean && gen == 0) {
                            Og8Route expect = nt.route;
                            if (expect == Og8Route::Shuffle && (!shuffleHere || w < 32))
                                expect = Og8Route::Table;
                            EXPECT_EQ(int(route), int(expect)) << name(g, wrapped, nt.name);
                        }
                    }
                    ASSERT_TRUE(cellsOf(g, bits.oldp) == ref) << name(g, wrapped, nt.name);
                }
}

// The instruction paths the processor has give the same bytes on every route.
TEST(SizedRoutes, EveryInstructionPathGivesTheSameBytes)
{
    Switches keep;
    for (KernelPath path : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2}) {
        if (!setKernelPath(path))
            continue;
        for (auto [w, h] : {std::pair{17, 9}, {65, 12}, {200, 33}})
            for (const NamedTable& nt : tables())
                for (bool wrapped : {true, false}) {
                    const Geometry g = *Geometry::of(w, h);
                    const Bytes start = world(g, uint32_t(w + h), true);
                    Planes bits(start, 0), table(start, 0);
                    for (int gen = 0; gen < 3; ++gen) {
                        setBitParallel(true);
                        bits.step(g, nt.t.data(), wrapped, nullptr);
                        setBitParallel(false);
                        table.step(g, nt.t.data(), wrapped, nullptr);
                    }
                    EXPECT_TRUE(bits.sameAs(table)) << kernelPathName(path) << " " << name(g, wrapped, nt.name);
                }
    }
}

// Large worlds split into bands: 1, 2, 3 and 8 threads give the table route's bytes.
TEST(SizedRoutes, LargeWorldsInBandsForAnyThreadCount)
{
    Switches keep;
    const auto all = tables();
    for (auto [w, h, gens] : {std::tuple{1024, 1024, 2}, {4000, 3000, 1}})
        for (const NamedTable& nt : all) {
            const Geometry g = *Geometry::of(w, h);
            const Bytes start = world(g, 9, true);
            Planes table(start, 0);
            setBitParallel(false);
            for (int gen = 0; gen < gens; ++gen)
                table.step(g, nt.t.data(), true, nullptr);
            setBitParallel(true);
            for (int threads : {1, 2, 3, 8}) {
                BandPool pool(threads);
                Planes bits(start, 0);
                for (int gen = 0; gen < gens; ++gen)
                    bits.step(g, nt.t.data(), true, &pool);
                EXPECT_TRUE(bits.sameAs(table)) << name(g, true, nt.name) << ", " << threads << " threads";
            }
        }
}

// Runs: og8RunSized(n) leaves both planes, and which of them is the old one, exactly as n
// calls of og8Sized do; for steady worlds (clean, under a totalistic table; a history table;
// junk planes the table ignores) the generations run as words, for unsteady ones they do
// not, and every thread count gives the same bytes (the large worlds run in bands, several
// generations per pass).
TEST(SizedRuns, EqualGenerationByGeneration)
{
    Switches keep;
    struct Case {
        int w, h;
        long n;
        std::vector<int> threads;
    };
    const std::vector<Case> cases = {{8, 8, 7, {1}},
                                     {9, 11, 3, {1}},
                                     {65, 9, 16, {1, 2}},
                                     {64, 64, 4, {1}},
                                     {333, 77, 12, {1, 3}},
                                     {1024, 1024, 5, {1, 2}},
                                     {2048, 1536, 23, {1, 2, 3, 8}},
                                     {4000, 3000, 11, {8}}};
    struct RunTable {
        const char* name;
        Bytes t;
        bool clean;
        bool words;  // whether the run goes to words
    };
    const std::vector<RunTable> runTables = {
        {"Life", life(), true, true},
        {"Life, junk in planes 1..7", life(), false, false},
        {"Life ignoring planes 1..7, junk", birthSurvival(1u << 3, 1u << 2 | 1u << 3), false, true},
        {"HighLife, history in plane 1", birthSurvival(1u << 3 | 1u << 6, 1u << 2 | 1u << 3, 0, 0x40), true, true},
        {"random totals, B0", birthSurvival(0x0F1, 0x0B6, 0x15, 0x2A), true, true},
        // As words on the AVX2 path (byte shuffles over spread rows), else bytes.
        {"isotropic", isotropic(5, 0x01), true, kernelPath() == KernelPath::Avx2},
        {"isotropic, junk in planes 1..7", isotropic(5), false, kernelPath() == KernelPath::Avx2},
        {"64K table", randomTable(8), true, false},
    };
    for (const Case& c : cases)
        for (const RunTable& rt : runTables)
            for (bool wrapped : {true, false}) {
                if (c.w * c.h > 2'000'000 && rt.name != runTables[0].name && rt.name != runTables[3].name &&
                    rt.name != runTables[5].name)
                    continue;  // the large worlds take Life, a history table and an isotropic rule
                if (c.w * c.h > 10'000'000 && (!wrapped || rt.name != runTables[0].name))
                    continue;  // eight bands: Life on the torus
                const Geometry g = *Geometry::of(c.w, c.h);
                const Bytes start = world(g, uint32_t(c.w ^ c.h), rt.clean);
                Planes table(start, 0x33);
                setBitParallel(false);
                for (long k = 0; k < c.n; ++k)
                    table.step(g, rt.t.data(), wrapped, nullptr);
                setBitParallel(true);
                for (int threads : c.threads) {
                    BandPool pool(threads);
                    Planes run(start, 0x33);
                    EXPECT_EQ(og8RunSized(g, run.oldp, run.newp, rt.t.data(), wrapped, c.n, &pool), c.n);
                    EXPECT_EQ(og8RunSizedWords() > 0, rt.words) << name(g, wrapped, rt.name);
                    EXPECT_TRUE(run.sameAs(table))
                        << name(g, wrapped, rt.name) << ", " << c.n << " generations, " << threads << " threads";
                }
            }
    // After the kept words are freed a run allocates them again.
    og8RunSizedRelease();
    const Geometry odd = *Geometry::of(129, 17);
    Planes again(world(odd, 2, true), 0), calls(again.a, 0);
    og8RunSized(odd, again.oldp, again.newp, runTables[0].t.data(), true, 6);
    EXPECT_EQ(og8RunSizedWords(), 6);
    setBitParallel(false);
    for (int k = 0; k < 6; ++k)
        calls.step(odd, runTables[0].t.data(), true, nullptr);
    setBitParallel(true);
    EXPECT_TRUE(again.sameAs(calls));
    // Nothing to do, and the default world, which is OG8Run's.
    const Geometry small = *Geometry::of(16, 16);
    Planes none(world(small, 1, true), 0);
    const Planes before = none;
    EXPECT_EQ(og8RunSized(small, none.oldp, none.newp, life().data(), true, 0), 0);
    EXPECT_TRUE(none.a == before.a && none.b == before.b && none.oldp == none.a.data());
    const Bytes t = life();
    Planes viaRun(world(Geometry(), 4, true), 0), viaCalls(viaRun.a, 0);
    og8RunSized(Geometry(), viaRun.oldp, viaRun.newp, t.data(), true, 9);
    for (int k = 0; k < 9; ++k) {
        OG8C(viaCalls.oldp, viaCalls.newp, t.data());
        std::swap(viaCalls.oldp, viaCalls.newp);
    }
    EXPECT_TRUE(viaRun.sameAs(viaCalls));
}

// A glider moves one cell diagonally every four generations: after 4k generations on a torus
// of odd size it is the same five cells k cells on in x and in y, whatever else the run did.
TEST(SizedRuns, GliderGoesRoundAnOddTorus)
{
    Switches keep;
    setBitParallel(true);
    const Bytes t = life();
    const int glider[5][2] = {{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};  // heading +x, +y
    for (auto [w, h, k, threads] : {std::tuple{333, 77, 250, 1}, {2049, 1025, 1000, 3}}) {
        const Geometry g = *Geometry::of(w, h);
        Bytes start(g.planeBytes(), 0);
        const int x0 = w - 20, y0 = h - 30;
        for (auto [dx, dy] : glider)
            start[g.cellOffset(x0 + dx, y0 + dy)] = 0x80;
        BandPool pool(threads);
        Planes p(start, 0);
        og8RunSized(g, p.oldp, p.newp, t.data(), true, 4L * k, &pool);
        EXPECT_EQ(og8RunSizedWords(), 4L * k);
        Bytes expect(g.cells(), 0);
        for (auto [dx, dy] : glider)
            expect[size_t((y0 + dy + k) % h) * size_t(w) + size_t((x0 + dx + k) % w)] = 0x80;
        EXPECT_TRUE(cellsOf(g, p.oldp) == expect) << w << " x " << h;
        // The same glider one generation at a time, through the per-generation word route.
        Planes q(start, 0);
        for (int gen = 0; gen < 4 * 25; ++gen)
            q.step(g, t.data(), true, &pool);
        Bytes expect25(g.cells(), 0);
        for (auto [dx, dy] : glider)
            expect25[size_t((y0 + dy + 25) % h) * size_t(w) + size_t((x0 + dx + 25) % w)] = 0x80;
        EXPECT_TRUE(cellsOf(g, q.oldp) == expect25) << w << " x " << h;
    }
}
