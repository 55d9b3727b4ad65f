/*
 * Runs stepPlanes on seeded random planes and checks what it puts into the old plane before the
 * new one is computed, and which kernel or evaluator then does the computing. The step takes its
 * settings from globals such as plane1, generation, plrandmask and owncode, so a test sets these
 * first and then steps. Input tests go through inputsOf, which binds an evaluator that copies the
 * old plane as it receives it. Kernel tests call the expected kernel directly on a second copy of
 * the world and compare the resulting planes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/randtab.h"
#include "engine/step.h"
#include "engine/worldmode.h"
#include "kernel_reference.h"

using ref::Plane;

namespace {

// An evaluator that keeps a copy of the old plane as the step hands it over and marks
// the new plane, so a test sees both the inputs the step applied and who computed.
struct Snapshot {
    Plane old;
    // Tells a step that ran a built-in kernel (0) from one that called the evaluator (1), and
    // would also show a repeated call.
    int calls = 0;
    Boolean torus = False;
    int16_t aux = 0;
};

void snapshotEvaluator(void* ctx, uint8_t* oldp, uint8_t* newp, Boolean torus, int16_t aux)
{
    auto* s = static_cast<Snapshot*>(ctx);
    // The copy is taken during the call, so it holds the world with the step's inputs already
    // applied.
    s->old.assign(oldp, oldp + PLANE_SIZE);
    ++s->calls;
    s->torus = torus;
    s->aux = aux;
    // A constant fill that doesn't depend on the world or the table, so a new plane full of 0xE7
    // shows that the evaluator's output was kept.
    std::memset(newp, 0xE7, PLANE_SIZE);
}

class Step : public ::testing::Test {
protected:
    // The modes are globals that outlive a test, so they are reset on both sides: a test starts
    // from the defaults and leaves nothing set for the next one.
    void SetUp() override { resetWorldMode(); }
    void TearDown() override { resetWorldMode(); }

    Plane table = ref::randomPlane(900);
    randtab rt;

    // One step with the snapshot evaluator bound; returns the old plane it was given.
    Plane inputsOf(Plane world, Boolean torus = True)
    {
        Snapshot s;
        // Selects the evaluator route; with owncode off a built-in kernel would run and s.old
        // would stay empty. The world parameter is a by-value copy, so the caller's plane stays
        // usable as the reference.
        owncode = True;
        Plane n(PLANE_SIZE, 0);
        stepPlanes(world.data(), n.data(), table.data(), torus, rt, snapshotEvaluator, &s);
        owncode = False;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a Plane.
        EXPECT_EQ(s.calls, 1);
        return s.old;
    }
};

}  // namespace

TEST_F(Step, NoInputsLeaveTheOldPlaneAlone)
{
    const Plane world = ref::randomPlane(1);
    EXPECT_EQ(inputsOf(world), world);
}

TEST_F(Step, PlaneOnePatterns)
{
    // Rows y = 0 and 1, x = 0..7, for an even and an odd starting generation (plane1 = 0
    // writes nothing: the world keeps its own plane 1).
    struct Case {
        int16_t plane1;
        // The leftmost character is x = 0, and each character is bit 0 of that cell, the bit that
        // holds plane 1.
        const char* y0even;
        const char* y0odd;
        const char* y1even;
        const char* y1odd;
    };
    const Case cases[] = {
        {0, "00000000", "00000000", "00000000", "00000000"}, {1, "00000000", "11111111", "00000000", "11111111"},
        {2, "01100110", "01100110", "01100110", "01100110"}, {3, "00110011", "11001100", "00110011", "11001100"},
        {4, "00000000", "00000000", "11111111", "11111111"}, {5, "00000000", "11111111", "11111111", "00000000"},
        {6, "01100110", "01100110", "10011001", "10011001"}, {7, "00110011", "11001100", "11001100", "00110011"},
    };
    const Plane world = ref::randomPlane(2);
    for (const Case& c : cases) {
        // An even, an odd and a negative odd generation. In two's complement -3 & 1 is 1, so -3
        // must give the odd pattern.
        for (int32_t g : {4, 7, -3}) {
            plane1 = c.plane1;
            generation = g;
            const Plane in = inputsOf(world);
            const bool odd = g & 1;
            SCOPED_TRACE("plane1 " + std::to_string(c.plane1) + " generation " + std::to_string(g));
            for (int y = 0; y < 2 && c.plane1 != 0; ++y) {
                const char* want = y == 0 ? (odd ? c.y0odd : c.y0even) : (odd ? c.y1odd : c.y1even);
                std::string got;
                for (int x = 0; x < 8; ++x)
                    got += char('0' + (in[cellOffset(x, y)] & 1));
                EXPECT_EQ(got, want) << "row " << y;
            }
            // The whole visible block, border columns as x = -1 and 320; other planes kept.
            const bool t = c.plane1 & 1, p = c.plane1 & 2, q = c.plane1 & 4;
            // The strings cover eight cells of two rows; this loop recomputes the pattern by
            // formula for every row and both border columns.
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = -1; x <= WORLD_W; ++x) {
                    const size_t i = cellOffset(x, y);
                    // v alternates by row. h has period four in x: (x + 1) / 2 is 0, 1, 1, 2 for x
                    // = 0 to 3, so its low bit gives 0110.
                    const bool v = q && (y & 1), h = p && (((x + 1) / 2) & 1);
                    // With p also set, the generation bit is inverted in odd columns. For plane1 =
                    // 3 and an even generation, tt is 0101 and h is 0110, and their XOR is the
                    // 0011 that starts the table string.
                    const bool tt = t && (odd != (p && (x & 1)));
                    const uint8_t want1 = c.plane1 == 0 ? (world[i] & 1) : uint8_t(tt ^ h ^ v);
                    ASSERT_EQ(in[i] & 1, want1) << x << "," << y;
                    ASSERT_EQ(in[i] & 0xFE, world[i] & 0xFE);
                }
        }
    }
}

TEST_F(Step, RandomPlaneOneFromTheShiftRegister)
{
    const Plane world = ref::randomPlane(3);
    plane1 = 8;
    nrand = 0x1357246u;
    const Plane first = inputsOf(world);
    // The step advances the register, so its value is saved here, before the seed is put back for
    // the second run.
    const uint32_t after = nrand;
    EXPECT_NE(after, 0x1357246u);
    nrand = 0x1357246u;
    EXPECT_EQ(inputsOf(world), first);  // same register, same bits
    EXPECT_EQ(nrand, after);

    size_t ones = 0;
    for (size_t i = VISIBLE_START; i < VISIBLE_START + VISIBLE_LEN; ++i) {
        ASSERT_EQ(first[i] & 0xFE, world[i] & 0xFE);
        ones += first[i] & 1;
    }
    // The share of ones must lie between 0.49 and 0.51. The seed is fixed, so the result is the
    // same on each run.
    EXPECT_NEAR(double(ones) / VISIBLE_LEN, 0.5, 0.01);
    // Rows 0 and 201 are outside the block.
    for (size_t i = 0; i < VISIBLE_START; ++i)
        ASSERT_EQ(first[i], world[i]);
}

TEST_F(Step, RandomPlanesThroughTheTable)
{
    // plrandmask in state form: planes 0 and 1 are byte bits 7 and 0. With random plane-1
    // input as well, the table fill comes last and decides plane 1.
    for (int16_t p1 : {int16_t(0), int16_t(8)}) {
        const Plane world = ref::randomPlane(4);
        plane1 = p1;
        // The low byte 0x03 selects planes 0 and 1, which sit at bits 7 and 0 of a cell byte,
        // hence the 0x81 given to randmask below.
        plrandmask = 0x0103;  // high byte ignored
        kineta::srandom(99);
        const Plane in = inputsOf(world);

        Plane want = world;
        // The reference generator writes straight into want from VISIBLE_START on, so the bytes
        // before that keep the world's values.
        randtab check(uint16_t(VISIBLE_LEN), want.data() + VISIBLE_START);
        check.randmask(0x81);
        // Seeded again with the same value just before the fill, so that the reference draws the
        // same sequence as the step did.
        kineta::srandom(99);
        check.randgen();
        EXPECT_EQ(in, want) << "plane1 " << p1;
    }
}

// Which kernel runs: the first that applies of evaluator, 1-D, sum, 2-D.
TEST_F(Step, KernelChoice)
{
    struct Case {
        const char* name;
        Boolean own, o1, o2, o4, sum8, sum4, torus;
        // The lambdas below capture nothing, which lets them convert to this plain function
        // pointer.
        void (*kernel)(Plane& o, Plane& n, const uint8_t* t);  // null: the evaluator
    };
    // The 1-D kernels are given the first visible cell, at offset 323 = 322 + 1 (one row plus the
    // left border column), while the OG8 kernels are given the start of the plane.
    const Case cases[] = {
        {"owncode over oned", True, True, False, False, False, False, True, nullptr},
        {"oned wrapped", False, True, False, False, False, False, True,
         [](Plane& o, Plane& n, const uint8_t* t) { OG1C(o.data() + 323, n.data() + 323, t); }},
        {"oned open", False, True, False, False, False, False, False,
         [](Plane& o, Plane& n, const uint8_t* t) { OG1O(o.data() + 323, n.data() + 323, t); }},
        {"oned2 wrapped", False, False, True, False, False, False, True,
         [](Plane& o, Plane& n, const uint8_t* t) { OG2C(o.data() + 323, n.data() + 323, t); }},
        {"oned2 open", False, False, True, False, False, False, False,
         [](Plane& o, Plane& n, const uint8_t* t) { OG2O(o.data() + 323, n.data() + 323, t); }},
        {"oned4 wrapped", False, False, False, True, False, False, True,
         [](Plane& o, Plane& n, const uint8_t* t) { OG4C(o.data() + 323, n.data() + 323, t); }},
        {"oned4 open", False, False, False, True, False, False, False,
         [](Plane& o, Plane& n, const uint8_t* t) { OG4O(o.data() + 323, n.data() + 323, t); }},
        {"margn open still wraps", False, False, False, False, True, False, False,
         [](Plane& o, Plane& n, const uint8_t* t) { OG8R(o.data(), n.data(), t, 0x2B); }},
        {"laplace", False, False, False, False, False, True, True,
         [](Plane& o, Plane& n, const uint8_t* t) { OG8L(o.data(), n.data(), t, 0x2B); }},
        {"default wrapped", False, False, False, False, False, False, True,
         [](Plane& o, Plane& n, const uint8_t* t) { OG8C(o.data(), n.data(), t); }},
        {"default open", False, False, False, False, False, False, False,
         [](Plane& o, Plane& n, const uint8_t* t) { OG8O(o.data(), n.data(), t); }},
    };
    const Plane world = ref::randomPlane(5);
    for (const Case& c : cases) {
        // Clears what the previous case set, so that a case runs with its own flags alone.
        resetWorldMode();
        owncode = c.own;
        oned = c.o1;
        oned2 = c.o2;
        oned4 = c.o4;
        margn = c.sum8;
        laplace = c.sum4;
        // One value seen at two places: the evaluator receives it as aux, and the OG8R and OG8L
        // references take it as their last argument.
        stotmask = 0x2B;
        Snapshot s;
        Plane o = world, n(PLANE_SIZE, 0);
        stepPlanes(o.data(), n.data(), table.data(), c.torus, rt, snapshotEvaluator, &s);
        if (!c.kernel) {
            EXPECT_EQ(s.calls, 1) << c.name;
            EXPECT_EQ(s.torus, c.torus);
            EXPECT_EQ(s.aux, 0x2B);
            EXPECT_EQ(n, Plane(PLANE_SIZE, 0xE7));
            continue;
        }
        EXPECT_EQ(s.calls, 0) << c.name;
        // The reference starts from the same world and an equally zeroed new plane, so bytes that
        // a kernel leaves unwritten compare equal too.
        Plane wo = world, wn(PLANE_SIZE, 0);
        c.kernel(wo, wn, table.data());
        EXPECT_EQ(n, wn) << c.name;
        // The old plane is compared as well, because kernels get it writable: a change made there
        // by the step must match the one made by the direct call.
        EXPECT_EQ(o, wo) << c.name;
    }
}

TEST_F(Step, OwncodeWithoutAnEvaluatorFallsBackToTheBuiltInKernel)
{
    owncode = True;
    const Plane world = ref::randomPlane(6);
    Plane o = world, n(PLANE_SIZE, 0), wo = world, wn(PLANE_SIZE, 0);
    // With a null evaluator, owncode must not stop the step. No other mode is set and torus is
    // True, so the expected result is that of OG8C, the wrapped default.
    stepPlanes(o.data(), n.data(), table.data(), True, rt, nullptr, nullptr);
    OG8C(wo.data(), wn.data(), table.data());
    EXPECT_EQ(n, wn);
}
