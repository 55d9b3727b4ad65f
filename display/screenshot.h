// Images of what the main window shows: the world through the palette (or the histogram
// bars when they are on) as 0xRRGGBB pixels, and the PNG form of such pixels (8-bit RGB,
// zlib-compressed, no filtering). The batch tool's screenshots and the Python binding's
// images come from here, so both match what the window would show.
#pragma once

#include <cstdint>
#include <vector>

// The window's client area at zoom 1 or 2: (width * zoom) x (height * zoom) pixels, top row
// first. Paints through a memory painter only; touches no population log or movie.
std::vector<uint32_t> windowPixels(int zoom);

// The whole world zoomed out to 1:k (k 2..64, display/reduce.h): ceil(width / k) x
// ceil(height / k) pixels, top row first, each its block's largest state through the palette.
std::vector<uint32_t> reducedPixels(int k, int* width, int* height);

// pixels: width x height values 0xRRGGBB, top row first. Empty when the sizes do not match
// or compression fails.
std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint32_t>& pixels);

// False when the file cannot be written completely; the target is replaced only when it was.
bool writePng(const char* path, int width, int height, const std::vector<uint32_t>& pixels);
