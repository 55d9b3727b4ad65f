/*
 * Checks the world's plane operations against independently computed results: border clearing,
 * scrolling, textures, random fills and the bit-plane buffer. The tests share the global world
 * that the fixture provides, fill a plane from a fixed seed, copy it as the "before" state, run
 * one operation and compare cell by cell. Plane bytes are not state numbers: state bit 0 sits in
 * byte bit 7 (0x80) and state bit 1 in byte bit 0, so masks must be read in the form a call
 * expects. Texture and initial-fill masks select state bits; randomise and the world side of the
 * buffer calls use byte bits.
 */
#include "engine/randtab.h"
#include "worldfixture.h"

namespace {

// Writes the border as well as the cells, so a wrong border write shows up as a changed random
// byte. The generator is separate from kineta::random, whose sequence some tests measure.
void fillRows(uint8_t* plane, uint32_t seed)
{
    std::mt19937 gen(seed);
    for (size_t i = 0; i < PLANE_USED; ++i)
        plane[i] = uint8_t(gen());
}

// Takes plane coordinates, border included: rows 0 to 201 and columns 0 to 321, so cell (x, y) is
// at row y + 1, column x + 1.
uint8_t at(const Bytes& p, int r, int c) { return p[size_t(PLANE_ROW) * size_t(r) + size_t(c)]; }

double fraction(const uint8_t* plane, uint8_t bit)
{
    int n = 0;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            n += (plane[cellOffset(x, y)] & bit) != 0;
    // The divisor is 320 * 200, so a full count gives exactly 1.0 and can be compared for
    // equality.
    return n / 64000.0;
}

}  // namespace

using MapTest = WorldTest;

TEST_F(MapTest, OpenWorldClearsBorderOfBothPlanesWrappedWorldTouchesNothing)
{
    // Different seeds keep the two planes distinct, so a mix-up between them can't pass.
    fillRows(amap.oldv(), 1);
    fillRows(amap.newv(), 2);
    const Bytes old0 = planeOf(amap.oldv()), new0 = planeOf(amap.newv());

    // The wrapped case has to come first, since opening the world clears the border that this
    // check compares.
    amap.settorus(True);
    EXPECT_EQ(planeOf(amap.oldv()), old0);
    EXPECT_EQ(planeOf(amap.newv()), new0);

    amap.settorus(False);
    EXPECT_FALSE(amap.torus());
    for (const auto& [plane, before] : {std::pair{amap.oldv(), &old0}, std::pair{amap.newv(), &new0}}) {
        EXPECT_TRUE(borderIsZero(plane));
        // ASSERT rather than EXPECT ends the test at the first wrong cell instead of reporting
        // thousands.
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                ASSERT_EQ(plane[cellOffset(x, y)], (*before)[cellOffset(x, y)]);
    }
}

