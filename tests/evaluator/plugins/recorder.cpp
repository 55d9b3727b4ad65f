// A plug-in with all four entry points that reports each call; each evalInit hands out a
// context of its own. evalUpdate copies the world unchanged.
#include <cstdint>
#include <cstring>

#include "kineta_evaluator.h"
#include "recording.h"

namespace {
uint32_t nextContext = 0x5EED0001;
}

extern "C" {

KINETA_EVALUATOR_EXPORT uint32_t evalInit(kinetaWindow parent, int16_t width, int16_t height, uint32_t tablesize)
{
    const uint32_t context = nextContext++;
    record("evalInit", context, reinterpret_cast<intptr_t>(parent), width, height, tablesize);
    return context;
}

KINETA_EVALUATOR_EXPORT void evalConfig(uint32_t context, kinetaWindow parent)
{
    record("evalConfig", context, reinterpret_cast<intptr_t>(parent));
}

KINETA_EVALUATOR_EXPORT void evalUpdate(uint32_t context, uint8_t* oldPlane, uint8_t* newPlane, uint8_t* table,
                                        int16_t torus, int16_t aux, int32_t generation)
{
    record("evalUpdate", context, reinterpret_cast<intptr_t>(oldPlane), reinterpret_cast<intptr_t>(newPlane),
           reinterpret_cast<intptr_t>(table), torus, aux, generation);
    std::memcpy(newPlane, oldPlane, 322 * 202);
}

KINETA_EVALUATOR_EXPORT void evalTerm(uint32_t context) { record("evalTerm", context); }

}  // extern "C"
