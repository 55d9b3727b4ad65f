// Plane 0 of a row packed into 64-bit words (bit j = column j, the byte's top bit, which
// SSE2's movemask gathers sixteen at a time), the eight neighbours as shifted words, their
// count as four bit planes from a tree of full adders, and the rule as the counts it
// gives life to.
#include "engine/sizedbits.h"

#include <array>
#include <cstring>

#include "engine/geometry.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

namespace {

static_assert(PackedRows::MAX_WORDS == (Geometry::MAX_SIDE + 2 + 63) / 64);

// For eight result bits, the eight bytes 0x80 or 0x00 in a little-endian word.
constexpr std::array<uint64_t, 256> makeSpread()
{
    std::array<uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        for (int j = 0; j < 8; ++j)
            if ((v >> j) & 1)
                t[v] |= uint64_t(0x80) << (8 * j);
    return t;
}
constexpr std::array<uint64_t, 256> spread = makeSpread();

// Columns 0..w+1 of a row into words[1..n] (words[0] and words[n + 1] stay 0, so the shifts
// below need no edge cases); wrapped, column w stands in for column 0.
void pack(const uint8_t* row, int w, bool wrapped, uint64_t* words, int n)
{
    std::memset(words, 0, sizeof(uint64_t) * size_t(n + 2));
    uint64_t* bits = words + 1;
    const int cols = w + 2;
    int j = 0;
#ifdef __SSE2__
    for (; j + 16 <= cols; j += 16) {
        const unsigned m = unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j))));
        bits[j >> 6] |= uint64_t(m) << (j & 63);  // j is a multiple of 16: never straddles
    }
#endif
    for (; j < cols; ++j)
        bits[j >> 6] |= uint64_t(row[j] >> 7) << (j & 63);
    if (wrapped)
        bits[0] = (bits[0] & ~uint64_t(1)) | uint64_t(row[w] >> 7);
}

inline void fullAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t& sum, uint64_t& carry)
{
    const uint64_t t = a ^ b;
    sum = t ^ c;
    carry = (a & b) | (t & c);
}

}  // namespace

bool totalisticTable(const uint8_t* ltab, TotalisticTable& out)
{
    int born[9], stays[9];
    for (int k = 0; k < 9; ++k)
        born[k] = stays[k] = -1;
    for (unsigned own = 0; own < 2; ++own)
        for (unsigned nb = 0; nb < 256; ++nb) {
            const uint8_t v = ltab[(own ? 0x8000u : 0u) | nb];
            if (v != 0 && v != 0x80)
                return false;
            int& seen = (own ? stays : born)[__builtin_popcount(nb)];
            const int live = v ? 1 : 0;
            if (seen >= 0 && seen != live)
                return false;
            seen = live;
        }
    out = {};
    for (int k = 0; k < 9; ++k) {
        out.birth = uint16_t(out.birth | (born[k] << k));
        out.survive = uint16_t(out.survive | (stays[k] << k));
    }
    return true;
}

bool twoStateRow(const uint8_t* row, int w)
{
    uint8_t any = 0;
    for (int x = 1; x <= w; ++x)
        any = uint8_t(any | (row[x] & 0x7F));
    return any == 0;
}

// Plane row r packed, from the cache when the sweep packed it for the row before.
const uint64_t* packedRow(PackedRows& p, const uint8_t* plane, size_t stride, int r, int w, bool wrapped, int n)
{
    const int slot = r % 3;
    if (p.rowOf[slot] != r) {
        pack(plane + stride * size_t(r), w, wrapped, p.words[slot], n);
        p.rowOf[slot] = r;
    }
    return p.words[slot];
}

void totalisticRow(PackedRows& packed, const uint8_t* plane, size_t stride, int r, uint8_t* out, int w, bool wrapped,
                   const TotalisticTable& t)
{
    const int n = (w + 2 + 63) / 64;
    const uint64_t* pa = packedRow(packed, plane, stride, r - 1, w, wrapped, n);
    const uint64_t* pb = packedRow(packed, plane, stride, r, w, wrapped, n);
    const uint64_t* pc = packedRow(packed, plane, stride, r + 1, w, wrapped, n);
    // The counts that give life, as all-ones / all-zeros words.
    uint64_t bornIf[9], staysIf[9];
    for (int k = 0; k < 9; ++k) {
        bornIf[k] = 0 - uint64_t((t.birth >> k) & 1u);
        staysIf[k] = 0 - uint64_t((t.survive >> k) & 1u);
    }
    for (int i = 1; i <= n; ++i) {
        // Neighbour west of bit j is bit j - 1: shift up, the carry from the word below.
        auto west = [&](const uint64_t* p) { return (p[i] << 1) | (p[i - 1] >> 63); };
        auto east = [&](const uint64_t* p) { return (p[i] >> 1) | (p[i + 1] << 63); };
        uint64_t s0, c0, s1, c1, s2, c2, s3, c3;
        fullAdd(west(pa), pa[i], east(pa), s0, c0);
        fullAdd(west(pc), pc[i], east(pc), s1, c1);
        const uint64_t bw = west(pb), be = east(pb);
        fullAdd(s0, s1, bw ^ be, s2, c2);                        // s2: weight 1, c2: weight 2
        fullAdd(c0, c1, bw & be, s3, c3);                        // s3: weight 2, c3: weight 4
        const uint64_t bit0 = s2, bit1 = s3 ^ c2, c4 = s3 & c2;  // c4: weight 4
        const uint64_t bit2 = c3 ^ c4, bit3 = c3 & c4;
        // count == k as (low two bits) & (high two bits).
        const uint64_t lo[4] = {~bit0 & ~bit1, bit0 & ~bit1, ~bit0 & bit1, bit0 & bit1};
        const uint64_t hi[3] = {~bit2 & ~bit3, bit2 & ~bit3, ~bit2 & bit3};
        uint64_t born = 0, stays = 0;
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k) {
            const uint64_t eq = lo[k & 3] & hi[k >> 2];
            born |= eq & bornIf[k];
            stays |= eq & staysIf[k];
        }
        const uint64_t own = pb[i];
        const uint64_t next = (own & stays) | (~own & born);
        // Columns 64 (i - 1) .. + 63; only 1..w are written.
        const int base = 64 * (i - 1);
        uint8_t edge[64];
        const bool inside = base >= 1 && base + 63 <= w;
        uint8_t* dst = inside ? out + base : edge;
        for (int q = 0; q < 8; ++q) {
            const uint64_t v = spread[(next >> (8 * q)) & 0xFF];
            std::memcpy(dst + 8 * q, &v, 8);
        }
        if (!inside) {  // the first and last words: columns 1..w of them only
            const int from = base < 1 ? 1 : base, to = base + 63 < w ? base + 63 : w;
            if (to >= from)
                std::memcpy(out + from, edge + (from - base), size_t(to - from) + 1);
        }
    }
}
