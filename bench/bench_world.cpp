// Pattern files: loading and saving each of the four forms, and building the compressed
// binary form (compmap) alone, on two worlds: a Life-like soup (plane 0 at one quarter,
// runs of empty cells) and a world of random bytes in all eight planes (no runs). Saves go
// through a temporary file with a sync; compare the CPU column for the work itself.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/plane.h"
#include "platform/messages.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

enum World { Soup, Noise };

void makeWorld(World w)
{
    std::mt19937 g(7);
    std::memset(amap.oldv(), 0, PLANE_SIZE);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] = w == Soup ? (g() % 4 == 0 ? 0x80 : 0) : uint8_t(g());
    amap.setirand(0, 255);  // loads then apply no random fill
}

std::string scratchFile(const char* ext) { return "/tmp/kineta-bench-world-" + std::to_string(getpid()) + ext; }

void BM_Save(benchmark::State& state)
{
    const auto world = World(state.range(0));
    const Boolean ascii = state.range(1) ? True : False, compress = state.range(2) ? True : False;
    makeWorld(world);
    const std::string name = scratchFile(".jcp");
    for (auto _ : state)
        if (!amap.dump(name.c_str(), ascii, compress, 0))
            state.SkipWithError("save failed");
    std::remove(name.c_str());
}

void BM_Load(benchmark::State& state)
{
    const auto world = World(state.range(0));
    const Boolean ascii = state.range(1) ? True : False, compress = state.range(2) ? True : False;
    makeWorld(world);
    const std::string name = scratchFile(".jcp");
    amap.dump(name.c_str(), ascii, compress, 0);
    for (auto _ : state)
        if (!amap.load(name.c_str(), 0))
            state.SkipWithError("load failed");
    std::remove(name.c_str());
}

void BM_Compmap(benchmark::State& state)
{
    makeWorld(World(state.range(0)));
    uint16_t len = 0;
    for (auto _ : state) {
        len = amap.compmap();
        benchmark::DoNotOptimize(len);
    }
    state.counters["bytes"] = len;
    state.counters["ns_per_cell"] = benchmark::Counter(
        double(VISIBLE_LEN), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void forms(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"noise", "ascii", "compress"});
    for (int w : {Soup, Noise})
        for (int ascii : {0, 1})
            for (int compress : {0, 1})
                b->Args({w, ascii, compress});
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Save)->Apply(forms);
BENCHMARK(BM_Load)->Apply(forms);
BENCHMARK(BM_Compmap)->ArgName("noise")->Arg(Soup)->Arg(Noise)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
