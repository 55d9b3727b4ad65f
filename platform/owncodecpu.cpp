/*
 * Holds the installed CPU pointer, which it does not own, and converts the module time budget from
 * text to milliseconds and back.
 */
#include "platform/owncodecpu.h"

#include <cstdio>
#include <cstdlib>

#include "platform/messages.h"

namespace {
OwnCodeCpu* current = nullptr;
}

OwnCodeCpu* setOwnCodeCpu(OwnCodeCpu* cpu)
{
    OwnCodeCpu* old = current;
    current = cpu;
    return old;
}

OwnCodeCpu* ownCodeCpu() { return current; }

bool parseModuleBudget(const char* text, uint32_t& ms)
{
    if (!text || !*text)
        return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + uint64_t(*p - '0');
        // Testing after each digit keeps v small, so no length of input can overflow it; ms is
        // written only on success.
        if (v > MAX_MODULE_BUDGET_MS)
            return false;
    }
    if (v == 0)
        return false;
    ms = uint32_t(v);
    return true;
}

uint32_t moduleBudgetFromEnvironment()
{
    const char* text = std::getenv("KINETA_MODULE_BUDGET");
    // An unset variable gives the default silently; one set but empty is reported below.
    if (!text)
        return DEFAULT_MODULE_BUDGET_MS;
    uint32_t ms = 0;
    if (parseModuleBudget(text, ms))
        return ms;
    char line[160];
    // At most 40 characters of the variable are quoted, so the whole line fits the buffer.
    std::snprintf(line, sizeof line,
                  "KINETA_MODULE_BUDGET=%.40s is not a number of milliseconds from 1 to %u; using %u.", text,
                  unsigned(MAX_MODULE_BUDGET_MS), unsigned(DEFAULT_MODULE_BUDGET_MS));
    diagnostic(line);
    return DEFAULT_MODULE_BUDGET_MS;
}

void formatModuleBudget(uint32_t ms, char* out, size_t size)
{
    // 2000 gives "2 s", 1500 "1.5 s" and 1250 "1250 ms", so no digits are lost.
    if (ms >= 1000 && ms % 1000 == 0)
        std::snprintf(out, size, "%u s", unsigned(ms / 1000));
    else if (ms >= 1000 && ms % 100 == 0)
        std::snprintf(out, size, "%u.%u s", unsigned(ms / 1000), unsigned(ms % 1000 / 100));
    else
        std::snprintf(out, size, "%u ms", unsigned(ms));
}
