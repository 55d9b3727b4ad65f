#include "world/turn.h"

#include <cstring>

#include "display/screen.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/randtab.h"
#include "engine/step.h"
#include "engine/worldmode.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

void (*turnTrackChoice)() = nullptr;

namespace {

void runEvaluator(void* givenUp, uint8_t* oldp, uint8_t* newp, Boolean torus, int16_t aux)
{
    *static_cast<bool*>(givenUp) = !arule.runowncode(oldp, newp, torus, aux);
}

}  // namespace

void turn()
{
    static randtab rt;  // made empty on the first step, pointed at the plane per fill
    // A module's generation can be given up while it runs (the run stopped meanwhile); the
    // world is then put back as it was before the generation's inputs went into it.
    static uint8_t before[PLANE_SIZE];
    const bool mayGiveUp = owncode && arule.hasModule();
    const uint32_t nrandBefore = nrand;
    if (mayGiveUp)
        std::memcpy(before, amap.oldv(), PLANE_SIZE);
    bool givenUp = false;
    stepPlanes(amap.oldv(), amap.newv(), arule.ltab(), amap.torus(), rt, runEvaluator, &givenUp);
    if (givenUp) {
        std::memcpy(amap.oldv(), before, PLANE_SIZE);
        nrand = nrandBefore;
        return;
    }
    amap.swap();
    // The count wraps modulo 2^32 like the 32-bit counter it is.
    ascreen.setgeneration(int32_t(uint32_t(generation) + 1u));
    if (turnTrackChoice)
        turnTrackChoice();
}

long quietTurns(long n)
{
    if (n < 3 || owncode || oned || oned2 || oned4 || margn || laplace || plane1 != 0 || plrandmask != 0)
        return 0;
    if (turnTrackChoice || dashSetGen || ascreen.getpopfreq() > 0 || ascreen.tableh != -1 || amap.gethisto())
        return 0;
    // The counter passing 0 resets the population log frequency on the way: leave that to turn().
    if (uint64_t(uint32_t(generation)) + uint64_t(n) > 0xFFFFFFFFull)
        return 0;
    uint8_t* o = amap.oldv();
    uint8_t* nw = amap.newv();
    OG8Run(o, nw, arule.ltab(), amap.torus() != False, n);
    if (o != amap.oldv())
        amap.swap();
    ascreen.setgeneration(int32_t(uint32_t(generation) + uint32_t(n)));
    return n;
}
