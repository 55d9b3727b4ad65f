// How many threads the engine's band pool gets: an explicit choice (a --threads option, a
// setting), else the KINETA_THREADS environment variable, else the cores this process may
// use (usableCores). The engine never asks the system itself; front ends pass this count
// to the pool they make.
#pragma once

#include <optional>
#include <string>

// explicitCount > 0 wins; otherwise KINETA_THREADS when it is a whole number from 1 to
// BandPool::MAX_THREADS; otherwise usableCores(). At least 1.
int engineThreads(int explicitCount = 0);

// A thread count as a user writes it (the environment variable, an option's value):
// a whole number from 1 to 256, nothing else (no sign, no spaces, no suffix).
std::optional<int> parseThreadCount(const std::string& text);
