/*
 * Turns the world's cells into a packed 8-bit bitmap and back. On the way out, makeDIB writes a
 * header, a 256-entry colour table taken from vgapal and the rows, bottom row first. On the way
 * in, loadBitmapFile has prepareBitmapFile bring a whole file to an accepted form and passes the
 * result to loadDIB, which checks it, centres or crops it into the map and replaces palette
 * entries. Both directions share the header helpers, and vgapal is the state they have in common.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "display/bitmapfile.h"
#include "display/dib.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "world/map.h"

void writeInfoHeader(const BitmapInfoHeader& bi, uint8_t* out)
{
    putLE32(out + 0, bi.biSize);
    putLE32(out + 4, uint32_t(bi.biWidth));
    putLE32(out + 8, uint32_t(bi.biHeight));
    putLE16(out + 12, bi.biPlanes);
    putLE16(out + 14, bi.biBitCount);
    putLE32(out + 16, bi.biCompression);
    putLE32(out + 20, bi.biSizeImage);
    putLE32(out + 24, uint32_t(bi.biXPelsPerMeter));
    putLE32(out + 28, uint32_t(bi.biYPelsPerMeter));
    putLE32(out + 32, bi.biClrUsed);
    putLE32(out + 36, bi.biClrImportant);
}

BitmapInfoHeader readInfoHeader(const uint8_t* in)
{
    BitmapInfoHeader bi;
    bi.biSize = getLE32(in + 0);
    bi.biWidth = int32_t(getLE32(in + 4));
    bi.biHeight = int32_t(getLE32(in + 8));
    bi.biPlanes = getLE16(in + 12);
    bi.biBitCount = getLE16(in + 14);
    bi.biCompression = getLE32(in + 16);
    bi.biSizeImage = getLE32(in + 20);
    bi.biXPelsPerMeter = int32_t(getLE32(in + 24));
    bi.biYPelsPerMeter = int32_t(getLE32(in + 28));
    bi.biClrUsed = getLE32(in + 32);
    bi.biClrImportant = getLE32(in + 36);
    return bi;
}

void writeFileHeader(const BitmapFileHeader& bf, uint8_t* out)
{
    putLE16(out + 0, bf.bfType);
    // The size sits at byte 2, right after the 16-bit type, where a plain struct would normally
    // have padding, so each field goes to an explicit offset.
    putLE32(out + 2, bf.bfSize);
    putLE16(out + 6, bf.bfReserved1);
    putLE16(out + 8, bf.bfReserved2);
    putLE32(out + 10, bf.bfOffBits);
}

BitmapFileHeader readFileHeader(const uint8_t* in)
{
    BitmapFileHeader bf;
    bf.bfType = getLE16(in + 0);
    bf.bfSize = getLE32(in + 2);
    bf.bfReserved1 = getLE16(in + 6);
    bf.bfReserved2 = getLE16(in + 8);
    bf.bfOffBits = getLE32(in + 10);
    return bf;
}

uint64_t dibRowBytes(int64_t width, uint32_t bitCount)
{
    // A negative width would become a huge number in the unsigned arithmetic below, so it counts
    // as an empty row.
    if (width <= 0)
        return 0;
    // For 10 pixels of 4 bits: 40 + 31 = 71, cut down to 64 bits, gives 8 bytes.
    return ((uint64_t(width) * bitCount + 31) & ~uint64_t(31)) / 8;
}

uint8_t pixel(const BitmapInfoHeader* b, const uint8_t* bits, uint16_t row, uint16_t col)
{
    const uint32_t L = uint32_t(dibRowBytes(b->biWidth, b->biBitCount));
    // Rows are stored bottom-up: in an image 200 high, row 0 is stored row 199.
    const uint32_t r = uint32_t(b->biHeight) - 1u - row;
    const uint8_t* line = bits + size_t(r) * L;
    switch (b->biBitCount) {
    case 8: return line[col];
    case 4: {
        const uint8_t v = line[col / 2];
        // The left pixel of each pair is in the high half: column 5 is the low half of byte 2.
        return (col & 1) ? uint8_t(v & 0x0F) : uint8_t(v >> 4);
    }
    default:  // 1
        // The leftmost pixel is the top bit: column 10 is bit 5 of byte 1.
        return uint8_t((line[col / 8] >> (7 - col % 8)) & 1);
    }
}

std::unique_ptr<uint8_t[]> screen::makeDIB(const uint8_t* map, uint32_t* length) const
{
    const Geometry g = amap ? amap->geometry() : Geometry();
    // Rows of a DIB are padded to four bytes (the default world's 320 needs none).
    const size_t rowBytes = (size_t(g.width()) + 3) & ~size_t(3);
    const size_t pixelBytes = rowBytes * size_t(g.height());
    const size_t total = BITMAPINFOHEADER_SIZE + 256 * RGBQUAD_SIZE + pixelBytes;
    // Set before the allocation, so the caller gets the size even when the result is null.
    if (length)
        *length = uint32_t(total);
    // The trailing parentheses zero the buffer, which leaves the padding at the end of each row
    // zero.
    std::unique_ptr<uint8_t[]> dib(new (std::nothrow) uint8_t[total]());
    if (!dib)
        return dib;
    BitmapInfoHeader h = bi;
    h.biWidth = g.width();
    h.biHeight = g.height();
    h.biSizeImage = uint32_t(pixelBytes);
    writeInfoHeader(h, dib.get());
    uint8_t* table = dib.get() + BITMAPINFOHEADER_SIZE;
    for (int s = 0; s < 256; ++s) {
        // Table entries run blue, green, red, while vgapal holds red first.
        table[4 * s + 0] = colour8(vgapal[s][2]);
        table[4 * s + 1] = colour8(vgapal[s][1]);
        table[4 * s + 2] = colour8(vgapal[s][0]);
        table[4 * s + 3] = 0;
    }
    uint8_t* pixels = table + 256 * RGBQUAD_SIZE;
    if (g.isDefault()) {
        BLAST(map + VISIBLE_START, pixels);
        for (uint32_t i = 0; i < DISPLAY_BITS_SIZE; ++i)
            pixels[i] = stateOf(pixels[i]);
        return dib;
    }
    for (int r = 1; r <= g.height(); ++r) {
        const uint8_t* from = map + g.rowOffset(r) + 1;
        // World row 1 is the top and goes last: with height 200 it lands in stored row 199, and
        // row 200 in stored row 0.
        uint8_t* to = pixels + rowBytes * size_t(g.height() - r);
        for (int x = 0; x < g.width(); ++x)
            to[x] = stateOf(from[x]);
    }
    return dib;
}

Boolean screen::loadDIB(const uint8_t* buf, size_t buflen, uint8_t* map, const uint8_t* bits, size_t bitslen)
{
    // Every refusal comes before the first write, so a failed load leaves the map and vgapal as
    // they were.
    if (!buf || !map || buflen < BITMAPINFOHEADER_SIZE)
        return False;
    const BitmapInfoHeader b = readInfoHeader(buf);
    if (b.biBitCount != 1 && b.biBitCount != 4 && b.biBitCount != 8)
        return False;
    if (b.biCompression != BI_RGB)
        return False;
    // Only bottom-up images whose sizes fit the 16-bit placement arithmetic; a header
    // shorter than the standard one cannot be read.
    if (b.biSize < BITMAPINFOHEADER_SIZE || b.biSize > buflen)
        return False;
    if (b.biWidth <= 0 || b.biHeight <= 0 || b.biWidth > 0xFFFF || b.biHeight > 0xFFFF)
        return False;

    // A count of zero means the full table for the depth, 16 entries at 4 bits. The sum is 64-bit
    // so that a huge count cannot wrap past the length test.
    const uint64_t n = b.biClrUsed ? uint64_t(b.biClrUsed) : (uint64_t(1) << b.biBitCount);
    const uint64_t tableEnd = uint64_t(b.biSize) + RGBQUAD_SIZE * n;
    if (tableEnd > buflen)
        return False;
    const uint8_t* table = buf + b.biSize;
    if (!bits) {
        bits = buf + tableEnd;
        bitslen = buflen - size_t(tableEnd);
    }
    const uint64_t L = dibRowBytes(b.biWidth, b.biBitCount);
    // The whole image must be present, even the part that cropping drops; the row reads below
    // depend on this.
    if (L * uint64_t(b.biHeight) > bitslen)
        return False;

    // Centred in the world, cropped to it where larger.
    const Geometry g = amap ? amap->geometry() : Geometry();
    const int worldW = g.width(), worldH = g.height();
    int w = int(b.biWidth);
    int h = int(b.biHeight);
    int dstCol = 0, srcCol = 0, dstRow = 0, srcRow = 0;
    // On each axis at most one offset is non-zero. In a world 320 wide, a 100-wide image starts at
    // column 110, and a 400-wide one is read from its column 40 for 320 columns. An odd difference
    // rounds down.
    if (w < worldW) {
        dstCol = (worldW - w) / 2;
    } else if (w > worldW) {
        srcCol = (w - worldW) / 2;
        w = worldW;
    }
    if (h < worldH) {
        dstRow = (worldH - h) / 2;
    } else if (h > worldH) {
        srcRow = (h - worldH) / 2;
        h = worldH;
    }

    std::memset(map, 0, g.used());
    for (int y = 0; y < h; ++y) {
        uint8_t* cell = map + g.cellOffset(dstCol, y + dstRow);
        if (b.biBitCount == 8) {
            // The common case a row at a time; the same pixels pixel() gives.
            const uint8_t* line = bits + size_t(uint32_t(b.biHeight) - 1u - uint32_t(y + srcRow)) * size_t(L);
            for (int x = 0; x < w; ++x)
                cell[x] = byteOf(line[x + srcCol]);
        } else {
            // The 0xFFFF limit on both sides keeps these 16-bit casts exact.
            for (int x = 0; x < w; ++x)
                cell[x] = byteOf(pixel(&b, bits, uint16_t(y + srcRow), uint16_t(x + srcCol)));
        }
    }

    // A longer table is accepted but only its first 256 entries are used. A shorter one leaves the
    // rest of vgapal alone: a 1-bit image with a default table changes entries 0 and 1 only.
    const size_t colours = size_t(std::min<uint64_t>(n, 256));
    for (size_t i = 0; i < colours; ++i) {
        const uint8_t* q = table + RGBQUAD_SIZE * i;  // blue, green, red, reserved
        vgapal[i] = {colour6(q[2]), colour6(q[1]), colour6(q[0])};
    }
    createPalette();
    return True;
}

Boolean screen::loadBitmapFile(const uint8_t* file, size_t len, uint8_t* map, std::string* why)
{
    // Must outlive the loadDIB call, since view.dib may point into the buffer that view owns.
    BitmapFileView view;
    if (!prepareBitmapFile(file, len, view, why))
        return False;
    if (!loadDIB(view.dib, view.dibLength, map, view.bits, view.bitsLength)) {
        if (why)
            *why = "its pixels do not fit its header";
        return False;
    }
    return True;
}
