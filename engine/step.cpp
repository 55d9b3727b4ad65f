/*
 * Advances the world by one generation. Fixed or random plane 1 bits and masked random bits go
 * into the visible part of the old plane first, because the kernel picked afterwards from the mode
 * flags reads that plane as its input.
 */
#include "engine/step.h"

#include "engine/kernels.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "engine/worldmode.h"

namespace {

// Fixed plane-1 patterns: bit 0 (t) toggles with the generation, bit 1 (p) alternates
// pairs of columns, bit 2 (q) alternates rows; SETAUX does it two cells per word.
void planeOnePattern(uint8_t* visible)
{
    const bool t = plane1 & 1, p = plane1 & 2, q = plane1 & 4;
    const bool odd = generation & 1;
    uint16_t start = 0;
    // Each odd start is the even one with bit 0 of both bytes flipped: with p set, 0x0001 ^ 0x0101
    // = 0x0100.
    if (t)
        start = odd ? (p ? 0x0100 : 0x0101) : (p ? 0x0001 : 0x0000);
    const uint16_t along = p ? 0x0101 : 0;
    const uint16_t perrow = p != q ? 0x0101 : 0;
    SETAUX(visible, start, along, perrow);
}

}  // namespace

void stepPlanes(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, Boolean torus, randtab& rt, EvaluatorFn evaluator,
                void* ctx)
{
    uint8_t* visible = oldp + VISIBLE_START;
    if (plane1 != 0) {
        // Bit 3 takes precedence; bits 0 to 2 are then ignored.
        if (plane1 & 8)
            RANDBIT(visible, nrand, 0x01, 0xFE, randens);
        else
            planeOnePattern(visible);
    }
    if (plrandmask != 0) {
        rt.randtset(uint16_t(VISIBLE_LEN), visible);
        rt.randmask(byteOf(uint8_t(plrandmask)));
        rt.randgen();
    }

    uint8_t* oldrow1 = oldp + cellOffset(0, 0);
    uint8_t* newrow1 = newp + cellOffset(0, 0);
    // The first matching flag wins, so the order of tests matters. With owncode set but a null
    // evaluator, control falls through to the table kernels.
    if (owncode && evaluator)
        evaluator(ctx, oldp, newp, torus, stotmask);
    else if (oned)
        (torus ? OG1C : OG1O)(oldrow1, newrow1, ltab);
    else if (oned2)
        (torus ? OG2C : OG2O)(oldrow1, newrow1, ltab);
    else if (oned4)
        (torus ? OG4C : OG4O)(oldrow1, newrow1, ltab);
    else if (margn)
        OG8R(oldp, newp, ltab, stotmask);
    else if (laplace)
        OG8L(oldp, newp, ltab, stotmask);
    else
        (torus ? OG8C : OG8O)(oldp, newp, ltab);
}
