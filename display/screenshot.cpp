/*
 * Paints the world into a MemoryPainter and reads it back as 0xRRGGBB pixels, at window scale or
 * reduced, and packs such pixels into a PNG. The pixel readers work on the global amap, and the
 * reduced one also on the palette from ascreen. The PNG is built whole in memory before writePng
 * opens a file, so a failed encoding never touches the disk.
 */
#include "display/screenshot.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "display/painter.h"
#include "display/reduce.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "platform/atomicfile.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// PNG stores its integers most significant byte first: 320 goes out as 00 00 01 40.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    put32(out, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so start is taken after the length
    // is written. IEND, with no data, still gets a CRC over its four letters.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + start, uInt(out.size() - start));
    put32(out, uint32_t(crc));
}

}  // namespace

std::vector<uint32_t> windowPixels(int zoom)
{
    int w = amap.width() * zoom, h = amap.height() * zoom;
    MemoryPainter mp(w, h);
    amap.show(&mp, int16_t(w), int16_t(h));
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = mp.at(x, y);
    return px;
}

std::vector<uint32_t> reducedPixels(int k, int* width, int* height)
{
    const Geometry& g = amap.geometry();
    const int w = reducedSide(g.width(), k), h = reducedSide(g.height(), k);
    *width = w;
    *height = h;
    std::vector<uint8_t> bytes(size_t(w) * size_t(h));
    reduceBlocks(g, amap.oldv(), k, 0, 0, w, h, bytes.data(), size_t(w), amap.pool());
    MemoryPainter mp(w, h);
    // True orders the entries by plane byte, which is what the reduced image holds. Without memory
    // for a palette the image is drawn with none selected.
    const std::unique_ptr<DevicePalette> pal = ascreen.getPalette(True);
    if (pal)
        mp.selectPalette(pal.get());
    mp.drawImage(PixelImage{bytes.data(), int16_t(w), int16_t(h), int32_t(w), false}, 0, 0);
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = mp.at(x, y);
    return px;
}

std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint32_t>& pixels)
{
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
        return {};
    std::vector<uint8_t> raw;
    // Each row takes a filter byte and three bytes a pixel, so 320 x 200 needs 200 * 961 = 192200
    // bytes.
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            raw.push_back(uint8_t(p >> 16));
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
        }
    }
    uLongf zlen = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 6) != Z_OK)
        return {};
    // zlen went in as the buffer's capacity and came back as the compressed length; the unused
    // tail must not reach IDAT.
    z.resize(zlen);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, uint32_t(width));
    put32(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

bool writePng(const char* path, int width, int height, const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> out = encodePng(width, height, pixels);
    if (out.empty())
        return false;
    AtomicFile f;
    if (!f.open(path))
        return false;
    if (!f.write(out.data(), out.size()))
        return false;
    return f.commit();
}
