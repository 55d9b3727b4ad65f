#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/randtab.h"

TEST(Random, FirstValuesAfterSeedOne)
{
    kineta::srandom(1);
    EXPECT_EQ(kineta::random(), 2078917053u);
    EXPECT_EQ(kineta::random(), 143302914u);
    EXPECT_EQ(kineta::random(), 1027100827u);
}

TEST(Random, StaysBelowTwoToThe31AndReseedRepeats)
{
    kineta::srandom(0xDEADBEEF);
    std::vector<uint32_t> first;
    for (int i = 0; i < 1000; ++i) {
        uint32_t r = kineta::random();
        ASSERT_LT(r, 0x80000000u);
        first.push_back(r);
    }
    kineta::srandom(0xDEADBEEF);
    for (uint32_t want : first)
        ASSERT_EQ(kineta::random(), want);
}

TEST(Randtab, SevenByteFillTakesThreeBytesPerValue)
{
    std::array<uint8_t, 7> t{};
    randtab rt(7, t.data());
    kineta::srandom(1);
    rt.randgen();
    EXPECT_EQ(t, (std::array<uint8_t, 7>{0xBD, 0xC1, 0xE9, 0x02, 0xA1, 0x8A, 0x9B}));
}

// A long fill, whole bytes and masked, is the same bytes as drawing the values one by one.
TEST(Randtab, LongFillFollowsTheSequence)
{
    for (uint16_t mask : {uint16_t(255), uint16_t(0x42)}) {
        std::vector<uint8_t> t(64400, 0x99), want = t;
        randtab rt(uint16_t(t.size()), t.data());
        rt.randmask(mask);
        kineta::srandom(2024);
        for (int i = 0; i < 5; ++i)
            kineta::random();  // start away from the seed position
        rt.randgen();
        const uint32_t next = kineta::random();

        kineta::srandom(2024);
        for (int i = 0; i < 5; ++i)
            kineta::random();
        auto put = [&](size_t i, uint8_t v) { want[i] = uint8_t((want[i] & ~mask) | (v & mask)); };
        size_t i = 0;
        for (; i + 3 <= want.size(); i += 3) {
            uint32_t r = kineta::random();
            put(i, uint8_t(r));
            put(i + 1, uint8_t(r >> 8));
            put(i + 2, uint8_t(r >> 16));
        }
        for (; i < want.size(); ++i)
            put(i, uint8_t(kineta::random()));
        EXPECT_EQ(t, want) << "mask " << mask;
        EXPECT_EQ(next, kineta::random());
    }
}

// How many generator values a fill draws: n/3 + n%3, whatever the mask.
TEST(Randtab, FillDrawsGroupsPlusLeftovers)
{
    struct Case {
        uint16_t n;
        uint16_t mask;
        int draws;
    };
    const Case cases[] = {{0, 255, 0}, {4, 255, 2}, {5, 255, 3}, {6, 0, 2}, {64400, 0x81, 21468}};
    std::vector<uint8_t> buf(64400);
    for (const Case& c : cases) {
        randtab rt(c.n, buf.data());
        rt.randmask(c.mask);
        kineta::srandom(7);
        rt.randgen();
        uint32_t after = kineta::random();
        kineta::srandom(7);
        for (int i = 0; i < c.draws; ++i)
            kineta::random();
        EXPECT_EQ(after, kineta::random()) << "n=" << c.n;
    }
}

TEST(Randtab, MaskReplacesOnlyChosenBits)
{
    std::array<uint8_t, 300> t;
    t.fill(0x5A);
    randtab rt(uint16_t(t.size()), t.data());
    rt.randmask(0x181);  // high byte ignored
    kineta::srandom(3);
    rt.randgen();
    bool sawBit7 = false, sawBit0Clear = false;
    for (uint8_t b : t) {
        ASSERT_EQ(b & 0x7E, 0x5A & 0x7E);
        sawBit7 |= (b & 0x80) != 0;
        sawBit0Clear |= (b & 0x01) == 0;
    }
    EXPECT_TRUE(sawBit7);
    EXPECT_TRUE(sawBit0Clear);

    // Same bits as a whole-byte fill from the same seed, masked.
    std::array<uint8_t, 300> full{};
    randtab rf(uint16_t(full.size()), full.data());
    kineta::srandom(3);
    rf.randgen();
    for (size_t i = 0; i < t.size(); ++i)
        ASSERT_EQ(t[i], (0x5A & 0x7E) | (full[i] & 0x81)) << i;
}

TEST(Randtab, ConstructorsAndRandtset)
{
    randtab empty;
    EXPECT_EQ(empty.randlen(), 0);
    EXPECT_EQ(empty.randtable(), nullptr);
    empty.randgen();  // nothing to fill, must not touch memory

    randtab own(10);
    ASSERT_EQ(own.randlen(), 10);
    ASSERT_NE(own.randtable(), nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(own.randtable()[i], 0);

    // Pointing an owning table elsewhere frees its own block (the sanitizer build
    // reports a leak otherwise) and keeps the mask.
    own.randmask(0x01);
    std::array<uint8_t, 3> mine{0xF0, 0xF0, 0xF0};
    own.randtset(3, mine.data());
    EXPECT_EQ(own.randtable(), mine.data());
    EXPECT_EQ(own.randlen(), 3);
    own.randgen();
    for (uint8_t b : mine)
        EXPECT_EQ(b & 0xFE, 0xF0);
}
