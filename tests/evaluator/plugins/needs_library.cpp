// A plug-in that needs a shared library the system loader cannot find (it is built with no
// search path to it): the loader refuses it and says which library is missing.
#include <cstdint>

#include "kineta_evaluator.h"

extern "C" int evaltestMissingLibraryFunction();

extern "C" KINETA_EVALUATOR_EXPORT void evalUpdate(uint32_t, uint8_t*, uint8_t*, uint8_t*, int16_t, int16_t, int32_t)
{
    evaltestMissingLibraryFunction();
}
