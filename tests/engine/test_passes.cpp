#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/passes.h"
#include "engine/plane.h"

namespace {

std::vector<uint8_t> randomPlane(uint32_t seed)
{
    std::mt19937 g(seed);
    std::vector<uint8_t> p(PLANE_SIZE);
    for (auto& b : p)
        b = uint8_t(g());
    return p;
}

// The output bits of a half-density RANDBIT over zero bytes with set 1: bit = 1 - byte.
std::vector<int> outputsOf(const uint8_t* visible)
{
    std::vector<int> o(VISIBLE_LEN);
    for (size_t i = 0; i < VISIBLE_LEN; ++i)
        o[i] = 1 - visible[i];
    return o;
}

}  // namespace

TEST(Randbit, HalfModeOutputsFollowTheShiftRegister)
{
    // Outputs start with the register's bits 0..30 and then obey o(n+31) = o(n) ^ o(n+3);
    // a second call carries the sequence on.
    const uint32_t seed = 0x2468ACE1u;
    std::vector<uint8_t> a(VISIBLE_LEN, 0), b(VISIBLE_LEN, 0);
    uint32_t s = seed;
    RANDBIT(a.data(), s, 0x01, 0x00, 0);
    RANDBIT(b.data(), s, 0x01, 0x00, 0);
    std::vector<int> o = outputsOf(a.data());
    std::vector<int> o2 = outputsOf(b.data());
    o.insert(o.end(), o2.begin(), o2.end());
    for (int k = 0; k < 31; ++k)
        ASSERT_EQ(o[k], int((seed >> k) & 1u)) << k;
    for (size_t n = 0; n + 31 < o.size(); ++n)
        ASSERT_EQ(o[n + 31], o[n] ^ o[n + 3]) << n;
    EXPECT_LT(s, 0x80000000u);
}

// Byte for byte against the register stepped once per output bit, in both modes, also
// from a register whose bit 31 is set (the first step then ORs it into bit 30).
TEST(Randbit, MatchesTheStepByStepRegister)
{
    auto step = [](uint32_t& s) {
        uint32_t o = s & 1u, f = (s ^ (s >> 3)) & 1u;
        s = (s >> 1) | (f << 30);
        return o;
    };
    for (uint32_t seed : {0x00000001u, 0x9E3779B9u, 0xFFFFFFFFu, 0x7FFFFFFFu})
        for (int16_t d : {int16_t(0), int16_t(1), int16_t(5), int16_t(8), int16_t(-255)}) {
            std::vector<uint8_t> p = randomPlane(seed), want = p;
            uint32_t s = seed, r = seed;
            RANDBIT(p.data() + VISIBLE_START, s, 0x81, 0x3C, d);
            for (size_t i = VISIBLE_START; i < VISIBLE_START + VISIBLE_LEN; ++i) {
                uint8_t b = want[i] & 0x3C;
                if (d == 0) {
                    if (step(r) == 0)
                        b |= 0x81;
                } else {
                    uint32_t o1 = step(r);
                    if (!((r >> 19) & 1) && !((r >> 24) & 1)) {
                        uint32_t o2 = step(r), o3 = step(r);
                        if (4 * o1 + 2 * o2 + o3 >= unsigned(uint8_t(d)))
                            b |= 0x81;
                    }
                }
                want[i] = b;
            }
            ASSERT_EQ(s, r) << std::hex << seed << " density " << std::dec << d;
            ASSERT_EQ(p, want) << std::hex << seed << " density " << std::dec << d;
        }
}

TEST(Randbit, InitialWorldIsHalfLiveCellsOnly)
{
    std::vector<uint8_t> p = randomPlane(1);
    uint32_t s = 12345;
    RANDBIT(p.data() + VISIBLE_START, s, 0x80, 0x00, 0);
    size_t live = 0;
    for (size_t i = VISIBLE_START; i < VISIBLE_START + VISIBLE_LEN; ++i) {
        ASSERT_TRUE(p[i] == 0x00 || p[i] == 0x80) << i;
        live += p[i] == 0x80;
    }
    EXPECT_NEAR(double(live) / VISIBLE_LEN, 0.5, 0.01);
}

TEST(Randbit, ZeroRegisterSetsEveryBitAndStaysZero)
{
    std::vector<uint8_t> v(VISIBLE_LEN, 0x5A);
    uint32_t s = 0;
    RANDBIT(v.data(), s, 0x01, 0xFE, 0);
    EXPECT_EQ(s, 0u);
    for (uint8_t b : v)
        ASSERT_EQ(b, 0x5B);
}

// Threshold mode: probability (8 - t) / 32 for t = 1..8, never above; the register moves
// on even when no bit can come out 1, and only the chosen bit changes.
TEST(Randbit, ThresholdDensities)
{
    for (int16_t d : {1, 2, 3, 4, 5, 6, 7, 8, 9, 200, 0x0102}) {
        std::vector<uint8_t> v(VISIBLE_LEN, 0x7F);
        uint32_t s = 0x1234567u;
        RANDBIT(v.data(), s, 0x80, 0x7E, d);
        EXPECT_NE(s, 0x1234567u) << d;
        size_t ones = 0;
        for (uint8_t b : v) {
            ASSERT_EQ(b & 0x7F, 0x7E);
            ones += b >> 7;
        }
        const unsigned t = uint8_t(d);
        double want = t <= 8 ? (8.0 - t) / 32.0 : 0.0;
        if (want == 0.0)
            EXPECT_EQ(ones, 0u) << d;
        else
            EXPECT_NEAR(double(ones) / VISIBLE_LEN, want, 0.008) << d;
    }
}

