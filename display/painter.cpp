/*
 * Renders palette-index images into an in-memory RGB buffer. Both draw calls fetch source rows
 * through imageRow, which hides the storage order, and hand each pixel to put, which clips it and
 * resolves its colour at once. Pixels already drawn therefore keep their colours when another
 * palette is selected.
 */
#include "display/painter.h"

MemoryPainter::MemoryPainter(int width, int height)
    : w(width > 0 ? width : 0), h(height > 0 ? height : 0), pixels(size_t(w) * size_t(h), 0)
{
}

const DevicePalette* MemoryPainter::selectPalette(const DevicePalette* pal)
{
    const DevicePalette* before = current;
    current = pal;
    return before;
}

void MemoryPainter::realizePalette() { ++realizeCalls; }

void MemoryPainter::put(int x, int y, uint8_t index)
{
    // Clipping per pixel lets an image start at negative coordinates or overrun the edges.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    uint32_t rgb = 0;
    if (current) {
        const PaletteEntry& e = current->palPalEntry[index];
        rgb = (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
    }
    pixels[size_t(y) * size_t(w) + size_t(x)] = rgb;
}

static const uint8_t* imageRow(const PixelImage& image, int r)
{
    // In a bottom-up image of height 4, r = 0 reads stored row 3.
    const int stored = image.bottomUp ? image.height - 1 - r : r;
    return image.bits + ptrdiff_t(stored) * image.stride;
}

void MemoryPainter::drawImage(const PixelImage& image, int16_t x, int16_t y)
{
    ++drawCalls;
    for (int r = 0; r < image.height; ++r) {
        const uint8_t* row = imageRow(image, r);
        for (int c = 0; c < image.width; ++c)
            put(x + c, y + r, row[c]);
    }
}

void MemoryPainter::stretchImage(const PixelImage& image, int16_t x, int16_t y, int16_t width, int16_t height)
{
    ++stretchCalls;
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0)
        return;
    for (int dy = 0; dy < height; ++dy) {
        // Stretching 4 rows to 8 maps dy = 5 to row 20 / 8 = 2.
        const uint8_t* row = imageRow(image, int(int64_t(dy) * image.height / height));
        for (int dx = 0; dx < width; ++dx)
            put(x + dx, y + dy, row[int64_t(dx) * image.width / width]);
    }
}
