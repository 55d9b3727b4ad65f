/*
 * Cuts steady-clock milliseconds to 32 bits; unsigned differences survive one wrap.
 */
#include "platform/tickcount.h"

#include <chrono>

uint32_t tickCount()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
