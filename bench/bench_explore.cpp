// The rule explorer's speed: one candidate's run with and without the measures (their cost
// over the bare run; Life takes the engine's bit-parallel route, Meanders the table route),
// and candidates per second per core over a seeded sample of NLUKY rules
// at 1,000 generations on 1 to all cores (the scaling: per-core rate times threads against
// one core). The kernels inside are the engine's, whatever path it picks.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "engine/geometry.h"
#include "engine/plane.h"
#include "explore/explorer.h"
#include "explore/family.h"
#include "explore/measure.h"
#include "rules/algorithmic.h"

namespace {

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

std::vector<uint8_t> soup()
{
    std::vector<uint8_t> p(PLANE_SIZE);
    seededSoup(p.data(), 1, 50);
    return p;
}

// Life (n(3323)) stays busy for the whole run: the worst case for the measures.
void BM_LifeRun(benchmark::State& state)
{
    const bool measure = state.range(0) != 0;
    RunSettings s;
    s.generations = 1000;
    Runner runner(s);
    std::vector<uint8_t> table(65536), start = soup();
    buildNlukyTable(table.data(), 3323);
    for (auto _ : state)
        benchmark::DoNotOptimize(runner.run(table.data(), start.data(), measure));
    state.counters["gens_per_s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(measure ? "measured" : "bare");
}
BENCHMARK(BM_LifeRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

// Meanders (n(52334), five refractory states) keeps busy too, and its table has more than
// two states, so the kernels read it cell by cell: the case of most NLUKY rules.
void BM_MeandersRun(benchmark::State& state)
{
    const bool measure = state.range(0) != 0;
    RunSettings s;
    s.generations = 1000;
    Runner runner(s);
    std::vector<uint8_t> table(65536), start = soup();
    buildNlukyTable(table.data(), 52334);
    for (auto _ : state)
        benchmark::DoNotOptimize(runner.run(table.data(), start.data(), measure));
    state.counters["gens_per_s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(measure ? "measured" : "bare");
}
BENCHMARK(BM_MeandersRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

// Meanders on worlds of other sizes (side range(0), square; 0 for 320 x 200), 200
// generations on one thread, measured (range(1) 1) or bare: the cost per cell and
// generation, which the measures should keep about flat as the world grows.
void BM_MeandersSized(benchmark::State& state)
{
    const int side = int(state.range(0));
    const bool measure = state.range(1) != 0;
    RunSettings s;
    s.generations = 200;
    if (side)
        s.size = *Geometry::of(side, side);
    Runner runner(s);
    std::vector<uint8_t> table(65536), start(s.size.planeBytes());
    seededSoup(start.data(), 1, 50, s.size);
    buildNlukyTable(table.data(), 52334);
    int generations = 0;
    for (auto _ : state)
        generations += runner.run(table.data(), start.data(), measure).generations;
    const double cellGenerations = double(s.size.cells()) * double(generations);
    state.counters["ns_per_cell"] = benchmark::Counter(cellGenerations * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(s.size.width()) + "x" + std::to_string(s.size.height()) +
                   (measure ? " measured" : " bare"));
}
BENCHMARK(BM_MeandersSized)
    ->ArgsProduct({{0, 1024, 2048}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum);

// Each thread runs its own Runner over its own slice of a 1,000-rule NLUKY sample.
void BM_NlukyCandidates(benchmark::State& state)
{
    static Family family;
    static std::vector<uint8_t> start = soup();
    if (state.thread_index() == 0 && family.spec.empty()) {
        std::string error;
        parseFamily("nluky", family, error);
    }
    RunSettings s;
    s.generations = 1000;
    Runner runner(s);
    std::vector<uint8_t> table(65536);
    uint64_t k = uint64_t(state.thread_index());
    int64_t n = 0;
    for (auto _ : state) {
        std::string name, display;
        buildCandidate(family, 1, candidateElement(family, 1000, 1, k % 1000), table.data(), name, display);
        benchmark::DoNotOptimize(runner.run(table.data(), start.data()));
        k += uint64_t(state.threads());
        ++n;
    }
    // Summed over the threads (the whole machine), and that sum over the threads (one core).
    state.counters["candidates_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["per_core"] = benchmark::Counter(double(n),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

void threadCounts(benchmark::internal::Benchmark* b)
{
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    for (int t : {1, 2, 4, 8})
        if (t < cores)
            b->Threads(t);
    b->Threads(cores);
}
BENCHMARK(BM_NlukyCandidates)->Apply(threadCounts)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
