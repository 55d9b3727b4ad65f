#include "display/screen.h"

#include <cstring>
#include <new>

#include "display/palette.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "platform/messages.h"
#include "platform/shellhooks.h"

void (*dashSetGen)() = nullptr;

screen::screen(map* smap)
    : tableh(-1),
      movsmask(0),
      amap(smap),
      d_rulename("Unknown"),
      d_worldtype(0),
      d_silent(False),
      pophistfreq(0),
      popdumpgen(0),
      sysPalette(nullptr),
      ownPalette(False),
      bi(),
      bi_bits(nullptr),
      usingAVI(False),
      pfile(nullptr),
      ps(nullptr),
      psCompressed(nullptr),
      frameTime(0)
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
    bi_bits = new (std::nothrow) uint8_t[DISPLAY_BITS_SIZE]();
    if (!bi_bits)
        showMessage("Cannot allocate display bitmap.");
}

screen::~screen()
{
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
    sysPalette = getPalette(True);
    lostPalette();
}

void screen::lostPalette()
{
    ownPalette = False;
}

void screen::setgeneration(int32_t g)
{
    generation = g;
    if (dashSetGen)
        dashSetGen();
}

void abortrun(const char* msg)
{
    showMessage(msg, "Simulation Halted", MessageIcon::Error);
    halt();
}
