// The neighbour-byte advance tables, built at compile time from their bit rules.
#include <array>

#include "engine/kernels.h"

namespace {

constexpr unsigned bit(unsigned v, int k) { return (v >> k) & 1u; }

constexpr std::array<uint8_t, 2048> makeShift8()
{
    std::array<uint8_t, 2048> t{};
    for (unsigned h = 0; h < 8; ++h)
        for (unsigned l = 0; l < 256; ++l)
            t[h * 256 + l] = uint8_t((l & 0xD8)        // NW <- N, N <- NE, SW <- S, S <- SE
                                     | bit(h, 0) << 5  // new north-east
                                     | bit(h, 1) << 2  // new south-east
                                     | bit(l, 0) << 1  // new west = the previous cell
                                     | bit(h, 2));     // new east
    return t;
}

constexpr std::array<uint8_t, 512> makeShift1()
{
    std::array<uint8_t, 512> t{};
    for (unsigned h = 0; h < 2; ++h)
        for (unsigned l = 0; l < 256; ++l)
            t[h * 256 + l] = uint8_t((l & 0xEE) | bit(l, 0) << 4 | h);
    return t;
}

constexpr std::array<uint8_t, 1024> makeShift2()
{
    std::array<uint8_t, 1024> t{};
    for (unsigned h = 0; h < 4; ++h)
        for (unsigned l = 0; l < 256; ++l)
            t[h * 256 + l] = uint8_t((l & 0xC0) + (l & 3) * 16 + ((l / 4) & 3) * 4 + h);
    return t;
}

}  // namespace

// Constant-initialised from the rules above; no start-up code runs.
alignas(64) const std::array<uint8_t, 2048> shift8tab = makeShift8();
alignas(64) const std::array<uint8_t, 512> shift1tab = makeShift1();
alignas(64) const std::array<uint8_t, 1024> shift2tab = makeShift2();
