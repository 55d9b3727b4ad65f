/*
 * Settles the thread count: the explicit choice, then the environment, then the usable cores.
 */
#include "platform/threads.h"

#include <cstdlib>

#include "engine/bandpool.h"
#include "platform/cores.h"

std::optional<int> parseThreadCount(const std::string& text)
{
    // Three characters at most keep n below 1000, so it cannot overflow; "007" gives 7.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > BandPool::MAX_THREADS)
        return std::nullopt;
    return n;
}

int engineThreads(int explicitCount)
{
    // Too large a choice is capped, not refused.
    if (explicitCount > 0)
        return explicitCount < BandPool::MAX_THREADS ? explicitCount : BandPool::MAX_THREADS;
    if (const char* env = std::getenv("KINETA_THREADS"))
        if (auto n = parseThreadCount(env))
            return *n;
    return usableCores();
}
