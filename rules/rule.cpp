/*
 * Starts a rule as the identity with no requests, and frees its table and evaluator at the end.
 */
#include "rules/rule.h"

#include <cstdlib>
#include <cstring>

#include "platform/messages.h"

rule::rule()
    : lubuf(static_cast<uint8_t*>(std::calloc(TABLE_SIZE, 1))), lutab(lubuf), ocodeb(nullptr), ocodep(nullptr),
      ocodes(nullptr), ocodesize(0), evaluator(nullptr), evalContext(0), evalUpdate(nullptr), evalConfig(nullptr),
      evalTerm(nullptr)
{
    if (!lubuf) {
        // Nothing can run without the table.
        showMessage("Insufficient memory for 64K rule look-up table.");
        std::exit(1);
    }
    // initreq also unloads the evaluator, so the evaluator fields must already be initialised
    // here.
    initreq();
    lastrandth = 68;
    identity();
}

rule::~rule()
{
    std::free(lubuf);
    lubuf = lutab = nullptr;
    unloadowncode();
}

void rule::initreq()
{
    // -1 stands for no request; rulemodes then falls back to its defaults.
    reqworld = reqrand = reqauxp = -1;
    texthb = texthn = textvb = textvn = -1;
    randb = randn = rseedb = rseedn = -1;
    rseedp = 255;
    patreq[0] = palreq[0] = ocodereq[0] = '\0';
    embpat = embpal = embocode = 0;
    unloadowncode();
}

void rule::identity()
{
    // Page p holds p throughout: entries 0x0500 to 0x05FF are all 5.
    for (size_t p = 0; p < 256; ++p)
        std::memset(lutab + p * 256, int(p), 256);
    std::strcpy(currule, "Identity");
}
