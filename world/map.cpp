/*
 * Holds the world's two cell planes and the operations that work on a whole plane. A swap
 * exchanges only the pointers oldvec and newvec, while vec1 and vec2 keep naming the same blocks.
 * Scrolls of a wrapped world and thinned random fills use the idle plane as scratch, so they must
 * not run while its contents are still needed. The default 320 x 200 world goes through fixed-size
 * passes, other sizes through variants that are given the geometry or length. Resizing replaces
 * both planes and drops the bit-plane buffer.
 */
#include "world/map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/screen.h"
#include "engine/bandpool.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "engine/sized.h"
#include "platform/messages.h"
#include "platform/threads.h"

namespace {

// In the default world the histogram's colour groups live in plane 1 past the rows.
constexpr size_t GROUP_TABLE = 65234;

int bitcount8(unsigned v)
{
    int n = 0;
    // Each round clears the lowest set bit: 0x0C becomes 0x08, then 0, which gives 2.
    for (v &= 0xFF; v != 0; v &= v - 1)
        ++n;
    return n;
}

}  // namespace

map::map()
    : bvec1(nullptr), bvec2(nullptr), vec1(nullptr), vec2(nullptr), oldvec(nullptr), newvec(nullptr), toroidal(True),
      txbyteadd(0), txbytemask(0), txlineadd(0), txlinemask(0), irand(0), irandd(0), buffer(nullptr), maprt(),
      cursx(161), cursy(101), pcolour(1), cursup(False), mscr(nullptr), histograph(False), histobars(0), hbarscale(1),
      pophfd(-1), fitnext(False), histleader()
{
    bvec1 = static_cast<uint8_t*>(std::calloc(PLANE_SIZE, 1));
    bvec2 = static_cast<uint8_t*>(std::calloc(PLANE_SIZE, 1));
    // One of the two may have succeeded; free accepts the null pointer of the other.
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
    // With a log open, pophist closes it and needs no file name.
    if (pophfd != -1)
        pophist(nullptr);
    std::free(bvec1);
    std::free(bvec2);
    std::free(buffer);
}

uint8_t* map::row(uint8_t* plane, int r) const { return plane + geo.rowOffset(r); }

// The table is tied to vec1, not to oldvec or newvec, so a swap does not move it. The default rows
// end at byte 65044, below the table; in another world the rows may cover that offset, hence the
// separate array.
uint8_t* map::groupTable() { return geo.isDefault() ? vec1 + GROUP_TABLE : histleader; }

BandPool* map::pool()
{
    if (!bands)
        bands = std::make_unique<BandPool>(engineThreads(threadCount));
    return bands.get();
}

void map::setthreads(int n)
{
    if (n == threadCount && bands)
        return;
    threadCount = n;
    // The next call of pool() builds a pool with the new count. A pointer obtained from pool()
    // earlier is dangling after this.
    bands.reset();
}

Boolean map::resize(const Geometry& g)
{
    // Never less than the default block: a plug-in written for the 320 x 200 world that
    // ignores the size it is given then reads and writes inside the planes.
    const size_t bytes = std::max(g.planeBytes(), PLANE_SIZE);
    uint8_t* a = static_cast<uint8_t*>(std::calloc(bytes, 1));
    uint8_t* b = a ? static_cast<uint8_t*>(std::calloc(bytes, 1)) : nullptr;
    // The screen is asked last, once both planes exist, so that nothing can fail after it has
    // taken the new size. Until then the old world is untouched.
    if (!b || (mscr && !mscr->fitworld(g))) {
        std::free(a);
        std::free(b);
        showMessage("There is not enough memory for a world of that size.");
        return False;
    }
    // The colour groups move with the histogram's scratch space.
    uint8_t groups[256];
    // The copy goes through a local array because the table may lie inside the old vec1, which is
    // freed next. The second groupTable() call must follow the change of geo and vec1, as it
    // chooses the place from them.
    std::memcpy(groups, groupTable(), sizeof groups);
    std::free(bvec1);
    std::free(bvec2);
    std::free(buffer);
    // The buffer was sized for the old geometry; buffer_allocate makes a zeroed one of the new
    // size when it is next needed.
    buffer = nullptr;
    bvec1 = vec1 = oldvec = a;
    bvec2 = vec2 = newvec = b;
    geo = g;
    std::memcpy(groupTable(), groups, sizeof groups);
    return True;
}

