#include "engine/passes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/plane.h"

namespace {

// One register step: returns the output bit, shifts in the feedback at bit 30.
inline uint32_t lfsrStep(uint32_t& s)
{
    uint32_t o = s & 1u;
    uint32_t f = (s ^ (s >> 3)) & 1u;
    s = (s >> 1) | (f << 30);
    return o;
}

// With bit 31 clear, bit k of the register is the output k steps ahead, and outputs obey
// o(n + 31) = o(n) ^ o(n + 3). So up to 28 outputs at a time can be produced into a wider
// window instead of one step per bit; the register is the window's low 31 bits.
struct OutputBits {
    uint64_t w;
    int known;  // valid bits in w, never below 31

    explicit OutputBits(uint32_t s) : w(s & 0x7FFFFFFFu), known(31) {}
    // Extends the window as far as it goes (by 28 bits at most, up to 64).
    void refill()
    {
        const int n = std::min(28, 64 - known);
        const uint64_t next = ((w >> (known - 31)) ^ (w >> (known - 28))) & ((uint64_t(1) << n) - 1);
        w |= next << known;
        known += n;
    }
    void consume(int n)
    {
        w >>= n;
        known -= n;
    }
    uint32_t reg() const { return uint32_t(w & 0x7FFFFFFFu); }
};

// For eight output bits, the eight byte masks that are 0xFF where the output is 0.
constexpr std::array<uint64_t, 256> makeZeroMasks()
{
    std::array<uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        for (int j = 0; j < 8; ++j)
            if (!((v >> j) & 1))
                t[v] |= uint64_t(0xFF) << (8 * j);
    return t;
}
constexpr std::array<uint64_t, 256> zeroMasks = makeZeroMasks();

// Threshold mode takes one output per byte, or three when the register's bits 19 and 24
// (the outputs 20 and 25 ahead) are both 0. For the next ten such skip bits, entry k holds
// where each of four bytes starts (4 bits each) and their total length (bits 16 up).
constexpr std::array<uint32_t, 1024> makeRandbitGroups()
{
    std::array<uint32_t, 1024> t{};
    for (unsigned k = 0; k < 1024; ++k) {
        unsigned p = 0;
        uint32_t e = 0;
        for (unsigned j = 0; j < 4; ++j) {
            const unsigned skip = (k >> p) & 1u;
            e |= p << (4 * j);
            p += skip ? 1 : 3;
        }
        t[k] = e | p << 16;
    }
    return t;
}
constexpr std::array<uint32_t, 1024> randbitGroups = makeRandbitGroups();

// The first byte the step-by-step way; needed only while bit 31 of the caller's register
// is still set, because then the first step ORs it into bit 30.
inline uint8_t randbitSlow(uint8_t byte, uint32_t& s, uint8_t setb, uint8_t keepb, int16_t density)
{
    uint8_t b = uint8_t(byte & keepb);
    if (density == 0)
        return lfsrStep(s) == 0 ? uint8_t(b | setb) : b;
    const unsigned t = uint8_t(density);
    uint32_t o1 = lfsrStep(s);
    if ((s & ((1u << 19) | (1u << 24))) == 0) {
        uint32_t o2 = lfsrStep(s);
        uint32_t o3 = lfsrStep(s);
        if (4 * o1 + 2 * o2 + o3 >= t)
            b = uint8_t(b | setb);
    }
    return b;
}

}  // namespace

void RANDBIT(uint8_t* visible, uint32_t& state, uint16_t set, uint16_t keep, int16_t density)
{
    RANDBITN(visible, VISIBLE_LEN, state, set, keep, density);
}

