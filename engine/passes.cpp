#include "engine/passes.h"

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

}  // namespace

void RANDBIT(uint8_t* visible, uint32_t& state, uint16_t set, uint16_t keep, int16_t density)
{
    uint32_t s = state;
    const uint8_t setb = uint8_t(set);
    const uint8_t keepb = uint8_t(keep);
    if (density == 0) {
        for (size_t i = 0; i < VISIBLE_LEN; ++i) {
            uint32_t o = lfsrStep(s);
            visible[i] = uint8_t((visible[i] & keepb) | (o == 0 ? setb : 0));
        }
    } else {
        const unsigned t = uint8_t(density);
        for (size_t i = 0; i < VISIBLE_LEN; ++i) {
            uint32_t o1 = lfsrStep(s);
            uint8_t b = uint8_t(visible[i] & keepb);
            if ((s & ((1u << 19) | (1u << 24))) == 0) {
                uint32_t o2 = lfsrStep(s);
                uint32_t o3 = lfsrStep(s);
                unsigned v = 4 * o1 + 2 * o2 + o3;
                if (v >= t)
                    b = uint8_t(b | setb);
            }
            visible[i] = b;
        }
    }
    state = s;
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

void TEXTURE(uint8_t* plane, uint16_t start, uint16_t hstep, uint16_t vstep, uint16_t hmask,
             uint16_t vmask)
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

void BLAST(const uint8_t* visible, uint8_t* dest)
{
    for (int r = 1; r <= WORLD_H; ++r)
        std::memcpy(dest + size_t(WORLD_W) * size_t(WORLD_H - r),
                    visible + size_t(PLANE_ROW) * size_t(r - 1) + 1, WORLD_W);
}
