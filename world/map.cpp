#include "world/map.h"

#include <cstdlib>
#include <cstring>

#include "engine/passes.h"
#include "engine/plane.h"
#include "platform/messages.h"

namespace {

constexpr size_t BUFFER_SIZE = PLANE_USED;  // the bit-plane buffer mirrors a plane's rows

uint8_t* row(uint8_t* plane, int r) { return plane + size_t(PLANE_ROW) * size_t(r); }

int bitcount8(unsigned v)
{
    int n = 0;
    for (v &= 0xFF; v != 0; v &= v - 1)
        ++n;
    return n;
}

}  // namespace

map::map()
    : bvec1(nullptr), bvec2(nullptr), vec1(nullptr), vec2(nullptr), oldvec(nullptr), newvec(nullptr), toroidal(True),
      txbyteadd(0), txbytemask(0), txlineadd(0), txlinemask(0), irand(0), irandd(0), buffer(nullptr), maprt(),
      cursx(161), cursy(101), pcolour(1), cursup(False), mscr(nullptr), histograph(False), histobars(0), hbarscale(1),
      pophfd(-1)
{
    bvec1 = static_cast<uint8_t*>(std::calloc(PLANE_SIZE, 1));
    bvec2 = static_cast<uint8_t*>(std::calloc(PLANE_SIZE, 1));
    if (bvec1 == nullptr || bvec2 == nullptr) {
        std::free(bvec1);
        std::free(bvec2);
        // Nothing in the program can run without the planes.
        showMessage("Insufficient memory for 128K state tables.");
        std::exit(1);
    }
    vec1 = bvec1;
    vec2 = bvec2;
    oldvec = vec1;
    newvec = vec2;
}

map::~map()
{
    if (pophfd != -1)
        pophist(nullptr);
    std::free(bvec1);
    std::free(bvec2);
    std::free(buffer);
}

void map::swap()
{
    uint8_t* t = oldvec;
    oldvec = newvec;
    newvec = t;
}

void map::clearborder()
{
    for (uint8_t* p : {oldvec, newvec}) {
        std::memset(row(p, 0), 0, PLANE_ROW);
        std::memset(row(p, PLANE_ROWS - 1), 0, PLANE_ROW);
        for (int r = 1; r <= WORLD_H; ++r) {
            row(p, r)[0] = 0;
            row(p, r)[PLANE_ROW - 1] = 0;
        }
    }
}

void map::settorus(Boolean istorus)
{
    toroidal = istorus;
    // A wrapped world's border is rebuilt by every generation; an open one must read 0.
    if (!istorus)
        clearborder();
}

void map::stexture(Boolean initload)
{
    if (txlineadd != 0 || txbyteadd != 0)
        TEXTURE(oldvec, 0, uint16_t(txbyteadd), uint16_t(txlineadd), uint16_t(txbytemask), uint16_t(txlinemask));
    if (!initload)
        return;

    uint8_t* visible = oldvec + VISIBLE_START;
    const uint8_t planes = byteOf(uint8_t(irand));
    if (irand != 0) {
        maprt.randtset(uint16_t(VISIBLE_LEN), visible);
        maprt.randmask(planes);
        maprt.randgen();
    }
    if (irandd != 255) {
        // Thinning: one random byte per cell, drawn into the idle plane.
        maprt.randtset(uint16_t(VISIBLE_LEN), newvec);
        maprt.randmask(255);
        maprt.randgen();
        const uint8_t clear = uint8_t(~planes);
        for (size_t k = 0; k < VISIBLE_LEN; ++k)
            if (int(newvec[k]) > irandd)
                visible[k] &= clear;
    }
    maprt.randtset(0, nullptr);
}

void map::randomise(int16_t mask, int16_t keep, uint32_t* nrand, int16_t dens)
{
    uint8_t* visible = oldvec + VISIBLE_START;
    if (bitcount8(uint16_t(mask)) > 1) {
        maprt.randtset(uint16_t(VISIBLE_LEN), visible);
        maprt.randmask(uint16_t(mask));
        maprt.randgen();
        maprt.randtset(0, nullptr);
    } else {
        RANDBIT(visible, *nrand, uint16_t(mask), uint16_t(keep), dens);
    }
}

