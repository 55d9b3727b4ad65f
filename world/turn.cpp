#include "world/turn.h"

#include "display/screen.h"
#include "engine/randtab.h"
#include "engine/step.h"
#include "engine/worldmode.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

void (*turnTrackChoice)() = nullptr;

namespace {

void runEvaluator(void*, uint8_t* oldp, uint8_t* newp, Boolean torus, int16_t aux)
{
    arule.runowncode(oldp, newp, torus, aux);
}

}  // namespace

void turn()
{
    static randtab rt;  // made empty on the first step, pointed at the plane per fill
    stepPlanes(amap.oldv(), amap.newv(), arule.ltab(), amap.torus(), rt, runEvaluator, nullptr);
    amap.swap();
    // The count wraps modulo 2^32 like the 32-bit counter it is.
    ascreen.setgeneration(int32_t(uint32_t(generation) + 1u));
    if (turnTrackChoice)
        turnTrackChoice();
}