// Every scroll against the cell it should have moved, wrapped and open.
TEST_F(MapTest, ScrollsMoveCellsAsTheWorldWrapsOrNot)
{
    enum Dir { Up, Down, Left, Right };
    struct Case {
        Dir dir;
        int n;
    } cases[] = {{Up, 1},   {Up, 10},   {Up, 199},   {Up, 200},  {Down, 1},   {Down, 10},  {Down, 200},
                 {Left, 1}, {Left, 10}, {Left, 320}, {Right, 1}, {Right, 10}, {Right, 319}};
    for (Boolean wrap : {True, False})
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "dir " << k.dir << " n " << k.n << " wrap " << wrap);
            amap.toroidal = wrap;  // keep the random border: horizontal scrolls must not touch it
            // The seed is unique to a direction and distance, and the wrapped and open runs of a
            // case start from the same plane.
            fillRows(amap.oldv(), uint32_t(k.n * 4 + k.dir));
            const Bytes before = planeOf(amap.oldv());
            switch (k.dir) {
            case Up: amap.scroll_up(int16_t(k.n)); break;
            case Down: amap.scroll_down(int16_t(k.n)); break;
            case Left: amap.scroll_left(int16_t(k.n)); break;
            case Right: amap.scroll_right(int16_t(k.n)); break;
            }
            const Bytes after = planeOf(amap.oldv());
            for (int c = 0; c < PLANE_ROW; ++c) {
                ASSERT_EQ(at(after, 0, c), at(before, 0, c));
                ASSERT_EQ(at(after, 201, c), at(before, 201, c));
            }
            for (int r = 1; r <= WORLD_H; ++r) {
                if (k.dir == Up || k.dir == Down) {
                    // Whole rows move, border columns included.
                    int from = k.dir == Up ? r + k.n : r - k.n;
                    // Must be worked out before wrapping, which brings any source row into range.
                    // In an open world an outside row is never read; zero is expected instead.
                    // Down 10 at row 3 gives -7: wrapped, (-7 - 1 + 200) % 200 + 1 = 193; open, 0.
                    // Adding WORLD_H first keeps the remainder from going negative.
                    bool inside = from >= 1 && from <= WORLD_H;
                    if (wrap)
                        from = (from - 1 + WORLD_H) % WORLD_H + 1;
                    for (int c = 0; c < PLANE_ROW; ++c)
                        ASSERT_EQ(at(after, r, c), wrap || inside ? at(before, from, c) : 0) << r << "," << c;
                } else {
                    // Unlike vertical scrolls, horizontal ones leave the side border columns in
                    // place.
                    ASSERT_EQ(at(after, r, 0), at(before, r, 0));
                    ASSERT_EQ(at(after, r, 321), at(before, r, 321));
                    for (int c = 1; c <= WORLD_W; ++c) {
                        int from = k.dir == Left ? c + k.n : c - k.n;
                        bool inside = from >= 1 && from <= WORLD_W;
                        // Right 319 at column 1 gives -318, which wraps to (-318 - 1 + 320) % 320
                        // + 1 = 2.
                        if (wrap)
                            from = (from - 1 + WORLD_W) % WORLD_W + 1;
                        ASSERT_EQ(at(after, r, c), wrap || inside ? at(before, r, from) : 0) << r << "," << c;
                    }
                }
            }
        }
}

TEST_F(MapTest, ScrollOutsideItsRangeChangesNothing)
{
    fillRows(amap.oldv(), 3);
    const Bytes before = planeOf(amap.oldv());
    // Vertical distances run from 1 to 200 and horizontal ones from 1 to 320, so 201 and 321 are
    // the first values too large.
    for (int16_t n : {int16_t(0), int16_t(-1), int16_t(201), int16_t(32767)}) {
        amap.scroll_up(n);
        amap.scroll_down(n);
    }
    for (int16_t n : {int16_t(0), int16_t(-5), int16_t(321)}) {
        amap.scroll_left(n);
        amap.scroll_right(n);
    }
    EXPECT_EQ(planeOf(amap.oldv()), before);
}

TEST_F(MapTest, TexturesCountAlongRowsAndDownColumnsInTheirPlanes)
{
    fillRandomCells(amap.oldv(), 4);
    const Bytes before = planeOf(amap.oldv());
    amap.sethtext(1, 3);     // planes 0..1
    amap.setvtext(8, 56);    // planes 3..5
    amap.setirand(0xFF, 0);  // would change every cell, but only an initial load applies it
    // Seed, run, draw one number, then seed again and draw another: the two agree if the call in
    // between drew none.
    kineta::srandom(11);
    amap.stexture(False);
    const uint32_t next = kineta::random();
    kineta::srandom(11);
    EXPECT_EQ(next, kineta::random()) << "stexture(False) drew random numbers";
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            const uint8_t s = stateOf(amap.oldv()[cellOffset(x, y)]);
            ASSERT_EQ(s & 3, x % 4);
            ASSERT_EQ((s >> 3) & 7, y % 8);
            // 0x3B joins the two texture masks, 0x03 and 0x38, so planes 2, 6 and 7 must keep
            // their old bits. Cell (6, 13) gets 2 in the low planes and 5 in planes 3 to 5, that
            // is 0x2A plus whatever it kept.
            ASSERT_EQ(s & ~0x3B, stateOf(before[cellOffset(x, y)]) & ~0x3B);
        }
}

