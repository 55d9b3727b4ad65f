/*
 * Checks the kernels by comparing what they write with separately written index formulas or with
 * values worked out by hand. A kernel looks up each new cell in a 65536-entry table, and run()
 * evens out the differing signatures so that tests can loop over kinds. Where the index itself
 * matters rather than the looked-up byte, indicesOf() recovers it from two runs. Kernels also
 * write into the old plane, so the tests work on copies and compare with the untouched original.
 * Tests on the EachPath fixture repeat for each available instruction path, while the others run
 * on whichever path is in force.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/kernels.h"
#include "engine/plane.h"
#include "kernel_reference.h"

using ref::Plane;

namespace {

// The order carries meaning: oneD() and lineBits() compare enumerators by value, and kindNames is
// indexed by them. A new kind has to join its own group here and be added to allKinds and
// kindNames too.
enum class Kind { OG8C, OG8O, OG8R, OG8L, OG1C, OG1O, OG2C, OG2O, OG4C, OG4O };
const Kind allKinds[] = {Kind::OG8C, Kind::OG8O, Kind::OG8R, Kind::OG8L, Kind::OG1C,
                         Kind::OG1O, Kind::OG2C, Kind::OG2O, Kind::OG4C, Kind::OG4O};
const char* const kindNames[] = {"OG8C", "OG8O", "OG8R", "OG8L", "OG1C", "OG1O", "OG2C", "OG2O", "OG4C", "OG4O"};

bool oneD(Kind k) { return k >= Kind::OG1C; }
// Tells the reference and the expected border which rule applies at the edge. For the kinds left
// out, positions outside the world count as 0.
bool wraps(Kind k)
{
    return k == Kind::OG8C || k == Kind::OG8R || k == Kind::OG8L || k == Kind::OG1C || k == Kind::OG2C ||
           k == Kind::OG4C;
}
// Bits that one neighbour adds to the low index byte of a line kernel: eight neighbours with 1
// bit, four with 2 or two with 4, so the byte is always filled. The result has no meaning for the
// two-dimensional kinds, which also give 1.
int lineBits(Kind k) { return k <= Kind::OG1O ? 1 : k <= Kind::OG2O ? 2 : 4; }

// Only OG8R and OG8L receive aux; it is dropped for the other kinds. Both planes can come back
// changed, so the caller keeps its own copy of whatever it still needs.
void run(Kind k, Plane& o, Plane& n, const uint8_t* t, int16_t aux = 0)
{
    // The line kernels start at the first visible cell instead of the start of the plane: with 322
    // bytes to a row, 323 is row 1, column 1.
    uint8_t* o1 = o.data() + 323;
    uint8_t* n1 = n.data() + 323;
    switch (k) {
    case Kind::OG8C: OG8C(o.data(), n.data(), t); break;
    case Kind::OG8O: OG8O(o.data(), n.data(), t); break;
    case Kind::OG8R: OG8R(o.data(), n.data(), t, aux); break;
    case Kind::OG8L: OG8L(o.data(), n.data(), t, aux); break;
    case Kind::OG1C: OG1C(o1, n1, t); break;
    case Kind::OG1O: OG1O(o1, n1, t); break;
    case Kind::OG2C: OG2C(o1, n1, t); break;
    case Kind::OG2O: OG2O(o1, n1, t); break;
    case Kind::OG4C: OG4C(o1, n1, t); break;
    case Kind::OG4O: OG4O(o1, n1, t); break;
    }
}

// The full 16-bit index each cell used, recovered from two runs with the tables i & 0xFF
// and i >> 8.
struct Probe {
    std::vector<uint8_t> lo, hi;
    Probe() : lo(65536), hi(65536)
    {
        // A cell that used index 0xA5C2 gets 0xC2 from lo and 0xA5 from hi, and indicesOf() joins
        // the two back into 0xA5C2.
        for (unsigned i = 0; i < 65536; ++i) {
            lo[i] = uint8_t(i);
            hi[i] = uint8_t(i >> 8);
        }
    }
};
const Probe probe;

// Only cells the kernel looks up in the table hold an index in the result. For a line kernel that
// is row 1; the rows below hold copied history, and bytes that neither run writes stay 0.
std::vector<unsigned> indicesOf(Kind k, const Plane& world, int16_t aux = 0)
{
    // Each run gets its own copy of the world, because the first one already alters the border of
    // its old plane.
    Plane o1 = world, o2 = world, n1(PLANE_SIZE), n2(PLANE_SIZE);
    run(k, o1, n1, probe.lo.data(), aux);
    run(k, o2, n2, probe.hi.data(), aux);
    std::vector<unsigned> out(PLANE_SIZE);
    for (size_t i = 0; i < PLANE_SIZE; ++i)
        out[i] = unsigned(n2[i]) << 8 | n1[i];
    return out;
}

// Every available instruction-set path in turn; restores the default afterwards.
class EachPath : public ::testing::Test {
protected:
    // Read when the fixture is constructed, so before the test body selects another path.
    // TearDown() also runs after a failed ASSERT has left the body early.
    KernelPath saved = kernelPath();
    void TearDown() override { setKernelPath(saved); }
    static std::vector<KernelPath> paths()
    {
        std::vector<KernelPath> v;
        for (KernelPath p : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2})
            if (kernelPathAvailable(p))
                v.push_back(p);
        return v;
    }
};

uint8_t at(const Plane& p, int r, int c) { return p[size_t(r) * PLANE_ROW + c]; }
uint8_t& at(Plane& p, int r, int c) { return p[size_t(r) * PLANE_ROW + c]; }

// The old plane as each kernel must leave it: only its border / extension cells change.
Plane oldAfter(Kind k, const Plane& before)
{
    Plane p = before;
    // Rows 0 and 201 stand in for the rows beyond the top and bottom edges: row 0 repeats the last
    // visible row, 200, and row 201 the first.
    auto copyRows = [&] {
        std::memcpy(&at(p, 0, 0), &at(p, 200, 0), PLANE_ROW);
        std::memcpy(&at(p, 201, 0), &at(p, 1, 0), PLANE_ROW);
    };
    switch (k) {
    case Kind::OG8C:
        copyRows();
        // Rows 0 and 201 are included so that the diagonals across the right edge are in place:
        // (0, 321) ends up equal to (200, 1). Column 0 of the visible rows is expected to keep
        // whatever it held.
        for (int r = 0; r <= 201; ++r)
            at(p, r, 321) = at(p, r, 1);
        break;
    case Kind::OG8O:
        for (int c = 0; c < PLANE_ROW; ++c)
            at(p, 0, c) = at(p, 201, c) = 0;
        for (int r = 1; r <= 200; ++r)
            at(p, r, 0) = at(p, r, 321) = 0;
        break;
    case Kind::OG8R:
    case Kind::OG8L:
        copyRows();
        // The sum kernels are expected to fill both side columns. Since the rows were copied
        // first, corner (0, 0) takes (0, 320), which by then holds the value of (200, 320).
        for (int r = 0; r <= 201; ++r) {
            at(p, r, 321) = at(p, r, 1);
            at(p, r, 0) = at(p, r, 320);
        }
        break;
    default: {
        // How far the kernel looks to the right: four cells with 1 bit each, two with 2 bits, one
        // with 4 bits.
        const int n = lineBits(k) == 1 ? 4 : lineBits(k) == 2 ? 2 : 1;
        // The line is extended from row 1, column 321 onwards. With four cells this runs into row
        // 2, columns 0 to 2, so two visible cells of the old plane's row 2 are overwritten as
        // well.
        for (int i = 0; i < n; ++i)
            p[322 + 321 + i] = wraps(k) ? before[323 + i] : 0;
    }
    }
    return p;
}

}  // namespace

// The expected bytes are written out instead of computed, so a mistake in generating the tables
// cannot be repeated on this side. Each table is sampled at offset 0 and again at offset 256.
TEST(ShiftTables, FirstEntries)
{
    struct Case {
        const uint8_t* table;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {shift8tab.data(),
         {0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x08, 0x0A, 0x08, 0x0A, 0x08, 0x0A, 0x08, 0x0A}},
        {shift8tab.data() + 256,
         {0x20, 0x22, 0x20, 0x22, 0x20, 0x22, 0x20, 0x22, 0x28, 0x2A, 0x28, 0x2A, 0x28, 0x2A, 0x28, 0x2A}},
        {shift1tab.data(),
         {0x00, 0x10, 0x02, 0x12, 0x04, 0x14, 0x06, 0x16, 0x08, 0x18, 0x0A, 0x1A, 0x0C, 0x1C, 0x0E, 0x1E}},
        {shift1tab.data() + 256,
         {0x01, 0x11, 0x03, 0x13, 0x05, 0x15, 0x07, 0x17, 0x09, 0x19, 0x0B, 0x1B, 0x0D, 0x1D, 0x0F, 0x1F}},
        {shift2tab.data(),
         {0x00, 0x10, 0x20, 0x30, 0x04, 0x14, 0x24, 0x34, 0x08, 0x18, 0x28, 0x38, 0x0C, 0x1C, 0x2C, 0x3C}},
        {shift2tab.data() + 256,
         {0x01, 0x11, 0x21, 0x31, 0x05, 0x15, 0x25, 0x35, 0x09, 0x19, 0x29, 0x39, 0x0D, 0x1D, 0x2D, 0x3D}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::vector<uint8_t>(c.table, c.table + 16), c.want);
}

// Every kernel against the reference on random worlds of all eight planes with junk in the
// border, a random table and a random new plane: the cells written, the bytes of the new
// plane left alone, and the old plane changed only where the kernel prepares it.
TEST_F(EachPath, KernelsMatchTheReference)
{
    for (KernelPath path : paths()) {
        ASSERT_TRUE(setKernelPath(path));
        for (Kind k : allKinds) {
            // Only the sum kernels use aux. The two equal zeros for the other kinds are not
            // redundant: the position in the list sets the seed, so they give two different random
            // worlds.
            const bool sum = k == Kind::OG8R || k == Kind::OG8L;
            // Sum masks: none, small ones (a packed copy of the table is used) and large.
            const std::vector<int16_t> auxes = sum ? std::vector<int16_t>{0, 0x01, 0x1F, 0x35, 0x100, -1}
                                                   : std::vector<int16_t>{0, 0};
            for (size_t c = 0; c < auxes.size(); ++c) {
                const uint32_t seed = 11 + uint32_t(c);
                const int16_t aux = auxes[c];
                SCOPED_TRACE(std::string(kindNames[int(k)]) + " path " + kernelPathName(path) + " seed " +
                             std::to_string(seed) + " aux " + std::to_string(aux));
                const Plane world = ref::randomPlane(seed);
                // A random plane serves as the table too, which relies on PLANE_SIZE being at
                // least 65536, the range of the index.
                const Plane table = ref::randomPlane(seed + 100);
                const Plane sentinel = ref::randomPlane(seed + 200);
                Plane o = world, n = sentinel;
                run(k, o, n, table.data(), aux);

                ASSERT_EQ(o, oldAfter(k, world));
                for (int r = 0; r < PLANE_ROWS; ++r)
                    for (int c = 0; c < PLANE_ROW; ++c) {
                        const size_t i = size_t(r) * PLANE_ROW + c;
                        const bool visible = r >= 1 && r <= 200 && c >= 1 && c <= 320;
                        // Bytes the kernel should leave alone must still hold the sentinel. The
                        // branches below replace this for the bytes it should write.
                        uint8_t want = sentinel[i];
                        if (oneD(k)) {
                            // The line kernels compute row 1 and move the older rows down by one,
                            // side columns included. The expected history comes from world and not
                            // from o, because extending the line may already have overwritten the
                            // start of row 2 in o.
                            if (r == 1 && visible)
                                want = table[ref::index1d(world, c, lineBits(k), wraps(k))];
                            else if (r >= 2 && r <= 200)
                                want = world[i - PLANE_ROW];
                        } else if (visible) {
                            const int x = c - 1, y = r - 1;
                            want = k == Kind::OG8R || k == Kind::OG8L
                                       ? table[ref::indexSum(world, x, y, k == Kind::OG8R, aux)]
                                       : table[ref::index8(world, x, y, wraps(k))];
                        } else if (k == Kind::OG8C && c == 321 && r >= 1 && r <= 200) {
                            // Column 1 of this row was checked earlier in the same pass, so it can
                            // serve as the expected value here.
                            want = n[i - 320];  // the new row's column 1
                        }
                        ASSERT_EQ(n[i], want) << "row " << r << " col " << c;
                    }
            }
        }
    }
}

TEST_F(EachPath, IdentityTableKeepsEveryCell)
{
    // The high byte of the index is the cell's own byte, so a table returning i >> 8 must
    // reproduce the world whatever the neighbours are.
    Plane identity(65536);
    for (unsigned i = 0; i < 65536; ++i)
        identity[i] = uint8_t(i >> 8);
    for (KernelPath path : paths()) {
        ASSERT_TRUE(setKernelPath(path));
        for (Kind k : {Kind::OG8C, Kind::OG8O}) {
            const Plane world = ref::randomPlane(21);
            Plane o = world, n(PLANE_SIZE, 0);
            run(k, o, n, identity.data());
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x)
                    ASSERT_EQ(n[cellOffset(x, y)], world[cellOffset(x, y)]) << kindNames[int(k)];
        }
    }
}

// Four live corners with junk in the border: the neighbour byte of each cell that sees one
// shows the bit order NW N NE SW S SE W E, and across the edges the wrap or the zeros.
TEST_F(EachPath, NeighbourByteAtEdgesAndCorners)
{
    Plane world(PLANE_SIZE, 0);
    // 0xFF has bit 7 set, so a stale border byte used as a neighbour would show up in the index.
    // Cell (0, 1) on the torus expects 0xC0 with the west bit clear, although column 0 beside it
    // holds 0xFF.
    for (int r = 0; r < PLANE_ROWS; ++r)
        at(world, r, 0) = at(world, r, 321) = 0xFF;
    for (int c = 0; c < PLANE_ROW; ++c)
        at(world, 0, c) = at(world, 201, c) = 0xFF;
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 199}, {319, 199}})
        world[cellOffset(x, y)] = 0x80;

    struct Seen {
        int x, y;
        uint8_t wrapped, open;
    };
    // Worked example for (0, 0) on the torus: NW is (319, 199) for 0x80, N is (0, 199) for 0x40
    // and W is (319, 0) for 0x02, together 0xC2. In the open world all three lie outside and give
    // 0.
    const Seen seen[] = {
        // The corners themselves: in the wrapped world all four are mutual neighbours.
        {0, 0, 0xC2, 0x00},
        {319, 0, 0x61, 0x00},
        {0, 199, 0x1A, 0x00},
        {319, 199, 0x0D, 0x00},
        // Along the edges, next to the corners.
        {1, 0, 0x82, 0x02},
        {318, 0, 0x21, 0x01},
        {1, 199, 0x12, 0x02},
        {318, 199, 0x05, 0x01},
        {0, 1, 0xC0, 0x40},
        {319, 1, 0x60, 0x40},
        {0, 198, 0x18, 0x08},
        {319, 198, 0x0C, 0x08},
        // Diagonally inside.
        {1, 1, 0x80, 0x80},
        {318, 1, 0x20, 0x20},
        {1, 198, 0x10, 0x10},
        {318, 198, 0x04, 0x04},
    };
    // Cells missing from this map must see no live neighbour at all, so the loop below checks the
    // whole world and not just the listed cells.
    std::map<std::pair<int, int>, const Seen*> want;
    for (const Seen& s : seen)
        want[{s.x, s.y}] = &s;

    for (KernelPath path : paths()) {
        ASSERT_TRUE(setKernelPath(path));
        for (Kind k : {Kind::OG8C, Kind::OG8O}) {
            std::vector<unsigned> idx = indicesOf(k, world);
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x) {
                    auto it = want.find({x, y});
                    uint8_t nb = it == want.end() ? 0 : k == Kind::OG8C ? it->second->wrapped : it->second->open;
                    ASSERT_EQ(idx[cellOffset(x, y)] & 0xFF, nb)
                        << kindNames[int(k)] << " " << kernelPathName(path) << " at " << x << "," << y;
                }
        }
    }
}

// Planes 1-7 of a neighbour never reach the index; every plane of the cell itself does.
TEST_F(EachPath, OnlyPlaneZeroOfNeighboursCounts)
{
    for (KernelPath path : paths()) {
        ASSERT_TRUE(setKernelPath(path));
        Plane world(PLANE_SIZE, 0);
        // 0x7F sets planes 1 to 7 and leaves plane 0, bit 7, clear. The one cell with plane 0 set
        // is (100, 100), so only its eight neighbours may have a nonzero low byte.
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                world[cellOffset(x, y)] = (x + y) % 3 == 0 ? 0x7F : 0x00;
        world[cellOffset(100, 100)] = 0xA5;
        std::vector<unsigned> idx = indicesOf(Kind::OG8C, world);
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x) {
                unsigned own = world[cellOffset(x, y)];
                bool nextToLive = std::abs(x - 100) <= 1 && std::abs(y - 100) <= 1 && !(x == 100 && y == 100);
                ASSERT_EQ(idx[cellOffset(x, y)] >> 8, own);
                ASSERT_EQ((idx[cellOffset(x, y)] & 0xFF) != 0, nextToLive) << x << "," << y;
            }
    }
}

TEST_F(EachPath, SumsAndMask)
{
    struct Case {
        Kind k;
        int16_t aux;
        uint8_t fill;
        unsigned sum;
    };
    // Eight neighbours of state 255 add up to 2040, which still fits the 11 bits below the cell's
    // own state. In the last case byte 0x01 is state 2, the mask 2 keeps it, and eight of them
    // make 16.
    const Case cases[] = {
        {Kind::OG8R, 0, 0xFF, 2040},   {Kind::OG8L, 0, 0xFF, 1020},
        {Kind::OG8R, 256, 0xFF, 2040}, {Kind::OG8L, 256, 0xFF, 1020},  // low byte 0: no mask
        {Kind::OG8R, 0x01, 0xFF, 8},   {Kind::OG8L, 0x01, 0xFF, 4},    // plane 0 counts cells
        {Kind::OG8R, 0x01, 0x7F, 0},   {Kind::OG8R, 0x02, 0x01, 16},   // byte bit 0 is plane 1
    };
    for (KernelPath path : paths()) {
        ASSERT_TRUE(setKernelPath(path));
        for (const Case& c : cases) {
            Plane world(PLANE_SIZE, c.fill);
            std::vector<unsigned> idx = indicesOf(c.k, world, c.aux);
            // The mask applies to the neighbours only: the cell's own five low state bits enter
            // the index unmasked, whatever aux is.
            const unsigned own = unsigned(stateOf(c.fill) & 0x1F) << 11;
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x)
                    ASSERT_EQ(idx[cellOffset(x, y)], own | c.sum)
                        << kindNames[int(c.k)] << " aux " << c.aux << " at " << x << "," << y;
        }
    }
}

TEST_F(EachPath, SumOwnPlanesFiveToSevenIgnored)
{
    for (KernelPath path : paths()) {
        ASSERT_TRUE(setKernelPath(path));
        for (int16_t aux : {int16_t(0), int16_t(0x11)}) {
            Plane a(PLANE_SIZE, 0), b(PLANE_SIZE, 0);
            // b differs from a only in planes 5-7 of one cell (byte bits 4-6): same index.
            b[cellOffset(7, 7)] = 0x70;
            EXPECT_EQ(indicesOf(Kind::OG8R, a, aux)[cellOffset(7, 7)], indicesOf(Kind::OG8R, b, aux)[cellOffset(7, 7)]);
            // Any of planes 0-4 does change it.
            for (uint8_t planeByte : {0x80, 0x01, 0x02, 0x04, 0x08}) {
                // Assigned rather than combined, so one plane is tested at a time. With aux 0x11
                // planes 1 to 3 are outside the mask and must still change the index, since the
                // mask does not touch the cell itself.
                b[cellOffset(7, 7)] = planeByte;
                EXPECT_NE(indicesOf(Kind::OG8R, a, aux)[cellOffset(7, 7)],
                          indicesOf(Kind::OG8R, b, aux)[cellOffset(7, 7)]);
            }
        }
    }
}

TEST(OneDimensional, SingleLiveCellInTheNeighbourBytes)
{
    Plane world(PLANE_SIZE, 0);
    world[cellOffset(0, 0)] = 0x80;  // x = 1
    for (Kind k : {Kind::OG1C, Kind::OG1O}) {
        std::vector<unsigned> idx = indicesOf(k, world);
        for (int x = 1; x <= 320; ++x) {
            // The offsets -4 to -1 and 1 to 4 fill the byte from bit 7 down. Cell 5 sees x = 1 at
            // offset -4 as bit 7, and cell 320 sees it across the wrap at offset 1 as bit 3.
            unsigned want = 0;
            if (x >= 2 && x <= 5)
                want = 1u << (x + 2);  // cells 2..5 see it as bits 4..7
            else if (x >= 317 && k == Kind::OG1C)
                want = 1u << (x - 317);  // cells 317..320 as bits 0..3, across the wrap
            ASSERT_EQ(idx[cellOffset(x - 1, 0)] & 0xFF, want) << kindNames[int(k)] << " x " << x;
        }
    }
}

TEST(OneDimensional, TwoBitContributions)
{
    Plane world(PLANE_SIZE, 0);
    world[cellOffset(9, 0)] = 0x01;   // x = 10: plane 1 only, worth 2
    world[cellOffset(29, 0)] = 0x80;  // x = 30: plane 0 only, worth 1
    std::vector<unsigned> idx = indicesOf(Kind::OG2O, world);
    // Offsets -2, -1, 1 and 2 take two bits each from the top. Cell 12 sees x = 10 at offset -2,
    // giving 2 << 6 = 0x80. Cell 10 itself expects 0, as its own value is not part of the
    // neighbour byte.
    const std::pair<int, unsigned> cases[] = {{8, 0x02},  {9, 0x08},  {11, 0x20}, {12, 0x80}, {28, 0x01},
                                              {29, 0x04}, {31, 0x10}, {32, 0x40}, {10, 0x00}, {20, 0x00}};
    for (auto [x, nb] : cases)
        EXPECT_EQ(idx[cellOffset(x - 1, 0)] & 0xFF, nb) << "x " << x;
}

TEST(OneDimensional, HistoryFillsWithTheLineUnderTheIdentityTable)
{
    Plane identity(65536);
    for (unsigned i = 0; i < 65536; ++i)
        identity[i] = uint8_t(i >> 8);
    for (Kind k : {Kind::OG1C, Kind::OG2O, Kind::OG4C}) {
        Plane a = ref::randomPlane(31), b(PLANE_SIZE, 0);
        const Plane start = a;
        // Each step moves the history down one row, so the line from row 1 needs 199 steps to
        // reach row 200. The swap leaves the newest plane in a.
        for (int step = 0; step < 199; ++step) {
            run(k, a, b, identity.data());
            std::swap(a, b);
        }
        for (int r = 1; r <= 200; ++r)
            for (int c = 1; c <= 320; ++c)
                ASSERT_EQ(at(a, r, c), at(start, 1, c)) << kindNames[int(k)] << " row " << r;
    }
}
