// A plug-in that needs a function nothing provides: the system loader refuses it.
#include <cstdint>

#include "kineta_evaluator.h"

extern "C" void kinetaTestFunctionNobodyHas();

extern "C" KINETA_EVALUATOR_EXPORT void evalUpdate(uint32_t, uint8_t*, uint8_t*, uint8_t*, int16_t, int16_t, int32_t)
{
    kinetaTestFunctionNobodyHas();
}
