// Internal to the bit-parallel routes of the eight-neighbour world at any size: a rule
// given as totals of nine (engine/totalcircuit.h) evaluated on the bit planes of the
// total, for any lane type (a 64-bit word or a vector of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/tableshape.h"
#include "engine/totalcircuit.h"

// Loads and stores through memcpy: V may be wider than the alignment of a row's word.
// (Written without V by value, which would change the calling convention on the AVX2 path.)
#define LD(v, p) std::memcpy(&(v), (p), sizeof(v))
#define ST(p, v) std::memcpy((p), &(v), sizeof(v))

namespace og8eval {

// Word lanes of all ones where bit k of total t is clear, for t = 0..9.
constexpr auto totalPattern = [] {
    struct T {
        alignas(32) uint64_t v[10][4][4];
    } p{};
    for (int t = 0; t < 10; ++t)
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < 4; ++l)
                p.v[t][k][l] = (t >> k & 1) ? 0 : ~0ull;
    return p;
}();

// acc |= the lanes where the total (bit planes t0..t3) is t: every plane XORed with the
// complement of t's bit, the patterns read from memory so that nothing indexed by t has
// to be stored per word.
template <class V>
[[gnu::always_inline]] inline void orTotal(V& acc, const V& t0, const V& t1, const V& t2, const V& t3, uint8_t t)
{
    V k0, k1, k2, k3;
    LD(k0, &totalPattern.v[t][0]);
    LD(k1, &totalPattern.v[t][1]);
    LD(k2, &totalPattern.v[t][2]);
    LD(k3, &totalPattern.v[t][3]);
    acc |= ((t0 ^ k0) & (t1 ^ k1)) & ((t2 ^ k2) & (t3 ^ k3));
}

// The result from the total's bit planes and the cell's own plane 0: any program, through
// its lists of totals.
struct ListedTotals {
    template <class V>
    [[gnu::always_inline]] static void eval(V& f, const Og8Program& pr, const V& t0, const V& t1, const V& t2,
                                            const V& t3, const V& self)
    {
        V any{}, dead{}, live{};
        for (int i = 0; i < pr.nAny; ++i)
            orTotal(any, t0, t1, t2, t3, pr.any[i]);
        for (int i = 0; i < pr.nDead; ++i)
            orTotal(dead, t0, t1, t2, t3, pr.dead[i]);
        for (int i = 0; i < pr.nLive; ++i)
            orTotal(live, t0, t1, t2, t3, pr.live[i]);
        f = any | (dead & ~self) | (live & self);
    }
};

// The same for one compiled on-set: its minimised cubes, every index a constant.
template <uint32_t On>
struct CompiledTotals {
    static constexpr TotalCubes cubes = minimiseTotals(On);

    template <unsigned Pos, unsigned Neg, class V>
    [[gnu::always_inline]] static void orCube(V& f, const V (&in)[5])
    {
        V q = ~V{}, n{};
#pragma GCC unroll 5
        for (unsigned k = 0; k < 5; ++k) {
            if (Pos >> k & 1)
                q &= in[k];
            if (Neg >> k & 1)
                n |= in[k];
        }
        if constexpr (Neg == 0)
            f |= q;
        else
            f |= q & ~n;
    }

    template <class V>
    [[gnu::always_inline]] static void eval(V& f, const Og8Program&, const V& t0, const V& t1, const V& t2, const V& t3,
                                            const V& self)
    {
        const V in[5] = {t0, t1, t2, t3, self};
        f = V{};
        [&]<size_t... I>(std::index_sequence<I...>) { (orCube<cubes.pos[I], cubes.neg[I]>(f, in), ...); }
        (std::make_index_sequence<cubes.n>{});
    }
};

}  // namespace og8eval
