// Other programs' formats: writing and reading the whole world as RLE, macrocell and PNG,
// on a Life-like soup (two states, runs of empty cells) and a world of 256 random states;
// and building a 64K table from rule strings of each kind. In memory, no files.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "interop/pattern.h"
#include "world/foreignpattern.h"
#include "interop/rulestring.h"
#include "rules/rule.h"
#include "engine/plane.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

void makeWorld(bool noise)
{
    std::mt19937 g(7);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] = noise ? uint8_t(g()) : (g() % 4 == 0 ? 0x80 : 0);
}

const interop::PatternFormat formats[] = {interop::PatternFormat::Rle, interop::PatternFormat::Macrocell,
                                          interop::PatternFormat::Png};

void BM_Write(benchmark::State& state)
{
    makeWorld(state.range(1) != 0);
    const interop::PatternFormat f = formats[state.range(0)];
    std::vector<uint8_t> out;
    std::string error;
    for (auto _ : state) {
        writeForeignPattern(f, out, error);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}

void BM_Read(benchmark::State& state)
{
    makeWorld(state.range(1) != 0);
    const interop::PatternFormat f = formats[state.range(0)];
    std::vector<uint8_t> file;
    std::string error;
    writeForeignPattern(f, file, error);
    for (auto _ : state) {
        interop::ForeignPattern p;
        interop::readPattern(f, file, p, error);
        benchmark::DoNotOptimize(p.states.data());
    }
}

void BM_BuildRule(benchmark::State& state)
{
    const char* rules[] = {"B3/S23", "B2-a3-cnqy/S1e2k34q", "23/3/8",
                           "MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA"};
    const std::string text = rules[state.range(0)];
    std::vector<uint8_t> table(rule::TABLE_SIZE);
    interop::RuleSpec spec;
    std::string error;
    for (auto _ : state) {
        interop::buildRuleFromString(text, table.data(), spec, error);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetLabel(text.substr(0, 20));
}

}  // namespace

// range(0): RLE, macrocell, PNG; range(1): soup, noise.
BENCHMARK(BM_Write)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildRule)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
