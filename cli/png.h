// Writes 8-bit RGB images as PNG files (zlib-compressed, no filtering); used for the
// batch tool's screenshots, which need no display.
#pragma once

#include <cstdint>
#include <vector>

// pixels: width x height values 0xRRGGBB, top row first. False when the file cannot be
// written completely; the target is replaced only when it was.
bool writePng(const char* path, int width, int height, const std::vector<uint32_t>& pixels);
