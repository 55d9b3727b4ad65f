// How the engine's cost grows with the world: one generation of the eight-neighbour world
// at 320 x 200, 1024 x 1024, 4096 x 4096 and 16384 x 16384, for Life, an isotropic
// two-state rule that is not totalistic (of the kind people write as Hensel rule strings)
// and a 64K table that reads every bit of the index, on one thread and on every core the
// process may use. Counters: ns per cell, and for the runs on all cores the speed-up over
// one thread (measured in the same run, on the same world).
//
// Per generation (one call, bytes in and out) and in runs (og8RunSized, which keeps the cells
// as bit words from the first generation to the last where the table allows: Life and the
// isotropic rule; the 64K table runs generation by generation). At 320 x 200
// the step and the run are the default world's own kernels. KINETA_THREADS sets "all cores"
// (else the usable cores); `taskset -c 0` and KINETA_THREADS=1 give a one-core machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/bandpool.h"
#include "engine/geometry.h"
#include "engine/randtab.h"
#include "engine/sized.h"
#include "engine/worldmode.h"
#include "platform/threads.h"

namespace {

constexpr int SIDES[][2] = {{320, 200}, {1024, 1024}, {4096, 4096}, {16384, 16384}};

std::vector<uint8_t> lifeTable()
{
    std::vector<uint8_t> t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const int n = __builtin_popcount(i & 0xFF);
        t[i] = (n == 3 || ((i >> 8) == 0x80 && n == 2)) ? 0x80 : 0;
    }
    return t;
}

// The neighbour byte holds NW N NE SW S SE W E from bit 7 down. An isotropic rule gives
// the same answer for all eight rotations and reflections of a neighbourhood: take the
// smallest of the eight bytes as its class, and a fixed pseudo-random answer per class
// and own state (about a quarter of the classes birth, half survive).
uint8_t transform(uint8_t nb, int t)
{
    // Grid positions (row, column) of bits 7..0.
    static const int pos[8][2] = {{0, 0}, {0, 1}, {0, 2}, {2, 0}, {2, 1}, {2, 2}, {1, 0}, {1, 2}};
    uint8_t out = 0;
    for (int b = 0; b < 8; ++b) {
        if (!((nb >> (7 - b)) & 1))
            continue;
        int r = pos[b][0] - 1, c = pos[b][1] - 1;
        for (int k = 0; k < (t & 3); ++k) {  // quarter turns
            const int nr = c, nc = -r;
            r = nr;
            c = nc;
        }
        if (t & 4)
            c = -c;
        for (int j = 0; j < 8; ++j)
            if (pos[j][0] - 1 == r && pos[j][1] - 1 == c)
                out |= uint8_t(1u << (7 - j));
    }
    return out;
}

std::vector<uint8_t> isotropicTable()
{
    std::vector<uint8_t> t(65536);
    for (unsigned nb = 0; nb < 256; ++nb) {
        uint8_t cls = 255;
        for (int k = 0; k < 8; ++k)
            cls = std::min(cls, transform(uint8_t(nb), k));
        const uint32_t h = (cls * 2654435761u) >> 24;
        const bool birth = (h & 3) == 0, survive = (h & 8) != 0;
        for (unsigned own = 0; own < 256; ++own)
            t[own << 8 | nb] = (own == 0x80 ? survive : birth) ? 0x80 : 0;
    }
    return t;
}

std::vector<uint8_t> randomTable()
{
    std::mt19937 g(2);
    std::vector<uint8_t> t(65536);
    for (auto& b : t)
        b = uint8_t(g());
    return t;
}

const std::vector<uint8_t>& table(int rule)
{
    static const std::vector<uint8_t> tabs[3] = {lifeTable(), isotropicTable(), randomTable()};
    return tabs[rule];
}

// A soup: a third of the cells live for the two-state rules, random bytes for the table.
PlanePair world(const Geometry& g, int rule)
{
    PlanePair p(g);
    if (!p.ok())
        return p;
    std::mt19937 r(5);
    for (int y = 0; y < g.height(); ++y) {
        uint8_t* row = p.oldv() + g.cellOffset(0, y);
        for (int x = 0; x < g.width(); ++x)
            row[x] = rule == 2 ? uint8_t(r()) : (r() % 3 == 0 ? 0x80 : 0);
    }
    return p;
}

BandPool& pool(int threads)
{
    static std::map<int, std::unique_ptr<BandPool>> pools;
    auto& p = pools[threads];
    if (!p)
        p = std::make_unique<BandPool>(threads);
    return *p;
}

// Seconds per generation on one thread, per size, rule and mode, for the speed-up counter.
std::map<std::tuple<int, int, int>, double> oneThread;

// Generations per iteration of a run (mode 2): long enough that writing the planes back
// at its end is a small part of it.
long runLength(int rule) { return rule == 0 ? 1024 : rule == 1 ? 64 : 4; }

