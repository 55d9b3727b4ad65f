// The default world against Life computed the plain way: birth on exactly three live
// neighbours, survival on two or three, a cell alive when its plane byte is 0x80.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/kernels.h"
#include "engine/plane.h"

namespace {

// Builds the table from the index layout: own byte on top, one bit per neighbour below. Index
// 0x8003 is a live cell with two neighbours and stays live, while 0x0003 is a dead one and stays
// dead. Own bytes other than 0x80 count as dead.
std::vector<uint8_t> lifeTable()
{
    std::vector<uint8_t> t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const bool alive = (i >> 8) == 0x80;
        int n = 0;
        for (int k = 0; k < 8; ++k)
            n += (i >> k) & 1;
        t[i] = (n == 3 || (alive && n == 2)) ? 0x80 : 0x00;
    }
    return t;
}

// One Life generation on a plain 320 x 200 grid of 0/1; outside the grid is dead unless
// it wraps.
std::vector<int> lifeStep(const std::vector<int>& g, bool wrap)
{
    auto at = [&](int x, int y) {
        if (wrap) {
            // Adding the width first keeps the left operand of % from being negative: x = -1
            // becomes 319 instead of -1.
            x = (x + WORLD_W) % WORLD_W;
            y = (y + WORLD_H) % WORLD_H;
        } else if (x < 0 || x >= WORLD_W || y < 0 || y >= WORLD_H) {
            return 0;
        }
        return g[y * WORLD_W + x];
    };
    // The result goes to a separate grid because later cells still need the old values of their
    // neighbours.
    std::vector<int> out(g.size());
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            const int n = at(x - 1, y - 1) + at(x, y - 1) + at(x + 1, y - 1) + at(x - 1, y) + at(x + 1, y) +
                          at(x - 1, y + 1) + at(x, y + 1) + at(x + 1, y + 1);
            const int self = g[y * WORLD_W + x];
            out[y * WORLD_W + x] = (n == 3 || (self && n == 2)) ? 1 : 0;
        }
    return out;
}

}  // namespace

TEST(Life, DefaultWorldRunsLifeOnTheTorusAndTheOpenWorld)
{
    const std::vector<uint8_t> table = lifeTable();
    const KernelPath saved = kernelPath();
    for (KernelPath path : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2}) {
        // A path that cannot be selected here is skipped, not failed.
        if (!setKernelPath(path))
            continue;
        for (bool wrap : {true, false}) {
            std::mt19937 rng(wrap ? 77 : 78);
            std::vector<int> grid(WORLD_W * WORLD_H);
            // The new plane starts with 0x55, which is neither 0x80 nor 0, so a visible cell the
            // kernel failed to write would be caught by the first comparison.
            std::vector<uint8_t> a(PLANE_SIZE, 0), b(PLANE_SIZE, 0x55);
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x) {
                    grid[y * WORLD_W + x] = rng() % 3 == 0;
                    a[cellOffset(x, y)] = grid[y * WORLD_W + x] ? 0x80 : 0x00;
                }
            int population = 0;
            for (int gen = 1; gen <= 300; ++gen) {
                (wrap ? OG8C : OG8O)(a.data(), b.data(), table.data());
                // After the swap a holds the generation just computed, matching the grid stepped
                // on the next line.
                std::swap(a, b);
                grid = lifeStep(grid, wrap);
                // Reset in each generation, so the check after the loop sees the last one only.
                population = 0;
                int wrong = -1;
                for (int y = 0; y < WORLD_H && wrong < 0; ++y)
                    for (int x = 0; x < WORLD_W; ++x) {
                        population += grid[y * WORLD_W + x];
                        if (a[cellOffset(x, y)] != (grid[y * WORLD_W + x] ? 0x80 : 0x00)) {
                            // Packs the position into one number for the message: 643 is unpacked
                            // as 643 % 320 = 3 and 643 / 320 = 2.
                            wrong = y * WORLD_W + x;
                            break;
                        }
                    }
                ASSERT_EQ(wrong, -1) << kernelPathName(path) << (wrap ? " torus" : " open") << " generation " << gen
                                     << " first wrong cell " << wrong % WORLD_W << "," << wrong / WORLD_W;
            }
            EXPECT_GT(population, 0);  // still something to compare at the end
        }
    }
    // Without this, later tests in the same program would run on the last path selected above.
    setKernelPath(saved);
}
