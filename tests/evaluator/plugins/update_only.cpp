// A plug-in with evalUpdate and nothing else: it flips plane 0 of every visible cell.
#include <cstdint>

#include "kineta_evaluator.h"
#include "recording.h"

extern "C" KINETA_EVALUATOR_EXPORT void evalUpdate(uint32_t context, uint8_t* oldPlane, uint8_t* newPlane,
                                                   uint8_t* table, int16_t torus, int16_t aux, int32_t generation)
{
    record("evalUpdate", context, reinterpret_cast<intptr_t>(oldPlane), reinterpret_cast<intptr_t>(newPlane),
           reinterpret_cast<intptr_t>(table), torus, aux, generation);
    for (int r = 1; r <= 200; ++r)
        for (int c = 1; c <= 320; ++c)
            newPlane[r * 322 + c] = uint8_t(oldPlane[r * 322 + c] ^ 0x80);
}