// Arguments: size index, rule (0 Life, 1 isotropic, 2 64K table), all cores (0 / 1), mode
// (0: one generation of the sized kernel, 1: one generation of stepSized, which at 320 x 200
// is the default world's own kernel, 2: a run of generations through og8RunSized, which at
// 320 x 200 is the default world's OG8Run).
void BM_Size(benchmark::State& state)
{
    const int si = int(state.range(0)), rule = int(state.range(1));
    const bool all = state.range(2) != 0;
    const int mode = int(state.range(3));
    const Geometry g = *Geometry::of(SIDES[si][0], SIDES[si][1]);
    PlanePair p = world(g, rule);
    if (!p.ok()) {
        state.SkipWithError("not enough memory for the planes");
        return;
    }
    const int threads = all ? engineThreads() : 1;
    BandPool& bp = pool(threads);
    const uint8_t* t = table(rule).data();
    resetWorldMode();
    randtab rt;
    double seconds = 0;
    long gens = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (mode == 2) {
            uint8_t* o = p.oldv();
            uint8_t* n = p.newv();
            const long k = og8RunSized(g, o, n, t, true, runLength(rule), &bp);
            if (o != p.oldv())
                p.swap();
            gens += k;
        } else {
            if (mode == 1)
                stepSized(g, p.oldv(), p.newv(), t, True, rt, nullptr, nullptr, &bp);
            else
                og8Sized(g, p.oldv(), p.newv(), t, true, &bp);
            p.swap();
            ++gens;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perGen = seconds / double(gens);
    state.counters["ns_per_cell"] = perGen * 1e9 / double(g.cells());
    state.counters["threads"] = threads;
    const auto key = std::tuple{si, rule, mode};
    if (!all)
        oneThread[key] = perGen;
    else if (oneThread.count(key))
        state.counters["speedup"] = oneThread[key] / perGen;
}

void args(benchmark::internal::Benchmark* b)
{
    // Away from 320 x 200 the step runs the sized kernel itself: no second row for it.
    for (int mode = 0; mode < 3; ++mode)
        for (int si = 0; si < (mode == 1 ? 1 : 4); ++si)
            for (int rule = 0; rule < 3; ++rule)
                for (int all = 0; all < 2; ++all)
                    b->Args({si, rule, all, mode});
    b->ArgNames({"size", "rule", "all", "mode"});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

// ---- the soups bench/golly_sizes.py gives bgolly as well ------------------------------------

// xorshift64*, seeded as the script seeds it: a third of the cells live, row by row.
bool soupCell(uint64_t& x)
{
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return ((x * 0x2545F4914F6CDD1Dull) >> 32) % 3 == 0;
}

// The soup of a side as an RLE file, rule Life on the torus of that size.
bool writeSoup(int side, const char* path)
{
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    std::fprintf(f, "x = %d, y = %d, rule = B3/S23:T%d,%d\n", side, side, side, side);
    uint64_t x = 0x9E3779B97F4A7C15ull ^ uint64_t(side);
    std::string line;
    auto put = [&](long n, char c) {
        std::string item = (n > 1 ? std::to_string(n) : std::string()) + c;
        if (line.size() + item.size() > 70) {
            std::fprintf(f, "%s\n", line.c_str());
            line.clear();
        }
        line += item;
    };
    long blankRows = 0;
    for (int y = 0; y < side; ++y) {
        long run = 0;
        bool state = false, any = false;
        for (int c = 0; c < side; ++c) {
            const bool live = soupCell(x);
            if (live != state && run > 0) {
                if (!any && blankRows > 0) {
                    put(blankRows, '$');
                    blankRows = 0;
                }
                put(run, state ? 'o' : 'b');
                any = true;
                run = 0;
            }
            state = live;
            ++run;
        }
        if (state) {
            if (!any && blankRows > 0) {
                put(blankRows, '$');
                blankRows = 0;
            }
            put(run, 'o');
            any = true;
        }
        ++blankRows;  // the end of this row
    }
    put(1, '!');
    std::fprintf(f, "%s\n", line.c_str());
    return std::fclose(f) == 0;
}

// Arguments: side, generations, all cores. One run of Life on the side x side torus soup;
// counters: ns per cell per generation, and the population at the end (which the script
// compares with bgolly's).
void BM_Soup(benchmark::State& state)
{
    const int side = int(state.range(0));
    const long gens = long(state.range(1));
    const bool all = state.range(2) != 0;
    const Geometry g = *Geometry::of(side, side);
    PlanePair p(g);
    if (!p.ok()) {
        state.SkipWithError("not enough memory for the planes");
        return;
    }
    uint64_t x = 0x9E3779B97F4A7C15ull ^ uint64_t(side);
    for (int y = 0; y < side; ++y)
        for (int c = 0; c < side; ++c)
            p.oldv()[g.cellOffset(c, y)] = soupCell(x) ? 0x80 : 0;
    BandPool& bp = pool(all ? engineThreads() : 1);
    const uint8_t* t = table(0).data();
    double seconds = 0;
    for (auto _ : state) {
        uint8_t* o = p.oldv();
        uint8_t* n = p.newv();
        const auto t0 = std::chrono::steady_clock::now();
        og8RunSized(g, o, n, t, true, gens, &bp);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (o != p.oldv())
            p.swap();
    }
    uint64_t live = 0;
    for (int y = 0; y < side; ++y)
        for (int c = 0; c < side; ++c)
            live += p.oldv()[g.cellOffset(c, y)] >> 7;
    state.counters["ns_per_cell"] = seconds * 1e9 / double(gens) / double(g.cells());
    state.counters["population"] = double(live);
    state.counters["threads"] = bp.threads();
}

}  // namespace

BENCHMARK(BM_Size)->Apply(args);

// bench_sizes --write-soup SIDE FILE writes the soup of that side (for bgolly); anything
// else is the benchmark's own command line.
int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--write-soup") {
        const int side = std::atoi(argv[2]);
        if (!Geometry::of(side, side) || !writeSoup(side, argv[3])) {
            std::fprintf(stderr, "bench_sizes: cannot write a soup of side %s to %s\n", argv[2], argv[3]);
            return 1;
        }
        return 0;
    }
    // The soups' run length: KINETA_SOUP_GENS (bench/golly_sizes.py sets it), else 500.
    const char* env = std::getenv("KINETA_SOUP_GENS");
    const long gens = env && std::atol(env) > 0 ? std::atol(env) : 500;
    benchmark::RegisterBenchmark("BM_Soup", BM_Soup)
        ->ArgsProduct({{1024, 4096}, {gens}, {0, 1}})
        ->ArgNames({"side", "gens", "all"})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
