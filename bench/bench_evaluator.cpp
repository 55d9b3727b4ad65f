// User evaluators: generations per second of the spinquad plug-in and of own-code modules
// in the emulator (in place, and in the child process the programs use), and the
// emulator's own cost per row call and per generation (a module that only returns), with
// the built-in kernel alongside for scale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "engine/kernels.h"
#include "rules/ownc.h"
#include "platform/dynlib.h"
#include "platform/unicorn/isolatedcpu.h"
#include "platform/unicorn/unicorncpu.h"
#include "plugins/kineta_evaluator.h"

namespace {

struct World {
    World()
    {
        for (auto*& p : planes) {
            p = static_cast<uint8_t*>(std::calloc(65536, 1));
        }
        std::mt19937 gen(1);
        for (size_t i = 0; i < 65536; ++i) {
            planes[0][i] = uint8_t(gen());
            table()[i] = uint8_t(gen());
        }
    }
    ~World()
    {
        for (auto* p : planes)
            std::free(p);
    }
    uint8_t* table() { return planes[2]; }
    void swap() { std::swap(planes[0], planes[1]); }
    uint8_t* planes[3];
};

// The block a bound module has: 256 zero bytes, then the image.
std::vector<uint8_t> withImage(const uint8_t* image, size_t size)
{
    std::vector<uint8_t> block(256 + size, 0);
    std::memcpy(block.data() + 256, image, size);
    return block;
}

std::vector<uint8_t> moduleBlock(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), {});
    return withImage(image.data(), image.size());
}

void setRates(benchmark::State& state)
{
    state.counters["gens/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

template <class Cpu = UnicornCpu>
void runModule(benchmark::State& state, std::vector<uint8_t> block, bool wrap)
{
    if (block.size() <= 256) {
        state.SkipWithError("module file missing");
        return;
    }
    Cpu cpu;
    OwnCodeCpu* previous = setOwnCodeCpu(&cpu);
    OwnCodeModule* entry = cpu.makeExecutable(block.data(), block.size());
    World w;
    for (auto _ : state) {
        OWNC(w.planes[0], w.planes[1], w.table(), entry, block.data() + 256, wrap ? True : False, 0);
        w.swap();
    }
    cpu.release(entry);
    setOwnCodeCpu(previous);
    setRates(state);
}

void BM_OwnCodeEightNeighbour(benchmark::State& state)
{
    runModule(state, moduleBlock(OG8_MODULE_PATH), state.range(0) != 0);
}
BENCHMARK(BM_OwnCodeEightNeighbour)->Arg(1)->Arg(0)->ArgName("wrap")->Unit(benchmark::kMillisecond);

// The same through the child process: one round trip and the planes copied each way.
// The work is done in the child, so the rate is taken over wall-clock time.
void BM_OwnCodeEightNeighbourIsolated(benchmark::State& state)
{
    runModule<IsolatedOwnCodeCpu>(state, moduleBlock(OG8_MODULE_PATH), true);
}
BENCHMARK(BM_OwnCodeEightNeighbourIsolated)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OwnCodeBlocks(benchmark::State& state) { runModule(state, moduleBlock(BLOCKS_MODULE_PATH), true); }
BENCHMARK(BM_OwnCodeBlocks)->Unit(benchmark::kMillisecond);

// add bp, 320 / add di, 320 / retf: what remains is the emulator's own cost.
void BM_OwnCodeEmptyRows(benchmark::State& state)
{
    const uint8_t image[] = {0x81, 0xC5, 0x40, 0x01, 0x81, 0xC7, 0x40, 0x01, 0xCB};
    runModule(state, withImage(image, sizeof image), true);
    state.counters["per row call"] = benchmark::Counter(double(state.iterations()) * 200,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OwnCodeEmptyRows)->Unit(benchmark::kMicrosecond);

// The whole cost of the child process per generation.
void BM_OwnCodeEmptyRowsIsolated(benchmark::State& state)
{
    const uint8_t image[] = {0x81, 0xC5, 0x40, 0x01, 0x81, 0xC7, 0x40, 0x01, 0xCB};
    runModule<IsolatedOwnCodeCpu>(state, withImage(image, sizeof image), true);
}
BENCHMARK(BM_OwnCodeEmptyRowsIsolated)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Spinquad(benchmark::State& state)
{
    LibraryHandle lib = openLibrary(SPINQUAD_PATH);
    auto* init = lib ? reinterpret_cast<kinetaEvalInitFn*>(librarySymbol(lib, "evalInit")) : nullptr;
    auto* update = lib ? reinterpret_cast<kinetaEvalUpdateFn*>(librarySymbol(lib, "evalUpdate")) : nullptr;
    auto* term = lib ? reinterpret_cast<kinetaEvalTermFn*>(librarySymbol(lib, "evalTerm")) : nullptr;
    if (!init || !update || !term) {
        state.SkipWithError("spinquad.jco not loadable");
        closeLibrary(lib);
        return;
    }
    const uint32_t context = init(nullptr, 322, 202, 65536);
    World w;
    int32_t generation = 0;
    for (auto _ : state) {
        update(context, w.planes[0], w.planes[1], w.table(), 1, 0, generation++);
        w.swap();
    }
    term(context);
    closeLibrary(lib);
    setRates(state);
}
BENCHMARK(BM_Spinquad)->Unit(benchmark::kMicrosecond);

void BM_BuiltInOG8C(benchmark::State& state)
{
    World w;
    for (auto _ : state) {
        OG8C(w.planes[0], w.planes[1], w.table());
        w.swap();
    }
    setRates(state);
}
BENCHMARK(BM_BuiltInOG8C)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