void RANDBITN(uint8_t* visible, size_t len, uint32_t& state, uint16_t set, uint16_t keep, int16_t density)
{
    if (len == 0)
        return;
    const uint8_t setb = uint8_t(set);
    const uint8_t keepb = uint8_t(keep);
    size_t i = 0;
    uint32_t s = state;
    if (s >> 31)
        visible[i++] = randbitSlow(visible[0], s, setb, keepb, density);
    OutputBits bits(s);
    if (density == 0) {
        // One output per byte, eight bytes per word; a 0 output sets the bits.
        const uint64_t set8 = setb * 0x0101010101010101ull, keep8 = keepb * 0x0101010101010101ull;
        // The masks put output j into byte j of a little-endian word.
        for (; std::endian::native == std::endian::little && i + 8 <= len; i += 8) {
            if (bits.known < 39)
                bits.refill();
            uint64_t word;
            std::memcpy(&word, visible + i, 8);
            word = (word & keep8) | (set8 & zeroMasks[bits.w & 0xFF]);
            std::memcpy(visible + i, &word, 8);
            bits.consume(8);
        }
        for (; i < len; ++i) {
            if (bits.known < 32)
                bits.refill();
            visible[i] = uint8_t((visible[i] & keepb) | ((bits.w & 1) ? 0 : setb));
            bits.consume(1);
        }
    } else {
        // One output, then (when bits 19 and 24 of the register are both 0) two more; which
        // case applies is as good as random, so nothing below branches on it.
        // Bit k of `on` says whether the byte whose first output is k steps ahead comes
        // out 1: not skipped, and v = 4 o(k) + 2 o(k+1) + o(k+2) at least t, compared bit
        // for bit over the whole window at once.
        const unsigned t = uint8_t(density);
        const uint64_t t2 = 0 - uint64_t((t >> 2) & 1u), t1 = 0 - uint64_t((t >> 1) & 1u), t0 = 0 - uint64_t(t & 1u);
        auto onBits = [&](uint64_t w) -> uint64_t {
            if (t > 7)
                return 0;
            const uint64_t a = w, b = w >> 1, c = w >> 2;
            const uint64_t ge = (a & ~t2) | (~(a ^ t2) & ((b & ~t1) | (~(b ^ t1) & (c | ~t0))));
            return ge & ~((w >> 20) | (w >> 25));
        };
        auto put = [&](size_t at, uint64_t on) {
            visible[at] = uint8_t((visible[at] & keepb) | (setb & uint8_t(0u - unsigned(on & 1u))));
        };
        // Four bytes per table look-up: where each one starts follows from the skip bits
        // alone, so only the group's total length is carried from group to group.
        for (; i + 4 <= len; i += 4) {
            if (bits.known < 43)
                bits.refill();
            const uint64_t w = bits.w;
            const uint64_t on = onBits(w);
            const uint32_t g = randbitGroups[((w >> 20) | (w >> 25)) & 0x3FF];
            put(i, on >> (g & 15u));
            put(i + 1, on >> ((g >> 4) & 15u));
            put(i + 2, on >> ((g >> 8) & 15u));
            put(i + 3, on >> ((g >> 12) & 15u));
            bits.consume(int(g >> 16));
        }
        for (; i < len; ++i) {
            if (bits.known < 34)
                bits.refill();
            const uint64_t w = bits.w;
            put(i, onBits(w));
            bits.consume(((w >> 20) | (w >> 25)) & 1u ? 1 : 3);
        }
    }
    state = bits.reg();
}

void SETAUX(uint8_t* visible, uint16_t start, uint16_t along, uint16_t perrow)
{
    // Bytes are handled in pairs directly so the result does not depend on alignment.
    uint8_t lo = uint8_t(start & 1u), hi = uint8_t((start >> 8) & 1u);
    const uint8_t alo = uint8_t(along & 1u), ahi = uint8_t((along >> 8) & 1u);
    const uint8_t rlo = uint8_t(perrow & 1u), rhi = uint8_t((perrow >> 8) & 1u);
    uint8_t* p = visible;
    for (int r = 0; r < WORLD_H; ++r) {
        for (int w = 0; w < PLANE_ROW / 2; ++w, p += 2) {
            p[0] = uint8_t((p[0] & 0xFE) | lo);
            p[1] = uint8_t((p[1] & 0xFE) | hi);
            lo ^= alo;
            hi ^= ahi;
        }
        lo ^= rlo;
        hi ^= rhi;
    }
}

void TEXTURE(uint8_t* plane, uint16_t start, uint16_t hstep, uint16_t vstep, uint16_t hmask, uint16_t vmask)
{
    const uint8_t hm = uint8_t(hmask), vm = uint8_t(vmask);
    const uint8_t hs = uint8_t(hstep), vs = uint8_t(vstep);
    const uint8_t keep = uint8_t(~(hm | vm));
    uint8_t a = uint8_t(start);
    for (int y = 0; y < WORLD_H; ++y) {
        if ((hm & vm) == 0)
            a = uint8_t(a & ~hm);
        uint8_t* p = plane + cellOffset(0, y);
        for (int x = 0; x < WORLD_W; ++x) {
            p[x] = byteOf(uint8_t((stateOf(p[x]) & keep) | a));
            a = uint8_t((a & ~hm) | (uint8_t(a + hs) & hm));
        }
        a = uint8_t((a & ~vm) | (uint8_t(a + vs) & vm));
    }
}

void MAPHIST(const uint8_t* src, uint8_t* scratch)
{
    // Four sets of counters so that runs of equal cells do not serialise on one counter.
    uint32_t c[4][256] = {};
    for (int y = 0; y < WORLD_H; ++y) {
        const uint8_t* p = src + cellOffset(0, y);
        for (int x = 0; x < WORLD_W; x += 4) {
            ++c[0][p[x]];
            ++c[1][p[x + 1]];
            ++c[2][p[x + 2]];
            ++c[3][p[x + 3]];
        }
    }
    std::memset(scratch + VISIBLE_START, 0, MAPHIST_COUNTS + 512 - VISIBLE_START);
    for (int b = 0; b < 256; ++b) {
        uint32_t n = c[0][b] + c[1][b] + c[2][b] + c[3][b];
        uint8_t* q = scratch + MAPHIST_COUNTS + 2 * stateOf(uint8_t(b));
        q[0] = uint8_t(n);
        q[1] = uint8_t(n >> 8);
    }
}

void BLASTN(const uint8_t* visible, int w, int h, size_t stride, uint8_t* dest)
{
    for (int r = 1; r <= h; ++r)
        std::memcpy(dest + size_t(w) * size_t(h - r), visible + stride * size_t(r - 1) + 1, size_t(w));
}

void BLAST(const uint8_t* visible, uint8_t* dest)
{
    for (int r = 1; r <= WORLD_H; ++r)
        std::memcpy(dest + size_t(WORLD_W) * size_t(WORLD_H - r), visible + size_t(PLANE_ROW) * size_t(r - 1) + 1,
                    WORLD_W);
}
