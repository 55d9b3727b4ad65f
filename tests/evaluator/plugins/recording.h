// Test plug-ins report every call to the program that loaded them, when it offers this
// function (the evaluator tests do); elsewhere the reports go nowhere.
#pragma once

#include <cstdint>

extern "C" __attribute__((weak, visibility("default"))) void evaluatorTestRecord(const char* entry, uint32_t context,
                                                                                 int64_t a, int64_t b, int64_t c,
                                                                                 int64_t d, int64_t e, int64_t f);

inline void record(const char* entry, uint32_t context, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0,
                   int64_t e = 0, int64_t f = 0)
{
    if (evaluatorTestRecord)
        evaluatorTestRecord(entry, context, a, b, c, d, e, f);
}