TEST(Setaux, StartWordSetsPlaneOneEverywhere)
{
    std::vector<uint8_t> p = randomPlane(2);
    std::vector<uint8_t> before = p;
    SETAUX(p.data() + VISIBLE_START, 0x0101, 0, 0);
    for (size_t i = 0; i < PLANE_SIZE; ++i) {
        bool inBlock = i >= VISIBLE_START && i < VISIBLE_START + VISIBLE_LEN;
        ASSERT_EQ(p[i], inBlock ? (before[i] | 0x01) : before[i]) << i;
    }
}

TEST(Texture, FieldsCountAlongRowsAndDownColumns)
{
    struct Case {
        uint16_t start, hstep, vstep, hmask, vmask;
        int (*want)(int x, int y);  // the masked state bits of cell (x, y)
    };
    const Case cases[] = {
        // Planes 0 and 1 count columns; no vertical field.
        {0, 1, 0, 0x03, 0x00, [](int x, int) { return x % 4; }},
        // The map's form: planes 2-3 count columns, planes 4-5 count rows.
        {0, 4, 16, 0x0C, 0x30, [](int x, int y) { return (x % 4) << 2 | (y % 4) << 4; }},
        // Overlapping masks: the count runs on from the end of the previous row.
        {0, 1, 1, 0x03, 0x03, [](int x, int y) { return (x + y * (WORLD_W + 1)) % 4; }},
        // Disjoint masks clear the horizontal field at each row start, so only the
        // start value's vertical bits (0x80) survive.
        {0x83, 1, 0x40, 0x07, 0xC0, [](int x, int y) { return x % 8 | ((2 + y) % 4) << 6; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p = randomPlane(3);
        std::vector<uint8_t> before = p;
        TEXTURE(p.data(), c.start, c.hstep, c.vstep, c.hmask, c.vmask);
        const uint8_t m = uint8_t(c.hmask | c.vmask);
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x) {
                size_t o = cellOffset(x, y);
                ASSERT_EQ(stateOf(p[o]) & m, c.want(x, y)) << x << "," << y << " mask " << int(m);
                ASSERT_EQ(stateOf(p[o]) & ~m & 0xFF, stateOf(before[o]) & ~m & 0xFF);
            }
        // Border untouched.
        for (int r = 0; r < PLANE_ROWS; ++r)
            for (int col : {0, PLANE_ROW - 1})
                ASSERT_EQ(p[size_t(r) * PLANE_ROW + col], before[size_t(r) * PLANE_ROW + col]);
    }
}

TEST(Maphist, CountsStatesAndClearsScratch)
{
    std::vector<uint8_t> src(PLANE_SIZE, 0);
    // Border bytes are not cells and must not be counted.
    for (int r = 0; r < PLANE_ROWS; ++r)
        src[size_t(r) * PLANE_ROW] = 0x80;
    std::vector<uint8_t> scratch(PLANE_SIZE, 0xEE);
    auto counter = [&](int i) { return scratch[MAPHIST_COUNTS + 2 * i] | scratch[MAPHIST_COUNTS + 2 * i + 1] << 8; };

    MAPHIST(src.data(), scratch.data());
    EXPECT_EQ(counter(0), 64000);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(counter(i), 0) << i;
    for (size_t i = 0; i < PLANE_SIZE; ++i) {
        if (i < 322 || i > 65233) {
            ASSERT_EQ(scratch[i], 0xEE) << i;
        } else if (i < MAPHIST_COUNTS) {
            ASSERT_EQ(scratch[i], 0) << i;
        }
    }

    // Plane byte 0x80 is state 1, 0x01 is state 2.
    for (int x = 0; x < 10; ++x)
        src[cellOffset(x, 199)] = 0x80;
    for (int y = 0; y < 3; ++y)
        src[cellOffset(319, y)] = 0x01;
    MAPHIST(src.data(), scratch.data());
    EXPECT_EQ(counter(0), 64000 - 13);
    EXPECT_EQ(counter(1), 10);
    EXPECT_EQ(counter(2), 3);
}

TEST(Blast, BottomUpImageOfTheVisibleWorld)
{
    std::vector<uint8_t> p = randomPlane(4);
    std::vector<uint8_t> img(64000, 0);
    p[cellOffset(0, 0)] = 0xA1;
    p[cellOffset(319, 199)] = 0xB2;
    BLAST(p.data() + VISIBLE_START, img.data());
    EXPECT_EQ(img[63680], 0xA1);
    EXPECT_EQ(img[319], 0xB2);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            ASSERT_EQ(img[size_t(WORLD_W) * (WORLD_H - 1 - y) + x], p[cellOffset(x, y)]);
}
