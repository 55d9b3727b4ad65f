// Movie recording speed: frames per second of the Video 1 encoder alone and of whole
// frames written to an AVI file, for a running Life soup and for a quiet world, with the
// compressed size per frame as a counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "display/avifile.h"
#include "display/msvideo1.h"

namespace {

constexpr int W = 320;
constexpr int H = 200;
using Frame = std::vector<uint8_t>;

// Edges wrap, so the world is a torus. The sum n counts neighbours directly, which requires every
// cell to be exactly 0 or 1; the result keeps to that.
Frame lifeStep(const Frame& f)
{
    Frame g(f.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int n = 0;
            // Adding H and W before the remainder keeps the index from going negative: y = 0 with
            // dy = -1 gives (0 - 1 + 200) % 200 = 199, the bottom row.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy)
                        n += f[size_t((y + dy + H) % H) * W + (x + dx + W) % W];
            g[size_t(y) * W + x] = n == 3 || (f[size_t(y) * W + x] && n == 2);
        }
    return g;
}

// 70 generations of a Life soup from a quarter-density start, after 30 to let it settle
// into the usual mix of chaos and debris.
const std::vector<Frame>& lifeSoup()
{
    // Built on the first call and kept, so repeated runs of a benchmark share one set of frames
    // and the generations are never stepped inside a timed loop.
    static const std::vector<Frame> frames = [] {
        std::mt19937 rng(42);
        Frame f(size_t(W) * H);
        for (auto& c : f)
            c = (rng() & 3) == 0;
        for (int i = 0; i < 30; ++i)
            f = lifeStep(f);
        std::vector<Frame> v;
        for (int i = 0; i < 70; ++i) {
            // Stored before stepping, so the first frame is generation 30 and the last is
            // generation 99.
            v.push_back(f);
            f = lifeStep(f);
        }
        return v;
    }();
    return frames;
}

// A world that has died down: a few still lifes, blinkers and one glider.
const std::vector<Frame>& quietWorld()
{
    static const std::vector<Frame> frames = [] {
        Frame f(size_t(W) * H, 0);
        // No bounds check: the coordinates must lie in the world. The last group, k = 11, starts
        // at x = 284, y = 151 and reaches x = 294.
        auto set = [&](int x, int y) { f[size_t(y) * W + x] = 1; };
        for (int k = 0; k < 12; ++k) {
            const int x = 20 + 24 * k, y = 30 + 11 * k;
            set(x, y), set(x + 1, y), set(x, y + 1), set(x + 1, y + 1);  // block
            set(x + 8, y), set(x + 9, y), set(x + 10, y);                // blinker
        }
        set(101, 150), set(102, 151), set(100, 152), set(101, 152), set(102, 152);
        std::vector<Frame> v;
        for (int i = 0; i < 70; ++i) {
            v.push_back(f);
            f = lifeStep(f);
        }
        return v;
    }();
    return frames;
}

// 256 entries of four bytes, the fourth left at zero. The products wrap modulo 256: entry 4 gets
// 292 - 256 = 36, then 604 - 512 = 92, then 4.
std::vector<uint8_t> colourTable()
{
    std::vector<uint8_t> t(1024, 0);
    for (int i = 0; i < 256; ++i) {
        t[4 * i + 0] = uint8_t(i * 73);
        t[4 * i + 1] = uint8_t(i * 151);
        t[4 * i + 2] = uint8_t(i);
    }
    return t;
}

void encode(benchmark::State& state, const std::vector<Frame>& frames)
{
    const std::vector<uint8_t> table = colourTable();
    // 6500 and 7 match the quality and key frame interval that record() sets, so the two
    // benchmarks stay comparable.
    VideoOneEncoder enc(W, H, table.data(), 6500, 7);
    std::vector<uint8_t> out;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        enc.encode(frames[i].data(), out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
        // After the last frame the sequence jumps back to the first, so one step in 70 is not a
        // Life generation.
        i = (i + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/frame"] = double(bytes) / double(state.iterations());
}

// Whole frames into a file, as a recording does; a new file every 2,000 frames keeps the
// disk use small.
void record(benchmark::State& state, const std::vector<Frame>& frames)
{
    // The process id keeps benchmark runs going on at the same time from writing to one file.
    const std::string name =
        (std::filesystem::temp_directory_path() / ("kineta-bench-movie-" + std::to_string(getpid()) + ".avi")).string();
    const std::vector<uint8_t> table = colourTable();
    std::vector<uint8_t> fmt(40 + 1024, 0);
    // A 40-byte bitmap header, little-endian: width 320 is 0x40 then 0x01, one plane, 8 bits per
    // pixel. The height is stored as a single byte, so H must stay below 256.
    fmt[0] = 40, fmt[4] = W & 0xFF, fmt[5] = W >> 8, fmt[8] = H, fmt[12] = 1, fmt[14] = 8;
    std::copy(table.begin(), table.end(), fmt.begin() + 40);

    std::unique_ptr<AviFile> file;
    std::unique_ptr<AviStream> ps, psc;
    auto reopen = [&] {
        // The streams go before the file they were created from, and the old file goes before the
        // same name is opened again.
        ps.reset();
        psc.reset();
        file.reset();
        AviError err;
        file = AviFile::open(name.c_str(), kAviModeWriteCreate, err);
        AviStreamInfo info;
        info.fccType = aviFourcc('v', 'i', 'd', 's');
        // Rate over scale is the playback speed, 15 frames per second; it does not affect the
        // measurement.
        info.dwScale = 1;
        info.dwRate = 15;
        ps = file->createStream(info, err);
        AviCompressOptions opts;
        opts.fccType = info.fccType;
        opts.fccHandler = aviFourcc('M', 'S', 'V', 'C');
        opts.dwKeyFrameEvery = 7;
        opts.dwQuality = 6500;
        opts.dwFlags = kAviCompressKeyFrames | kAviCompressValid;
        psc = AviStream::makeCompressed(*ps, opts, err);
        psc->setFormat(0, fmt.data(), uint32_t(fmt.size()));
    };
    reopen();
    int32_t pos = 0;
    size_t i = 0;
    for (auto _ : state) {
        // Rows go in unpadded, which suits a bitmap only because 320 is a multiple of four.
        if (psc->write(pos++, 1, frames[i].data(), W * H, 0) != AVIERR_OK) {
            state.SkipWithError("write failed");
            break;
        }
        i = (i + 1) % frames.size();
        // pos restarts with each file but i runs on: 2,000 = 28 * 70 + 40, so the second file
        // begins with frame 40. The pause keeps closing and reopening out of the figures.
        if (pos == 2000) {
            state.PauseTiming();
            reopen();
            pos = 0;
            state.ResumeTiming();
        }
    }
    // Everything is released before the file is removed, also after a failed write.
    ps.reset();
    psc.reset();
    file.reset();
    std::filesystem::remove(name);
    // The rate is taken over CPU time, as these benchmarks do not ask for real time, so waiting
    // for the disk is not counted.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EncodeLifeSoup(benchmark::State& s) { encode(s, lifeSoup()); }
void BM_EncodeQuietWorld(benchmark::State& s) { encode(s, quietWorld()); }
void BM_RecordLifeSoup(benchmark::State& s) { record(s, lifeSoup()); }
void BM_RecordQuietWorld(benchmark::State& s) { record(s, quietWorld()); }

}  // namespace

BENCHMARK(BM_EncodeLifeSoup);
BENCHMARK(BM_EncodeQuietWorld);
BENCHMARK(BM_RecordLifeSoup);
BENCHMARK(BM_RecordQuietWorld);

BENCHMARK_MAIN();
