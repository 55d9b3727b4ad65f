// User evaluator binding: at most one own-code module or library at a time, released
// whenever another is bound, a rule is loaded, or the rule object goes away.
#include <cstdlib>

#include "engine/ownc.h"
#include "engine/worldmode.h"
#include "platform/messages.h"
#include "platform/owncodecpu.h"
#include "rules/rule.h"

Boolean rule::loadcode(const char* rndf, int32_t epos)
{
    (void)rndf;
    (void)epos;
    unloadowncode();
    showMessage("User evaluators are not available in this build yet.");
    return False;
}

void rule::unloadowncode()
{
    if (ocodeb) {
        if (ocodes && ownCodeCpu())
            ownCodeCpu()->release(ocodes);
        std::free(ocodeb);
        ocodeb = ocodep = nullptr;
        ocodes = nullptr;
        ocodesize = 0;
    }
    if (evaluator) {
        if (evalTerm)
            evalTerm(evalContext);
        // Closing the handle belongs to the dynamic-library seam; nothing binds a library yet.
        evaluator = nullptr;
        evalContext = 0;
        evalUpdate = nullptr;
        evalConfig = nullptr;
        evalTerm = nullptr;
    }
}

Boolean rule::hasown() const { return (ocodeb || evaluator) ? True : False; }

Boolean rule::hasOwnCodeConfigurator() const { return (evaluator && evalConfig) ? True : False; }

void rule::configureOwnCode(evalWindow hwnd)
{
    if (evaluator && evalConfig)
        evalConfig(evalContext, hwnd);
}

void rule::runowncode(uint8_t* omap, uint8_t* newmap, Boolean torus, int16_t auxinfo)
{
    if (evaluator)
        evalUpdate(evalContext, omap, newmap, lutab, int16_t(torus), auxinfo, generation);
    else if (ocodeb)
        OWNC(omap, newmap, lutab, ocodes, ocodep, torus, auxinfo);
}
