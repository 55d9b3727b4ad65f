// A plug-in whose entry points are spelt neither as the interface writes them nor in upper
// case: EvalUpdate, evalinit and EvalTerm. It flips plane 0 of every visible cell.
#include <cstdint>

#include "kineta_evaluator.h"
#include "recording.h"

extern "C" KINETA_EVALUATOR_EXPORT uint32_t evalinit(void*, int16_t width, int16_t height, uint32_t tableSize)
{
    record("evalInit", 0, width, height, tableSize, 0, 0, 0);
    return 77;
}

extern "C" KINETA_EVALUATOR_EXPORT void EvalUpdate(uint32_t context, uint8_t* oldPlane, uint8_t* newPlane, uint8_t*,
                                                   int16_t, int16_t, int32_t generation)
{
    record("evalUpdate", context, generation, 0, 0, 0, 0, 0);
    for (int r = 1; r <= 200; ++r)
        for (int c = 1; c <= 320; ++c)
            newPlane[r * 322 + c] = uint8_t(oldPlane[r * 322 + c] ^ 0x80);
}

extern "C" KINETA_EVALUATOR_EXPORT void EvalTerm(uint32_t context) { record("evalTerm", context, 0, 0, 0, 0, 0, 0); }