void map::scroll_up(int16_t n)
{
    if (n < 1 || n > WORLD_H)
        return;
    const size_t moved = size_t(PLANE_ROW) * size_t(n);
    if (toroidal)
        std::memcpy(newvec, row(oldvec, 1), moved);
    std::memmove(row(oldvec, 1), row(oldvec, n + 1), size_t(PLANE_ROW) * size_t(WORLD_H - n));
    uint8_t* fill = row(oldvec, WORLD_H + 1 - n);
    if (toroidal)
        std::memcpy(fill, newvec, moved);
    else
        std::memset(fill, 0, moved);
}

void map::scroll_down(int16_t n)
{
    if (n < 1 || n > WORLD_H)
        return;
    const size_t moved = size_t(PLANE_ROW) * size_t(n);
    if (toroidal)
        std::memcpy(newvec, row(oldvec, WORLD_H + 1 - n), moved);
    std::memmove(row(oldvec, n + 1), row(oldvec, 1), size_t(PLANE_ROW) * size_t(WORLD_H - n));
    if (toroidal)
        std::memcpy(row(oldvec, 1), newvec, moved);
    else
        std::memset(row(oldvec, 1), 0, moved);
}

void map::scroll_left(int16_t n)
{
    if (n < 1 || n > WORLD_W)
        return;
    for (int r = 1; r <= WORLD_H; ++r) {
        uint8_t* cells = row(oldvec, r) + 1;
        if (toroidal)
            std::memcpy(newvec, cells, size_t(n));
        std::memmove(cells, cells + n, size_t(WORLD_W - n));
        if (toroidal)
            std::memcpy(cells + WORLD_W - n, newvec, size_t(n));
        else
            std::memset(cells + WORLD_W - n, 0, size_t(n));
    }
}

void map::scroll_right(int16_t n)
{
    if (n < 1 || n > WORLD_W)
        return;
    for (int r = 1; r <= WORLD_H; ++r) {
        uint8_t* cells = row(oldvec, r) + 1;
        if (toroidal)
            std::memcpy(newvec, cells + WORLD_W - n, size_t(n));
        std::memmove(cells + n, cells, size_t(WORLD_W - n));
        if (toroidal)
            std::memcpy(cells, newvec, size_t(n));
        else
            std::memset(cells, 0, size_t(n));
    }
}

Boolean map::buffer_allocate()
{
    if (buffer == nullptr)
        buffer = static_cast<uint8_t*>(std::calloc(BUFFER_SIZE, 1));
    return buffer != nullptr ? True : False;
}

Boolean map::buffer_save(int16_t bmask, int16_t pmask)
{
    if (!buffer_allocate())
        return False;
    const uint8_t bm = uint8_t(bmask), pm = uint8_t(pmask);
    const uint8_t* c = oldvec + VISIBLE_START;
    for (size_t k = 0; k < VISIBLE_LEN; ++k) {
        const uint8_t from = pm != 0 ? ((c[k] & pm) != 0 ? bm : 0) : uint8_t(stateOf(c[k]) & bm);
        buffer[k] = uint8_t((buffer[k] & ~bm) | from);
    }
    return True;
}

Boolean map::buffer_load(int16_t bmask, int16_t pmask)
{
    if (!buffer_allocate())
        return False;
    const uint8_t bm = uint8_t(bmask), pm = uint8_t(pmask);
    uint8_t* c = oldvec + VISIBLE_START;
    for (size_t k = 0; k < VISIBLE_LEN; ++k) {
        const uint8_t from = bm != 0 ? ((buffer[k] & bm) != 0 ? pm : 0) : uint8_t(byteOf(buffer[k]) & pm);
        c[k] = uint8_t((c[k] & ~pm) | from);
    }
    return True;
}

Boolean map::buffer_exchange(int16_t bmask, int16_t pmask)
{
    if (!buffer_allocate())
        return False;
    const uint8_t pm = uint8_t(pmask);
    const bool anyplane = uint8_t(bmask) == 0;
    const uint8_t bm = anyplane ? stateOf(pm) : uint8_t(bmask);
    uint8_t* c = oldvec + VISIBLE_START;
    for (size_t k = 0; k < VISIBLE_LEN; ++k) {
        const uint8_t b0 = buffer[k], c0 = c[k];
        if (anyplane) {
            buffer[k] = uint8_t((b0 & ~bm) | (stateOf(c0) & bm));
            c[k] = uint8_t((c0 & ~pm) | (byteOf(b0) & pm));
        } else {
            buffer[k] = uint8_t((b0 & ~bm) | ((c0 & pm) != 0 ? bm : 0));
            c[k] = uint8_t((c0 & ~pm) | ((b0 & bm) != 0 ? pm : 0));
        }
    }
    return True;
}
