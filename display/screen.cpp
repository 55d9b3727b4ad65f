/*
 * Turns the world's plane into a palettised bitmap and paints it, and writes histogram dumps as
 * generations pass. The device palette is built from vgapal and cached, so a change to vgapal
 * shows only after createPalette runs. fitworld must have matched the bitmap header to the map's
 * geometry before paint, which sizes its copy by the geometry but describes the image by the
 * header.
 */
#include "display/screen.h"

#include <cstring>
#include <new>

#include "display/palette.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "platform/generationwatch.h"
#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "world/map.h"

screen::screen(map* smap)
    : tableh(-1), movsmask(0), amap(smap), d_rulename("Unknown"), d_worldtype(0), d_silent(False), pophistfreq(0),
      popdumpgen(0), sysPalette(nullptr), ownPalette(False), bi(), bi_bits(nullptr), usingAVI(False), pfile(nullptr),
      ps(nullptr), psCompressed(nullptr), frameTime(0)
{
    bi.biSize = 40;
    bi.biWidth = WORLD_W;
    bi.biHeight = WORLD_H;
    bi.biPlanes = 1;
    bi.biBitCount = 8;
    bi.biCompression = BI_RGB;
    bi.biSizeImage = DISPLAY_BITS_SIZE;
    bi.biXPelsPerMeter = 3772;
    bi.biYPelsPerMeter = 3772;
    bi.biClrUsed = 0;
    bi.biClrImportant = 0;
    for (int i = 0; i < 256; ++i)
        bi_palidx[i] = uint16_t(i);
    // Failure is not fatal: paint then draws straight from the plane.
    bi_bits = new (std::nothrow) uint8_t[DISPLAY_BITS_SIZE]();
    if (!bi_bits)
        showMessage("Cannot allocate display bitmap.");
}

screen::~screen()
{
    makemovie(nullptr);
    delete[] bi_bits;
}

std::unique_ptr<DevicePalette> screen::getPalette(Boolean remap) const
{
    std::unique_ptr<DevicePalette> pal(new (std::nothrow) DevicePalette);
    if (!pal)
        return pal;
    pal->palVersion = 0x300;
    pal->palNumEntries = 256;
    for (int s = 0; s < 256; ++s) {
        // Pixels hold plane bytes, not states, so remapping stores the colour of state s where its
        // byte will look it up: state 1 goes to entry 128.
        PaletteEntry& e = pal->palPalEntry[remap ? byteOf(uint8_t(s)) : s];
        e.peRed = colour8(vgapal[s][0]);
        e.peGreen = colour8(vgapal[s][1]);
        e.peBlue = colour8(vgapal[s][2]);
        e.peFlags = PC_NOCOLLAPSE;
    }
    return pal;
}

void screen::createPalette()
{
    // Frees the old palette; if the allocation fails, sysPalette is null and the next paint tries
    // again.
    sysPalette = getPalette(True);
    lostPalette();
}

void screen::lostPalette() { ownPalette = False; }

Boolean screen::fitworld(const Geometry& g)
{
    if (bi.biWidth == g.width() && bi.biHeight == g.height())
        return True;
    // The default world's bitmap is made at once, as it always was; a world of another size
    // gets its bitmap when it is first painted, so a batch run holds no extra copy of it.
    uint8_t* bits = nullptr;
    if (g.isDefault()) {
        bits = new (std::nothrow) uint8_t[g.cells()]();
        // Returning before anything is replaced keeps the old bitmap and its header consistent.
        if (!bits)
            return False;
    }
    delete[] bi_bits;
    bi_bits = bits;
    bi.biWidth = g.width();
    bi.biHeight = g.height();
    bi.biSizeImage = uint32_t(g.cells());
    return True;
}

void screen::paint(painter* hdc, const uint8_t* vec, int16_t width, int16_t height)
{
    if (!hdc || !vec)
        return;
    if (!sysPalette)
        createPalette();
    // Without a palette (no memory for one) the painter keeps whatever it had selected.
    const DevicePalette* previous = sysPalette ? hdc->selectPalette(sysPalette.get()) : nullptr;
    // ownPalette limits realizing to the first paint after the palette was replaced or lost.
    if (sysPalette && !ownPalette) {
        hdc->realizePalette();
        ownPalette = True;
    }
    const Geometry& g = amap ? amap->geometry() : Geometry();
    // If this allocation fails, the frame is drawn from the plane and the next paint retries.
    if (!bi_bits && !g.isDefault())
        bi_bits = new (std::nothrow) uint8_t[g.cells()];
    if (bi_bits) {
        if (g.isDefault())
            BLAST(vec + VISIBLE_START, bi_bits);
        else
            BLASTN(vec + g.visibleStart(), g.width(), g.height(), g.stride(), bi_bits);
        const PixelImage image{bi_bits, int16_t(bi.biWidth), int16_t(bi.biHeight), bi.biWidth, true};
        if (width == bi.biWidth && height == bi.biHeight)
            hdc->drawImage(image, 0, 0);
        else
            hdc->stretchImage(image, 0, 0, width, height);
    } else {
        // Straight from the plane, row by row as it is stored, never scaled.
        const PixelImage image{vec + g.visibleStart() + 1, int16_t(g.width()), int16_t(g.height()), int32_t(g.stride()),
                               false};
        hdc->drawImage(image, 0, 0);
    }
    // Leaves the painter without a pointer to sysPalette, which createPalette may free before the
    // next paint.
    if (sysPalette)
        hdc->selectPalette(previous);
}

void screen::dumpIfDue()
{
    // Testing with >= catches a counter that jumps past the mark: with popdumpgen 100, generation
    // 105 still dumps.
    if (pophistfreq > 0 && generation >= popdumpgen) {
        dumphist();
        armPopDump();
    }
}

void screen::dispca(painter* hdc, int16_t width, int16_t height)
{
    dumpIfDue();
    if (amap)
        amap->show(hdc, width, height);
    // tableh starts at -1, which means there is no table to write.
    if (tableh != -1)
        tabwrite();
}

void screen::setgeneration(int64_t g)
{
    // Stored before the notification, so a listener that reads the counter gets the new value.
    generation = g;
    notifyGeneration(GenerationEvent::CounterChanged);
    if (g == 0)
        setpopfreq(-1);
}

void abortrun(const char* msg)
{
    showMessage(msg, "Simulation Halted", MessageIcon::Error);
    halt();
}
