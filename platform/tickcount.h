// The system's millisecond tick: a monotonic clock in milliseconds, its low 32 bits (it wraps
// after about 49 days). The start-up world is seeded from it.
#pragma once

#include <cstdint>

uint32_t tickCount();