TEST_F(MapTest, InitialRandomFillAndItsThinning)
{
    struct Case {
        int16_t planes, density;
        double expected;  // share of cells with each fill plane set
        bool drawsRandom;
    } cases[] = {
        {0x00, 255, 0.0, false},           // nothing to do: not even a random number
        {0x00, 100, 0.0, true},            // thinning nothing still draws its numbers
        {0x01, 255, 0.5, true},            // plane 0 at one half
        {0x06, 63, 0.5 * 64 / 256, true},  // planes 1, 2 kept with (63 + 1) / 256
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "planes " << k.planes << " density " << k.density);
        // Each case restarts from state 0xF0, so planes the fill doesn't select must read 0.0 for
        // 0 to 3 and 1.0 for 4 to 7.
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                amap.oldv()[cellOffset(x, y)] = byteOf(0xF0);
        amap.setirand(k.planes, k.density);
        kineta::srandom(5);
        amap.stexture(True);
        const uint32_t next = kineta::random();
        kineta::srandom(5);
        EXPECT_EQ(next != kineta::random(), k.drawsRandom);
        for (int p = 0; p < 8; ++p) {
            const uint8_t bit = byteOf(uint8_t(1 << p));
            const double got = fraction(amap.oldv(), bit);
            // For independent cells at one half, the standard deviation over 64000 is about 0.002,
            // so 0.01 leaves room for chance yet still tells 0.125 from 0.5.
            if (k.planes & (1 << p))
                EXPECT_NEAR(got, k.expected, 0.01) << "plane " << p;
            else
                EXPECT_EQ(got, p >= 4 ? 1.0 : 0.0) << "plane " << p;
        }
    }
}

TEST_F(MapTest, RandomiseUsesTheTableForSeveralPlanesAndRandbitForOne)
{
    // 0x5A has byte bits 1, 3, 4 and 6 set, which gives the checks both set and clear bits to
    // follow.
    auto reset = [] {
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                amap.oldv()[cellOffset(x, y)] = 0x5A;
    };
    uint32_t seed = 12345;

    // Two planes: each bit at one half whatever density is asked; other bits kept.
    reset();
    amap.randomise(0x03, 0, &seed, 8);
    // With several planes the caller's register is left alone, and keep is not applied: it is 0
    // here, yet bit 0x08 survives below.
    EXPECT_EQ(seed, 12345u);
    EXPECT_NEAR(fraction(amap.oldv(), 0x01), 0.5, 0.01);
    EXPECT_NEAR(fraction(amap.oldv(), 0x02), 0.5, 0.01);
    EXPECT_EQ(fraction(amap.oldv(), 0x08), 1.0);
    EXPECT_EQ(fraction(amap.oldv(), 0x80), 0.0);

    // One plane: the density applies (8 never sets) and keep decides the rest.
    reset();
    amap.randomise(0x80, 0x0F, &seed, 8);
    EXPECT_NE(seed, 12345u) << "the caller's register advances";
    // 0x5A AND 0x0F is 0x0A, so bit 0x08 stays and 0x10 goes.
    EXPECT_EQ(fraction(amap.oldv(), 0x80), 0.0);
    EXPECT_EQ(fraction(amap.oldv(), 0x08), 1.0);
    EXPECT_EQ(fraction(amap.oldv(), 0x10), 0.0);

    // A zero register sets every selected bit; mask 0 leaves byte AND keep.
    reset();
    uint32_t zero = 0;
    amap.randomise(int16_t(0x80), 0, &zero, 0);
    EXPECT_EQ(fraction(amap.oldv(), 0x80), 1.0);
    EXPECT_EQ(fraction(amap.oldv(), 0x7F), 0.0);
    reset();
    amap.randomise(0, 0x0F, &seed, 0);
    EXPECT_EQ(fraction(amap.oldv(), 0x0A), 1.0);
    EXPECT_EQ(fraction(amap.oldv(), 0xF0), 0.0);
}

