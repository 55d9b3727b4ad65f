// How the engine's cost grows with the world: one generation of the eight-neighbour world
// at 320 x 200, 1024 x 1024, 4096 x 4096 and 16384 x 16384, for Life, an isotropic
// two-state rule that is not totalistic (of the kind people write as Hensel rule strings)
// and a 64K table that reads every bit of the index, on one thread and on every core the
// process may use. Counters: ns per cell, and for the runs on all cores the speed-up over
// one thread (measured in the same run, on the same world).
//
// BM_Sized runs the any-size table kernel at every size; BM_Step runs the engine step the
// program uses, which at 320 x 200 is the default world's own kernel with its bit-parallel
// routes. KINETA_THREADS sets "all cores" (else the usable cores).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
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

// Seconds per generation on one thread, per size and rule, for the speed-up counter.
std::map<std::pair<int, int>, double> oneThread;

// Arguments: size index, rule (0 Life, 1 isotropic, 2 64K table), all cores (0 / 1),
// engine step (0: the sized kernel, 1: stepSized).
void BM_Size(benchmark::State& state)
{
    const int si = int(state.range(0)), rule = int(state.range(1));
    const bool all = state.range(2) != 0, step = state.range(3) != 0;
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
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (step)
            stepSized(g, p.oldv(), p.newv(), t, True, rt, nullptr, nullptr, &bp);
        else
            og8Sized(g, p.oldv(), p.newv(), t, true, &bp);
        p.swap();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perGen = seconds / double(state.iterations());
    state.counters["ns_per_cell"] = perGen * 1e9 / double(g.cells());
    state.counters["threads"] = bp.bandsFor(g.height(), size_t(g.width()));
    const auto key = std::pair{si * 8 + rule, int(step)};
    if (!all)
        oneThread[key] = perGen;
    else if (oneThread.count(key))
        state.counters["speedup"] = oneThread[key] / perGen;
}

void args(benchmark::internal::Benchmark* b)
{
    // Away from 320 x 200 the step runs the sized kernel itself: no second row for it.
    for (int step = 0; step < 2; ++step)
        for (int si = 0; si < (step ? 1 : 4); ++si)
            for (int rule = 0; rule < 3; ++rule)
                for (int all = 0; all < 2; ++all)
                    b->Args({si, rule, all, step});
    b->ArgNames({"size", "rule", "all", "step"});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

}  // namespace

BENCHMARK(BM_Size)->Apply(args);

BENCHMARK_MAIN();