void map::swap()
{
    uint8_t* t = oldvec;
    oldvec = newvec;
    newvec = t;
}

void map::clearborder()
{
    const size_t stride = geo.stride();
    // Both planes are cleared, since the idle one becomes current at the next swap.
    for (uint8_t* p : {oldvec, newvec}) {
        std::memset(p + geo.rowOffset(0), 0, stride);
        std::memset(p + geo.rowOffset(geo.rows() - 1), 0, stride);
        for (int r = 1; r <= geo.height(); ++r) {
            p[geo.rowOffset(r)] = 0;
            p[geo.rowOffset(r) + stride - 1] = 0;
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
    if (txlineadd != 0 || txbyteadd != 0) {
        if (geo.isDefault())
            TEXTURE(oldvec, 0, uint16_t(txbyteadd), uint16_t(txlineadd), uint16_t(txbytemask), uint16_t(txlinemask));
        else
            textureSized(geo, oldvec, 0, uint16_t(txbyteadd), uint16_t(txlineadd), uint16_t(txbytemask),
                         uint16_t(txlinemask));
    }
    if (!initload)
        return;

    uint8_t* visible = oldvec + geo.visibleStart();
    const size_t len = geo.visibleLen();
    const uint8_t planes = byteOf(uint8_t(irand));
    // The default world draws through the map's table, as it always has; the generator
    // and the bytes it gives are the same for a block of any length.
    if (irand != 0) {
        // The length is passed as 16 bits, which holds the default block's 64400 bytes but not
        // that of a large world.
        if (geo.isDefault()) {
            maprt.randtset(uint16_t(len), visible);
            maprt.randmask(planes);
            maprt.randgen();
        } else {
            randfill(visible, len, planes);
        }
    }
    if (irandd != 255) {
        // Thinning: one random byte per cell, drawn into the idle plane.
        if (geo.isDefault()) {
            maprt.randtset(uint16_t(len), newvec);
            maprt.randmask(255);
            maprt.randgen();
        } else {
            randfill(newvec, len, 255);
        }
        // Thinning clears only the planes of the random fill, so texture in other planes survives.
        // A cell keeps its bits when its random byte is at most irandd: with 63, that is 64 of the
        // 256 possible values, about a quarter of the cells.
        const uint8_t clear = uint8_t(~planes);
        for (size_t k = 0; k < len; ++k)
            if (int(newvec[k]) > irandd)
                visible[k] &= clear;
    }
    // The table is given a null target so that it is not left with the address of a plane that
    // resize may free.
    maprt.randtset(0, nullptr);
}

void map::randomise(int16_t mask, int16_t keep, uint32_t* nrand, int16_t dens)
{
    uint8_t* visible = oldvec + geo.visibleStart();
    const size_t len = geo.visibleLen();
    // Two or more bits, such as 0x05, take the even fill and ignore the other arguments. One bit
    // or none, such as 0x04, leads to the branches that dereference nrand, which must then not be
    // null.
    if (bitcount8(uint16_t(mask)) > 1) {
        if (geo.isDefault()) {
            maprt.randtset(uint16_t(len), visible);
            maprt.randmask(uint16_t(mask));
            maprt.randgen();
            maprt.randtset(0, nullptr);
        } else {
            randfill(visible, len, uint8_t(mask));
        }
    } else if (geo.isDefault()) {
        RANDBIT(visible, *nrand, uint16_t(mask), uint16_t(keep), dens);
    } else {
        RANDBITN(visible, len, *nrand, uint16_t(mask), uint16_t(keep), dens);
    }
}

void map::scroll_up(int16_t n)
{
    const int h = geo.height();
    if (n < 1 || n > h)
        return;
    const size_t stride = geo.stride();
    const size_t moved = stride * size_t(n);
    // The rows that wrap round are parked in the idle plane (a plane holds any n rows).
    if (toroidal)
        std::memcpy(newvec, row(oldvec, 1), moved);
    // With 200 rows and n = 3, rows 4 to 200 move to 1 to 197 and the parked rows 1 to 3 land on
    // 198 to 200. The ranges overlap, so memmove is required. When n equals the height nothing
    // moves and the parked rows simply return.
    std::memmove(row(oldvec, 1), row(oldvec, n + 1), stride * size_t(h - n));
    uint8_t* fill = row(oldvec, h + 1 - n);
    if (toroidal)
        std::memcpy(fill, newvec, moved);
    else
        std::memset(fill, 0, moved);
}

void map::scroll_down(int16_t n)
{
    const int h = geo.height();
    if (n < 1 || n > h)
        return;
    const size_t stride = geo.stride();
    const size_t moved = stride * size_t(n);
    // The bottom rows must be parked before the move, which overwrites them.
    if (toroidal)
        std::memcpy(newvec, row(oldvec, h + 1 - n), moved);
    std::memmove(row(oldvec, n + 1), row(oldvec, 1), stride * size_t(h - n));
    if (toroidal)
        std::memcpy(row(oldvec, 1), newvec, moved);
    else
        std::memset(row(oldvec, 1), 0, moved);
}

void map::scroll_left(int16_t n)
{
    const int w = geo.width();
    if (n < 1 || n > w)
        return;
    for (int r = 1; r <= geo.height(); ++r) {
        // Starts past the border column, so the shift stays within the visible cells of its row.
        // Only the first n bytes of the idle plane are used, again for each row.
        uint8_t* cells = row(oldvec, r) + 1;
        if (toroidal)
            std::memcpy(newvec, cells, size_t(n));
        std::memmove(cells, cells + n, size_t(w - n));
        if (toroidal)
            std::memcpy(cells + w - n, newvec, size_t(n));
        else
            std::memset(cells + w - n, 0, size_t(n));
    }
}

void map::scroll_right(int16_t n)
{
    const int w = geo.width();
    if (n < 1 || n > w)
        return;
    for (int r = 1; r <= geo.height(); ++r) {
        uint8_t* cells = row(oldvec, r) + 1;
        if (toroidal)
            std::memcpy(newvec, cells + w - n, size_t(n));
        // At width 320 with n = 5, cells 0 to 314 move to 5 to 319, and the parked last five go to
        // the front.
        std::memmove(cells + n, cells, size_t(w - n));
        if (toroidal)
            std::memcpy(cells, newvec, size_t(n));
        else
            std::memset(cells, 0, size_t(n));
    }
}

Boolean map::buffer_allocate()
{
    // Zeroed memory means that a load before any save reads state 0 everywhere.
    if (buffer == nullptr)
        buffer = static_cast<uint8_t*>(std::calloc(geo.used(), 1));
    return buffer != nullptr ? True : False;
}

Boolean map::buffer_save(int16_t bmask, int16_t pmask)
{
    if (!buffer_allocate())
        return False;
    const uint8_t bm = uint8_t(bmask), pm = uint8_t(pmask);
    const uint8_t* c = oldvec + geo.visibleStart();
    for (size_t k = 0, n = geo.visibleLen(); k < n; ++k) {
        // With planes given, a cell that has any of them set yields all bits of bm. With pm 0 the
        // state itself is copied through bm: state 6 with bm 3 gives 2. Index 0 of the buffer is
        // the first byte of the visible block, not of the plane.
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
    uint8_t* c = oldvec + geo.visibleStart();
    for (size_t k = 0, n = geo.visibleLen(); k < n; ++k) {
        // The mirror of buffer_save, except that here a zero bmask selects the bit-by-bit copy.
        // World planes outside pm keep their bits.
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
    // Without buffer bits, the planes of pm are translated to state form, so each plane trades
    // with the buffer bit of the same state bit.
    const uint8_t bm = anyplane ? stateOf(pm) : uint8_t(bmask);
    uint8_t* c = oldvec + geo.visibleStart();
    for (size_t k = 0, n = geo.visibleLen(); k < n; ++k) {
        // Both old values are read before either side is written, otherwise one would receive its
        // own bits back.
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