TEST_F(MapTest, BitPlaneBufferSavesLoadsAndExchanges)
{
    fillRandomCells(amap.oldv(), 6);
    const Bytes world = planeOf(amap.oldv());
    auto cell = [](int x, int y) { return amap.oldv()[cellOffset(x, y)]; };
    // The buffer has no bytes for what precedes the visible block, so its index is the plane
    // offset less VISIBLE_START.
    auto buf = [](int x, int y) { return amap.buffer[cellOffset(x, y) - VISIBLE_START]; };

    // All states into the buffer, world scrambled, all planes back.
    ASSERT_TRUE(amap.buffer_save(0xFF, 0));
    // Another seed makes the world differ from the buffer, so the load has something to restore.
    fillRandomCells(amap.oldv(), 7);
    ASSERT_TRUE(amap.buffer_load(0, 0xFF));
    EXPECT_EQ(planeOf(amap.oldv()), world);

    // Buffer bit 0 from plane 0, then plane 0 rebuilt from it alone.
    ASSERT_TRUE(amap.buffer_save(0x01, 0));
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            amap.oldv()[cellOffset(x, y)] &= 0x7F;
    // The first mask picks the buffer bit and the second the world's byte bit. Success also shows
    // that the save's second argument of 0 meant plane 0.
    ASSERT_TRUE(amap.buffer_load(0x01, 0x80));
    EXPECT_EQ(planeOf(amap.oldv()), world);

    // Buffer bit 2 := plane 0 OR plane 1; then plane 2 (byte bit 1) := buffer bit 2.
    ASSERT_TRUE(amap.buffer_save(0x04, 0x81));
    ASSERT_TRUE(amap.buffer_load(0x04, 0x02));
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            // The saved copy still describes the source planes, as only plane 2 has been written
            // since. A byte of 0x82 has plane 0 set and stays 0x82; 0x02 has neither source bit
            // and becomes 0x00.
            const uint8_t w = world[cellOffset(x, y)];
            const bool any = (w & 0x81) != 0;
            ASSERT_EQ((buf(x, y) & 0x04) != 0, any);
            ASSERT_EQ(cell(x, y), uint8_t((w & ~0x02) | (any ? 0x02 : 0)));
        }

    // Exchange buffer bit 1 with plane 7 (byte bit 6): each side takes the other's old value.
    const Bytes c0 = planeOf(amap.oldv());
    // Both sides are copied before the exchange because it overwrites both.
    Bytes b0(amap.buffer, amap.buffer + VISIBLE_LEN);
    ASSERT_TRUE(amap.buffer_exchange(0x02, 0x40));
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            // k indexes the buffer copy; adding VISIBLE_START turns it back into a plane offset. A
            // world byte of 0x40 against a buffer byte of 0 must end as 0 in the world and 0x02 in
            // the buffer.
            const size_t k = cellOffset(x, y) - VISIBLE_START;
            ASSERT_EQ(buf(x, y), uint8_t((b0[k] & ~0x02) | ((c0[k + VISIBLE_START] & 0x40) ? 0x02 : 0)));
            ASSERT_EQ(cell(x, y), uint8_t((c0[k + VISIBLE_START] & ~0x40) | ((b0[k] & 0x02) ? 0x40 : 0)));
        }

    // All-plane exchange of plane 0 (with buffer bit 0, loaded from plane 1) twice gives
    // back world and buffer.
    ASSERT_TRUE(amap.buffer_save(0x01, 0x01));
    const Bytes c1 = planeOf(amap.oldv());
    const Bytes b1(amap.buffer, amap.buffer + VISIBLE_LEN);
    ASSERT_TRUE(amap.buffer_exchange(0, int16_t(0x80)));
    // This depends on the save from plane 1 just above. Until then buffer bit 0 still equalled
    // plane 0, and swapping equal bits would change nothing.
    EXPECT_NE(planeOf(amap.oldv()), c1);
    ASSERT_TRUE(amap.buffer_exchange(0, int16_t(0x80)));
    EXPECT_EQ(planeOf(amap.oldv()), c1);
    EXPECT_EQ(Bytes(amap.buffer, amap.buffer + VISIBLE_LEN), b1);
}
