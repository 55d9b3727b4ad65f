/*
 * Drives OWNC with a recording processor in place of the real one and checks both sides of the
 * exchange: the offsets and register values passed for each row, and the planes before and after.
 * The fake inverts every cell, so a row it ran differs everywhere from one carried over from the
 * old plane. Each test installs its processor through a scope guard, since the current processor
 * is global state, and the planes use fixed seeds so that a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "rules/ownc.h"
#include "engine/plane.h"

namespace {

// Stands in for the emulator: records each row call and what the old plane's border ring
// holds when the module first runs, and computes a row as new = ~old so that rows it ran
// can be told from rows the driver carried over.
class RecordingCpu : public OwnCodeCpu {
public:
    struct Call {
        uint16_t bp, di;
        uint8_t cl;
    };
    std::vector<Call> calls;
    std::vector<uint8_t> seenOld;
    int begins = 0, ends = 0, failAtRow = 0;
    uint8_t* oldp = nullptr;
    uint8_t* newp = nullptr;

    OwnCodeModule* makeExecutable(uint8_t*, size_t) override { return nullptr; }
    void release(OwnCodeModule*) override {}
    bool begin(OwnCodeModule*, uint8_t* o, uint8_t* n, const uint8_t*) override
    {
        ++begins;
        oldp = o;
        newp = n;
        // Copied at begin, before any row runs, so the test sees the border ring just as the
        // module would.
        seenOld.assign(o, o + PLANE_SIZE);
        return true;
    }
    bool callRow(OwnCodeModule*, uint16_t bp, uint16_t di, uint8_t cl) override
    {
        calls.push_back({bp, di, cl});
        // The call is recorded first, so failAtRow counts from 1 and its default of 0 never
        // matches.
        if (int(calls.size()) == failAtRow) {
            newp[di] = 0x42;  // a fault halfway through the row
            return false;
        }
        for (int k = 0; k < WORLD_W; ++k)
            newp[di + k] = uint8_t(~oldp[bp + k]);
        return true;
    }
    bool end(OwnCodeModule*) override
    {
        ++ends;
        return true;
    }
};

// Installs a processor for one scope and puts the previous one back. Declare it after the
// processor it installs: it is then destroyed first, and the global pointer never outlives its
// object.
struct CpuInstall {
    OwnCodeCpu* prev;
    explicit CpuInstall(OwnCodeCpu* c) : prev(setOwnCodeCpu(c)) {}
    ~CpuInstall() { setOwnCodeCpu(prev); }
};

OwnCodeModule* fakeModule()
{
    // Only the address matters: a non-null handle that RecordingCpu never dereferences.
    static int token;
    return reinterpret_cast<OwnCodeModule*>(&token);
}

std::vector<uint8_t> randomPlane(uint32_t seed)
{
    std::mt19937 g(seed);
    std::vector<uint8_t> p(PLANE_SIZE);
    for (auto& b : p)
        b = uint8_t(g());
    return p;
}

uint8_t at(const std::vector<uint8_t>& p, int r, int c) { return p[size_t(r) * PLANE_ROW + c]; }

}  // namespace

TEST(Ownc, BorderRingAndRowCalls)
{
    for (Boolean wrap : {True, False}) {
        RecordingCpu cpu;
        CpuInstall install(&cpu);
        std::vector<uint8_t> oldp = randomPlane(5), newp(PLANE_SIZE, 0), table(65536, 0);
        // Kept apart because OWNC rewrites the border of oldp; the random bytes there also expose
        // any border cell it fails to set.
        const std::vector<uint8_t> cells = oldp;
        OWNC(oldp.data(), newp.data(), table.data(), fakeModule(), nullptr, wrap, int16_t(0x1234));

        ASSERT_EQ(cpu.begins, 1);
        EXPECT_EQ(cpu.ends, 1);
        ASSERT_EQ(cpu.calls.size(), 200u);
        for (int r = 1; r <= 200; ++r) {
            const auto& c = cpu.calls[r - 1];
            ASSERT_EQ(c.bp, 322 * r + 1);
            ASSERT_EQ(c.di, 322 * r + 1);
            // Only the low byte of 0x1234 reaches cl.
            ASSERT_EQ(c.cl, 0x34);
        }
        const auto& seen = cpu.seenOld;
        // Each border byte is the visible cell at the wrapped position, or 0 when open.
        auto wrapped = [&](int r, int c) {
            // Corner (0,0) maps to (200,320), the diagonally opposite visible cell.
            int vr = r == 0 ? 200 : r == 201 ? 1 : r;
            int vc = c == 0 ? 320 : c == 321 ? 1 : c;
            return at(cells, vr, vc);
        };
        for (int r = 0; r <= 201; ++r)
            for (int c = 0; c <= 321; ++c) {
                bool border = r == 0 || r == 201 || c == 0 || c == 321;
                uint8_t want = !border ? at(cells, r, c) : wrap ? wrapped(r, c) : 0;
                ASSERT_EQ(at(seen, r, c), want) << "wrap " << wrap << " at " << r << "," << c;
            }
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                ASSERT_EQ(newp[cellOffset(x, y)], uint8_t(~cells[cellOffset(x, y)]));
    }
}

// A faulting module stops the sweep; the rows it did not finish keep their cells.
TEST(Ownc, FaultStopsTheSweepAndKeepsTheRest)
{
    RecordingCpu cpu;
    cpu.failAtRow = 50;
    CpuInstall install(&cpu);
    std::vector<uint8_t> oldp = randomPlane(6), newp(PLANE_SIZE, 0), table(65536, 0);
    OWNC(oldp.data(), newp.data(), table.data(), fakeModule(), nullptr, True, 0);
    EXPECT_EQ(cpu.calls.size(), 50u);
    EXPECT_EQ(cpu.ends, 1);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            uint8_t o = oldp[cellOffset(x, y)];
            // Row 50 is y = 49. Rows y = 0 to 48 are inverted; y = 49 must show its old cells
            // although the fake had already written 0x42 into it, so a half-finished row is
            // restored too.
            ASSERT_EQ(newp[cellOffset(x, y)], y + 1 < 50 ? uint8_t(~o) : o) << x << "," << y;
        }
}

TEST(Ownc, NoProcessorLeavesTheWorldStanding)
{
    CpuInstall install(nullptr);
    // The 0xCC fill shows that the old cells are really copied across, not that the new plane was
    // left alone.
    std::vector<uint8_t> oldp = randomPlane(7), newp(PLANE_SIZE, 0xCC), table(65536, 0);
    OWNC(oldp.data(), newp.data(), table.data(), fakeModule(), nullptr, False, 0);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            ASSERT_EQ(newp[cellOffset(x, y)], oldp[cellOffset(x, y)]);
}
