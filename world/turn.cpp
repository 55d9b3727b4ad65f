#include "world/turn.h"

#include <cstring>

#include "display/screen.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/randtab.h"
#include "engine/sized.h"
#include "engine/step.h"
#include "engine/worldmode.h"
#include "platform/generationwatch.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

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
    const Geometry& g = amap.geometry();
    if (owncode && arule.hasModule() && !g.isDefault()) {
        // A module's code addresses the 322-byte rows of the 320 x 200 world itself.
        abortrun("Own-code modules run only in the 320 x 200 world: their code is written for its "
                 "322-byte rows. Choose that world size to run the module.");
        return;
    }
    const bool mayGiveUp = owncode && arule.hasModule();
    const uint32_t nrandBefore = nrand;
    if (mayGiveUp)
        std::memcpy(before, amap.oldv(), PLANE_SIZE);
    bool givenUp = false;
    if (g.isDefault())
        stepPlanes(amap.oldv(), amap.newv(), arule.ltab(), amap.torus(), rt, runEvaluator, &givenUp);
    else
        stepSized(g, amap.oldv(), amap.newv(), arule.ltab(), amap.torus(), rt, runEvaluator, &givenUp, amap.pool());
    if (givenUp) {
        std::memcpy(amap.oldv(), before, PLANE_SIZE);
        nrand = nrandBefore;
        return;
    }
    amap.swap();
    // 64 bits never wrap in practice; a count a file set at the very top stays there.
    ascreen.setgeneration(generation < INT64_MAX ? generation + 1 : generation);
    notifyGeneration(GenerationEvent::GenerationMade);
}

long quietTurns(long n)
{
    if (n < 3 || owncode || oned || oned2 || oned4 || margn || laplace || plane1 != 0 || plrandmask != 0)
        return 0;
    if (generationWatcher(GenerationEvent::GenerationMade) || generationWatcher(GenerationEvent::CounterChanged) ||
        ascreen.getpopfreq() > 0 || ascreen.tableh != -1 || amap.gethisto())
        return 0;
    // The top of the count is turn()'s to handle.
    if (generation > INT64_MAX - n)
        return 0;
    uint8_t* o = amap.oldv();
    uint8_t* nw = amap.newv();
    const Geometry& g = amap.geometry();
    if (g.isDefault()) {
        OG8Run(o, nw, arule.ltab(), amap.torus() != False, n);
    } else {
        og8RunSized(g, o, nw, arule.ltab(), amap.torus() != False, n, amap.pool());
    }
    if (o != amap.oldv())
        amap.swap();
    ascreen.setgeneration(generation + n);
    return n;
}
