// Whole .bmp files as other programs write them, brought to the one form loadDIB takes:
// top-down rows, 8- and 4-bit run-length encoding and 24/32-bit pixels of at most 256
// distinct colours become an uncompressed bottom-up 8-bit DIB (the colours of a true-colour
// image, in order of first appearance from the top left, become its colour table). Plain
// bottom-up 1-, 4- and 8-bit files need no conversion. Every other file is refused with a
// reason a user can act on. Nothing here touches the world or the palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BitmapFileView {
    // A packed DIB (info header, colour table, pixels) that loadDIB accepts.
    const uint8_t* dib = nullptr;
    size_t dibLength = 0;
    const uint8_t* bits = nullptr;  // the pixels, or null when they follow the table in dib
    size_t bitsLength = 0;
    std::vector<uint8_t> converted;  // owns dib when the file needed converting
};

// Images with more pixels than this are refused rather than decoded.
constexpr uint64_t MAX_BITMAP_PIXELS = uint64_t(1) << 26;

// True with view filled when the file can be loaded; false with *why a short reason
// ("it has more than 256 colours") otherwise. maxPixels bounds the image (a world larger
// than MAX_BITMAP_PIXELS cells takes a bitmap of its own size).
bool prepareBitmapFile(const uint8_t* file, size_t len, BitmapFileView& view, std::string* why,
                       uint64_t maxPixels = MAX_BITMAP_PIXELS);
