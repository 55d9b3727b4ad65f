// Palette files and bitmaps: CPU time to save and load each palette form and to build,
// save and read a 320 x 200 bitmap of a random world. File benchmarks go through the page
// cache in the system's temporary directory; a save includes its flush and sync.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "display/experiment.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "platform/messages.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

std::string scratch(const char* name)
{
    static const std::string dir = [] {
        std::string d =
            (std::filesystem::temp_directory_path() / ("kineta-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir + "/" + name;
}

void randomWorldAndPalette()
{
    std::mt19937 g(7);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] = uint8_t(g());
    for (auto& e : vgapal)
        for (auto& c : e)
            c = uint8_t(g() % 64);
}

void BM_PaletteSave(benchmark::State& state)
{
    randomWorldAndPalette();
    const Boolean binary = state.range(0) ? True : False;
    const std::string file = scratch(binary ? "p.bin.jcc" : "p.txt.jcc");
    for (auto _ : state)
        benchmark::DoNotOptimize(ascreen.dump_pal(file.c_str(), 0, binary));
    state.SetLabel(binary ? "binary" : "text");
}
BENCHMARK(BM_PaletteSave)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The format alone, into memory: what a save costs before the file system's part.
void BM_PaletteFormat(benchmark::State& state)
{
    randomWorldAndPalette();
    const Boolean binary = state.range(0) ? True : False;
    std::vector<char> buffer(16384);
    for (auto _ : state) {
        std::FILE* f = fmemopen(buffer.data(), buffer.size(), "wb");
        benchmark::DoNotOptimize(ascreen.writepal(f, binary));
        std::fclose(f);
    }
    state.SetLabel(binary ? "binary" : "text");
}
BENCHMARK(BM_PaletteFormat)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PaletteLoad(benchmark::State& state)
{
    randomWorldAndPalette();
    const Boolean binary = state.range(0) ? True : False;
    const std::string file = scratch(binary ? "l.bin.jcc" : "l.txt.jcc");
    ascreen.dump_pal(file.c_str(), 0, binary);
    for (auto _ : state)
        benchmark::DoNotOptimize(ascreen.load_pal(file.c_str(), 0));
    state.SetLabel(binary ? "binary" : "text");
}
BENCHMARK(BM_PaletteLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MakeDIB(benchmark::State& state)
{
    randomWorldAndPalette();
    for (auto _ : state) {
        auto dib = ascreen.makeDIB(amap.oldv(), nullptr);
        benchmark::DoNotOptimize(dib.get());
    }
}
BENCHMARK(BM_MakeDIB)->Unit(benchmark::kMicrosecond);

void BM_LoadDIB(benchmark::State& state)
{
    randomWorldAndPalette();
    uint32_t length = 0;
    auto dib = ascreen.makeDIB(amap.oldv(), &length);
    for (auto _ : state)
        benchmark::DoNotOptimize(ascreen.loadDIB(dib.get(), length, amap.oldv(), nullptr, 0));
}
BENCHMARK(BM_LoadDIB)->Unit(benchmark::kMicrosecond);

void BM_BitmapSave(benchmark::State& state)
{
    randomWorldAndPalette();
    const std::string file = scratch("w.bmp");
    for (auto _ : state)
        benchmark::DoNotOptimize(savePatternBitmap(file.c_str()));
}
BENCHMARK(BM_BitmapSave)->Unit(benchmark::kMicrosecond);

// The bitmap path of a pattern load without the map around it: read the file, convert.
void BM_BitmapLoad(benchmark::State& state)
{
    randomWorldAndPalette();
    const std::string file = scratch("r.bmp");
    savePatternBitmap(file.c_str());
    std::vector<uint8_t> bytes(BITMAP_FILE_SIZE);
    for (auto _ : state) {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        const size_t got = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
        if (f)
            std::fclose(f);
        benchmark::DoNotOptimize(ascreen.loadBitmapFile(bytes.data(), got, amap.oldv()));
    }
}
BENCHMARK(BM_BitmapLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    RecordingMessageSink quiet;  // a failure would show in the results, not as noise
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(std::filesystem::path(scratch("x")).parent_path());
    return quiet.entries.empty() ? 0 : 1;
}
