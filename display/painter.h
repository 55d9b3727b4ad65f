// painter: where the screen draws. The screen hands it a device palette (plane-byte order,
// 8-bit components) and images of palette indices; the desktop program draws them into
// the main window, MemoryPainter draws them into an RGB buffer for tests and headless use.
// A painter owns nothing it is given: palettes and images stay the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t PC_NOCOLLAPSE = 4;

struct PaletteEntry {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

// A logical palette: entry p is the colour of pixel value p.
struct DevicePalette {
    uint16_t palVersion = 0x300;
    uint16_t palNumEntries = 256;
    PaletteEntry palPalEntry[256] = {};
};

// An image of one byte per pixel, each an index into the selected palette. Row r of the
// image (r = 0 the top row) starts at bits + r * stride, or at
// bits + (height - 1 - r) * stride when the rows are stored bottom-up.
struct PixelImage {
    const uint8_t* bits;
    int16_t width;
    int16_t height;
    int32_t stride;
    bool bottomUp;
};

class painter {
public:
    virtual ~painter() = default;
    // Makes pal the palette that pixel values index from now on; returns the one selected
    // before (null when none), which the caller selects back when done.
    virtual const DevicePalette* selectPalette(const DevicePalette* pal) = 0;
    // Maps the selected palette onto the device's colours. The screen calls it only after
    // its palette was replaced or lost, not on every paint.
    virtual void realizePalette() = 0;
    // Draws the whole image unscaled with its top-left pixel at (x, y).
    virtual void drawImage(const PixelImage& image, int16_t x, int16_t y) = 0;
    // Draws the whole image scaled to fill the rectangle at (x, y) of width x height.
    virtual void stretchImage(const PixelImage& image, int16_t x, int16_t y, int16_t width, int16_t height) = 0;
};

// Draws into a width x height buffer of 0xRRGGBB values (black at start), through the
// palette selected at the time of each draw. Stretching takes the nearest source pixel.
// Counts what it was asked to do so that tests can tell the paths apart.
class MemoryPainter : public painter {
public:
    MemoryPainter(int width, int height);

    const DevicePalette* selectPalette(const DevicePalette* pal) override;
    void realizePalette() override;
    void drawImage(const PixelImage& image, int16_t x, int16_t y) override;
    void stretchImage(const PixelImage& image, int16_t x, int16_t y, int16_t width, int16_t height) override;

    int width() const { return w; }
    int height() const { return h; }
    // 0xRRGGBB at (x, y); x and y inside the buffer.
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(w) + size_t(x)]; }
    const DevicePalette* selected() const { return current; }

    int realizeCalls = 0;
    int drawCalls = 0;     // unscaled draws
    int stretchCalls = 0;  // scaled draws

private:
    void put(int x, int y, uint8_t index);

    int w;
    int h;
    std::vector<uint32_t> pixels;
    const DevicePalette* current = nullptr;
};
