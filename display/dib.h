// Device-independent bitmaps: the 40-byte info header, the 14-byte file header and the
// little-endian byte helpers that read and write them. Headers are decoded field by field
// from bytes, never overlaid on a buffer. pixel() reads one pixel of an uncompressed
// 1-, 4- or 8-bit bitmap whose rows the caller has checked to be present.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t BI_RGB = 0;          // uncompressed
constexpr uint16_t DIB_PAL_COLORS = 1;  // colour table entries are palette indices
constexpr size_t BITMAPINFOHEADER_SIZE = 40;
constexpr size_t BITMAPFILEHEADER_SIZE = 14;
constexpr size_t RGBQUAD_SIZE = 4;

struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

struct BitmapFileHeader {
    uint16_t bfType = 0x4D42;  // "BM"
    uint32_t bfSize = 0;
    uint16_t bfReserved1 = 0;
    uint16_t bfReserved2 = 0;
    uint32_t bfOffBits = 0;
};

// Little-endian fields.
inline uint16_t getLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void putLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// 40 bytes each way. The reader takes the first 40 bytes whatever biSize says.
void writeInfoHeader(const BitmapInfoHeader& bi, uint8_t* out);
BitmapInfoHeader readInfoHeader(const uint8_t* in);
// 14 bytes each way.
void writeFileHeader(const BitmapFileHeader& bf, uint8_t* out);
BitmapFileHeader readFileHeader(const uint8_t* in);

// Bytes in one stored row: width * bit count rounded up to a multiple of 32 bits.
// 64-bit so that no header can overflow it.
uint64_t dibRowBytes(int64_t width, uint32_t bitCount);

// Colour-table index of the pixel at row (from the top of the image) and col. 1, 4 or 8
// bits per pixel only; bits must hold all biHeight rows of biWidth pixels (32-bit address
// arithmetic: bitmaps may exceed 64 KB).
uint8_t pixel(const BitmapInfoHeader* b, const uint8_t* bits, uint16_t row, uint16_t col);
