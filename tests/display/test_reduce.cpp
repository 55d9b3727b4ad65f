// The zoomed-out picture (reduceBlocks) against a plain reference written here: each pixel
// the largest state of its block of cells, blocks cut by the world's edges, pixels beyond
// the world 0; at odd sizes, every scale, windows anywhere, with and without threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/reduce.h"
#include "engine/bandpool.h"
#include "engine/geometry.h"
#include "engine/plane.h"

namespace {

struct World {
    Geometry g;
    PlanePair planes;
    explicit World(const Geometry& geo) : g(geo), planes(geo) {}
    uint8_t& at(int x, int y) { return planes.oldv()[g.cellOffset(x, y)]; }
};

// Sparse random states, all 255 of them, so blocks mix empty ones with high and low states.
void sprinkle(World& w, uint32_t seed, int percent)
{
    uint32_t r = seed;
    for (int y = 0; y < w.g.height(); ++y)
        for (int x = 0; x < w.g.width(); ++x) {
            r = r * 1103515245u + 12345u;
            const uint32_t v = r >> 7;
            w.at(x, y) = int(v % 100) < percent ? byteOf(uint8_t(1 + (v >> 8) % 255)) : 0;
        }
}

std::vector<uint8_t> reference(World& w, int k, int bx, int by, int outW, int outH)
{
    std::vector<uint8_t> out(size_t(outW) * size_t(outH), 0);
    for (int py = 0; py < outH; ++py)
        for (int px = 0; px < outW; ++px) {
            int best = 0;
            for (int y = (by + py) * k; y < std::min((by + py + 1) * k, w.g.height()); ++y)
                for (int x = (bx + px) * k; x < std::min((bx + px + 1) * k, w.g.width()); ++x)
                    best = std::max<int>(best, stateOf(w.at(x, y)));
            out[size_t(py) * size_t(outW) + size_t(px)] = byteOf(uint8_t(best));
        }
    return out;
}

std::vector<uint8_t> reduced(World& w, int k, int bx, int by, int outW, int outH, BandPool* pool = nullptr)
{
    std::vector<uint8_t> out(size_t(outW) * size_t(outH), 0xEE);
    reduceBlocks(w.g, w.planes.oldv(), k, bx, by, outW, outH, out.data(), size_t(outW), pool);
    return out;
}

}  // namespace

TEST(ReduceBlocks, LargestStateNotLargestByte)
{
    // Worked by hand: plane bytes are rotated states, so state 130 (byte 0x41) must win
    // over state 3 (byte 0x81) in the top-left 2 x 2 block, state 0 elsewhere.
    World w(*Geometry::of(8, 8));
    w.at(0, 0) = byteOf(3);
    w.at(1, 1) = byteOf(130);
    w.at(7, 7) = byteOf(1);
    ASSERT_EQ(byteOf(3), 0x81);
    ASSERT_EQ(byteOf(130), 0x41);
    const std::vector<uint8_t> out = reduced(w, 2, 0, 0, 4, 4);
    std::vector<uint8_t> want(16, 0);
    want[0] = 0x41;
    want[15] = byteOf(1);
    EXPECT_EQ(out, want);
    // At 1:8 one pixel holds the whole world; at 1:3 the last block is the 2 x 2 corner.
    EXPECT_EQ(reduced(w, 8, 0, 0, 1, 1), std::vector<uint8_t>{0x41});
    const std::vector<uint8_t> third = reduced(w, 3, 0, 0, 3, 3);
    EXPECT_EQ(third[0], 0x41);
    EXPECT_EQ(third[8], byteOf(1));
    EXPECT_EQ(std::count(third.begin(), third.end(), 0), 7);
}

TEST(ReduceBlocks, EveryScaleAtOddSizesEqualsThePlainReduction)
{
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{8, 8}, Size{9, 13}, Size{333, 77}, Size{77, 333}, Size{1001, 703}}) {
        World w(*Geometry::of(s.w, s.h));
        sprinkle(w, uint32_t(s.w * 31 + s.h), 7);
        for (int k = 1; k <= MAX_REDUCTION; ++k) {
            const int ow = reducedSide(s.w, k), oh = reducedSide(s.h, k);
            EXPECT_EQ(reduced(w, k, 0, 0, ow, oh), reference(w, k, 0, 0, ow, oh))
                << s.w << " x " << s.h << " at 1:" << k;
        }
    }
}

TEST(ReduceBlocks, WindowsInsideAndBeyondTheWorld)
{
    World w(*Geometry::of(1001, 703));
    sprinkle(w, 99, 3);
    struct Window {
        int k, bx, by, ow, oh;
    };
    for (const Window v : {Window{2, 17, 5, 120, 90}, Window{4, 200, 150, 60, 40},  // reaching past both edges
                           Window{3, 333, 234, 1, 1},                               // the last, partial block
                           Window{5, 199, 140, 3, 3},                               // the corner, then nothing
                           Window{7, 500, 500, 10, 10},                             // wholly outside: all 0
                           Window{1, 990, 690, 20, 20}}) {
        EXPECT_EQ(reduced(w, v.k, v.bx, v.by, v.ow, v.oh), reference(w, v.k, v.bx, v.by, v.ow, v.oh))
            << "1:" << v.k << " from block (" << v.bx << ", " << v.by << ")";
    }
    const std::vector<uint8_t> outside = reduced(w, 7, 500, 500, 10, 10);
    EXPECT_TRUE(std::all_of(outside.begin(), outside.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ReduceBlocks, ScaleBoundsAndTheStride)
{
    World w(*Geometry::of(300, 200));
    sprinkle(w, 5, 2);
    // Below 1 is 1, above MAX_REDUCTION is MAX_REDUCTION.
    EXPECT_EQ(reduced(w, 0, 0, 0, 300, 200), reference(w, 1, 0, 0, 300, 200));
    EXPECT_EQ(reduced(w, MAX_REDUCTION + 1, 0, 0, 5, 4), reference(w, MAX_REDUCTION, 0, 0, 5, 4));
    // Rows go stride bytes apart; the bytes between them are left as they were.
    const int ow = 38, oh = 25, stride = 41;
    std::vector<uint8_t> out(size_t(stride) * oh, 0xEE);
    reduceBlocks(w.g, w.planes.oldv(), 8, 0, 0, ow, oh, out.data(), size_t(stride));
    const std::vector<uint8_t> want = reference(w, 8, 0, 0, ow, oh);
    for (int y = 0; y < oh; ++y) {
        EXPECT_TRUE(std::equal(want.begin() + y * ow, want.begin() + (y + 1) * ow, out.begin() + y * stride)) << y;
        for (int x = ow; x < stride; ++x)
            EXPECT_EQ(out[size_t(y) * stride + size_t(x)], 0xEE);
    }
}

TEST(ReduceBlocks, BandsGiveTheSamePicture)
{
    World w(*Geometry::of(2047, 1535));
    sprinkle(w, 1234, 1);
    for (int threads : {2, 3, 8}) {
        BandPool pool(threads);
        for (int k : {1, 3, 16})
            EXPECT_EQ(reduced(w, k, 0, 0, reducedSide(2047, k), reducedSide(1535, k), &pool),
                      reference(w, k, 0, 0, reducedSide(2047, k), reducedSide(1535, k)))
                << threads << " threads at 1:" << k;
    }
}
