// Internal to the kernels: the selected instruction-set path, read once per generation.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#define KINETA_X86 1
#endif

KernelPath currentKernelPath();

// The table reads of one row: out[x] = ltab[idx[x]] for x = 0..319. Eight results are
// gathered into one word and stored at once, which measured faster than byte stores.
inline void lookupRow(const uint16_t* idx, uint8_t* out, const uint8_t* ltab)
{
    if constexpr (std::endian::native != std::endian::little) {
        for (int x = 0; x < 320; ++x)
            out[x] = ltab[idx[x]];
        return;
    }
    for (int x = 0; x < 320; x += 8) {
        const uint64_t o = uint64_t(ltab[idx[x]]) | uint64_t(ltab[idx[x + 1]]) << 8 | uint64_t(ltab[idx[x + 2]]) << 16 |
                           uint64_t(ltab[idx[x + 3]]) << 24 | uint64_t(ltab[idx[x + 4]]) << 32 |
                           uint64_t(ltab[idx[x + 5]]) << 40 | uint64_t(ltab[idx[x + 6]]) << 48 |
                           uint64_t(ltab[idx[x + 7]]) << 56;
        std::memcpy(out + x, &o, 8);
    }
}
