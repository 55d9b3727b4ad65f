// What a picture of a large world costs below the window: reduceBlocks over a whole world
// (the picture at Fit) and over a window-sized part (1:1 and zoomed-out views), on one
// thread and on a pool. The window's own cost (colours, the X server) is measured by
// kineta-paintbench --large.
#include <benchmark/benchmark.h>

#include <vector>

#include "display/reduce.h"
#include "engine/bandpool.h"
#include "engine/geometry.h"
#include "engine/plane.h"

namespace {

void fill(const Geometry& g, uint8_t* plane)
{
    uint32_t r = 7;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            r = r * 1664525u + 1013904223u;
            plane[g.cellOffset(x, y)] = (r >> 28) < 8 ? 0x80 : 0;
        }
}

// range(0): the world's side; range(1): k; range(2): threads; range(3): 1 for the whole
// world, 0 for a 1024 x 768 picture from its middle.
void BM_ReduceBlocks(benchmark::State& state)
{
    const int side = int(state.range(0)), k = int(state.range(1)), threads = int(state.range(2));
    const bool whole = state.range(3) != 0;
    const Geometry g = *Geometry::of(side, side);
    PlanePair planes(g);
    fill(g, planes.oldv());
    BandPool pool(threads);
    const int ow = whole ? reducedSide(side, k) : 1024, oh = whole ? reducedSide(side, k) : 768;
    const int bx = whole ? 0 : (reducedSide(side, k) - ow) / 2, by = whole ? 0 : (reducedSide(side, k) - oh) / 2;
    std::vector<uint8_t> out(size_t(ow) * size_t(oh));
    for (auto _ : state) {
        reduceBlocks(g, planes.oldv(), k, std::max(bx, 0), std::max(by, 0), ow, oh, out.data(), size_t(ow), &pool);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ReduceBlocks)
    ->ArgNames({"side", "k", "threads", "whole"})
    ->Args({1024, 2, 1, 1})
    ->Args({4096, 6, 1, 1})
    ->Args({4096, 6, 2, 1})
    ->Args({16384, 22, 1, 1})
    ->Args({16384, 22, 2, 1})
    ->Args({4096, 1, 1, 0})
    ->Args({16384, 1, 1, 0})
    ->Args({16384, 4, 2, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
