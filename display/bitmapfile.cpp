/*
 * Turns a bitmap file already in memory into a view of an uncompressed bottom-up DIB with a colour
 * table, or refuses it with a reason in words. Uncompressed bottom-up files of 1, 4 or 8 bits are
 * not copied: the view points into the caller's buffer, which must outlive it. The rest are
 * rebuilt as 8-bit images in view.converted; run-length encoded and top-down files keep their
 * colour table, while 24- and 32-bit ones get a table of the colours they use. The header checks
 * run first because the offset arithmetic after them relies on their limits.
 */
#include "display/bitmapfile.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "display/dib.h"

namespace {

constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t OS2_HEADER_SIZE = 12;

// Returns false so that a failed check can store its reason and leave in one statement. why may be
// null, and the text is then dropped.
bool refuse(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return false;
}

// The converted image: an 8-bit bottom-up DIB with its rows padded to 4 bytes.
struct Output {
    std::vector<uint8_t>& dib;
    // colours must equal the count given to startOutput, because row() skips that many table
    // entries to find the pixels.
    uint32_t width, height, stride, colours;
    uint8_t* row(uint32_t storedRow)
    {
        return dib.data() + BITMAPINFOHEADER_SIZE + 4 * colours + size_t(storedRow) * stride;
    }
};

bool startOutput(std::vector<uint8_t>& dib, uint32_t w, uint32_t h, uint32_t colours, std::string* why)
{
    const uint32_t stride = uint32_t(dibRowBytes(w, 8));
    try {
        // The zero fill is relied on: run-length data may skip pixels, which then stay colour 0,
        // and the fourth byte of a table entry built from collected colours is not written later.
        dib.assign(BITMAPINFOHEADER_SIZE + 4 * size_t(colours) + size_t(stride) * h, 0);
    } catch (const std::bad_alloc&) {
        return refuse(why, "there is not enough memory to convert it");
    }
    BitmapInfoHeader bi;
    bi.biWidth = int32_t(w);
    bi.biHeight = int32_t(h);
    bi.biBitCount = 8;
    bi.biClrUsed = colours;
    // Fits in 32 bits because the caller limits both sides to 65,535: at most 65,536 * 65,535 =
    // 4,294,901,760.
    bi.biSizeImage = stride * h;
    writeInfoHeader(bi, dib.data());
    return true;
}

// Run-length encoded pixels (8 or 4 bits) into out, rows counted from the bottom.
bool decodeRle(const uint8_t* s, size_t len, bool four, Output& out, std::string* why)
{
    size_t i = 0;
    uint32_t x = 0, y = 0;
    auto put = [&](uint8_t v) {
        // Pixels outside the image are dropped but still advance x, as moves and literal stretches
        // may run past the right edge.
        if (x < out.width && y < out.height)
            out.row(y)[x] = v;
        ++x;
    };
    for (;;) {
        // Tested before the next code is read, so data that stops after the last row's end-of-line
        // code is accepted without an end-of-bitmap code.
        if (y >= out.height)
            return true;  // everything the image holds is decoded
        if (len - i < 2)
            return refuse(why, "its run-length encoded pixels are cut short");
        const uint8_t count = s[i], value = s[i + 1];
        i += 2;
        if (count > 0) {
            // A 4-bit run alternates the two halves of value, high half first: count 5 with value
            // 0x3A gives 3, A, 3, A, 3. A run is clipped at the right edge and does not continue
            // on the next row.
            for (unsigned k = 0; k < count && x < out.width; ++k)
                put(four ? uint8_t(k & 1 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            return true;
        case 2:  // move right and up
            if (len - i < 2)
                return refuse(why, "its run-length encoded pixels are cut short");
            // The target may lie outside the image. Past the right edge, pixels are dropped until
            // the next end of line; past the top row, the loop ends.
            x += s[i];
            y += s[i + 1];
            i += 2;
            break;
        default: {  // a literal stretch, padded to a whole number of 16-bit words
            // value counts pixels, not bytes: 5 four-bit pixels take 3 bytes, padded to 4.
            // Skipping the padding keeps the next code pair aligned.
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            const size_t padded = bytes + (bytes & 1);
            if (len - i < padded)
                return refuse(why, "its run-length encoded pixels are cut short");
            for (unsigned k = 0; k < value; ++k)
                put(four ? uint8_t(k & 1 ? s[i + k / 2] & 0x0F : s[i + k / 2] >> 4) : s[i + k]);
            i += padded;
            break;
        }
        }
    }
}

// Position and width of a colour mask, so that its field can be scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint8_t get(uint32_t v) const
    {
        if (!mask)
            return 0;
        // For mask 0x7C00, shift is 10 and bits is 5, so a field of 16 becomes 16 * 255 / 31 = 131
        // and the full 31 becomes 255. Fields of 8 bits or more keep their top 8 instead.
        const uint32_t f = (v & mask) >> shift;
        if (bits >= 8)
            return uint8_t(f >> (bits - 8));
        return uint8_t(f * 255u / ((1u << bits) - 1u));
    }
};

Field fieldOf(uint32_t mask)
{
    Field f;
    f.mask = mask;
    // Without this exit the loop below would never end, since a zero mask has no set bit to stop
    // at.
    if (!mask)
        return f;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++f.shift;
    }
    while (mask & 1u) {
        mask >>= 1;
        ++f.bits;
    }
    return f;
}

}  // namespace

bool prepareBitmapFile(const uint8_t* file, size_t len, BitmapFileView& view, std::string* why, uint64_t maxPixels)
{
    view = BitmapFileView{};
    if (!file || len < BITMAPFILEHEADER_SIZE + 4)
        return refuse(why, "the file is too short to be a bitmap");
    const BitmapFileHeader bf = readFileHeader(file);
    if (bf.bfType != 0x4D42)
        return refuse(why, "it does not start with \"BM\"");
    // The file header's size bounds what is read, but never beyond what the file holds.
    const size_t held = std::min<size_t>(len, bf.bfSize);
    const uint32_t headerSize = getLE32(file + BITMAPFILEHEADER_SIZE);
    if (headerSize == OS2_HEADER_SIZE)
        return refuse(why, "it has an OS/2 header, which this program does not read");
    // The first test guarantees that held exceeds the file header, so the subtraction in the last
    // one cannot wrap.
    if (held < BITMAPFILEHEADER_SIZE + BITMAPINFOHEADER_SIZE || headerSize < BITMAPINFOHEADER_SIZE ||
        headerSize > held - BITMAPFILEHEADER_SIZE)
        return refuse(why, "its header is cut short or of an unknown size");
    const BitmapInfoHeader b = readInfoHeader(file + BITMAPFILEHEADER_SIZE);
    if (bf.bfOffBits < BITMAPFILEHEADER_SIZE + headerSize || bf.bfOffBits >= held)
        return refuse(why, "its pixel offset lies outside the file");

    const uint16_t bits = b.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return refuse(why, "it has " + std::to_string(bits) + " bits per pixel (1, 4, 8, 24 and 32 can be read)");
    const uint32_t c = b.biCompression;
    const bool known = c == BI_RGB || (c == BI_RLE8 && bits == 8) || (c == BI_RLE4 && bits == 4) ||
                       (c == BI_BITFIELDS && bits == 32);
    if (!known)
        return refuse(why, "it uses compression " + std::to_string(c) + " with " + std::to_string(bits) +
                               " bits per pixel, which this program does not read");
    if (b.biWidth <= 0 || b.biHeight == 0)
        return refuse(why, "it has no pixels");
    const bool topDown = b.biHeight < 0;
    const uint64_t w = uint64_t(b.biWidth);
    // Widened before negating, because the lowest 32-bit height has no positive 32-bit
    // counterpart.
    const uint64_t h = topDown ? uint64_t(-int64_t(b.biHeight)) : uint64_t(b.biHeight);
    if (topDown && (c == BI_RLE8 || c == BI_RLE4))
        return refuse(why, "a top-down bitmap cannot be run-length encoded");
    if (w > 0xFFFF || h > 0xFFFF || w * h > maxPixels)
        return refuse(why, "it is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)");

    const uint8_t* info = file + BITMAPFILEHEADER_SIZE;
    const uint8_t* pixels = file + bf.bfOffBits;
    const size_t pixelBytes = held - bf.bfOffBits;
    const uint64_t stride = dibRowBytes(int64_t(w), bits);
    // Run-length data has no size that follows from the dimensions, so decodeRle checks its length
    // as it reads.
    if (c != BI_RLE8 && c != BI_RLE4 && stride * h > pixelBytes)
        return refuse(why, "its pixels are cut short");

    if (bits <= 8) {
        // Zero means a full table, such as 16 entries for 4 bits. The count comes from the file,
        // so 64 bits keep 4 * n from wrapping in the check below.
        const uint64_t n = b.biClrUsed ? uint64_t(b.biClrUsed) : (uint64_t(1) << bits);
        if (headerSize + 4 * n > held - BITMAPFILEHEADER_SIZE)
            return refuse(why, "its colour table (" + std::to_string(n) + " colours) runs past the end of the file");
        if (c == BI_RGB && !topDown) {
            // The form loadDIB reads as it stands.
            view.dib = info;
            view.dibLength = held - BITMAPFILEHEADER_SIZE;
            view.bits = pixels;
            view.bitsLength = pixelBytes;
            return true;
        }
        // A file may declare more than 256 entries, but an 8-bit pixel cannot reach them.
        const uint32_t colours = uint32_t(std::min<uint64_t>(n, 256));
        if (!startOutput(view.converted, uint32_t(w), uint32_t(h), colours, why))
            return false;
        std::copy(info + headerSize, info + headerSize + 4 * colours, view.converted.data() + BITMAPINFOHEADER_SIZE);
        Output out{view.converted, uint32_t(w), uint32_t(h), uint32_t(dibRowBytes(int64_t(w), 8)), colours};
        if (c == BI_RLE8 || c == BI_RLE4) {
            if (!decodeRle(pixels, pixelBytes, c == BI_RLE4, out, why))
                return false;
        } else {
            // Only uncompressed top-down files get here, so biHeight is negative in b; the copy
            // gives pixel() a positive height.
            BitmapInfoHeader src = b;
            src.biHeight = int32_t(h);
            for (uint32_t y = 0; y < h; ++y) {
                // Row y from the top is stored first in a top-down file.
                uint8_t* to = out.row(uint32_t(h) - 1 - y);
                const uint16_t fromRow = uint16_t(h - 1 - y);  // pixel() counts bottom-up storage
                for (uint32_t x = 0; x < w; ++x)
                    to[x] = pixel(&src, pixels, fromRow, uint16_t(x));
            }
        }
    } else {
        // The layout of 32-bit pixels that come without masks; the top byte is ignored.
        Field red = fieldOf(0x00FF0000), green = fieldOf(0x0000FF00), blue = fieldOf(0x000000FF);
        if (c == BI_BITFIELDS) {
            // The masks end the header of a larger header, or follow a 40-byte one.
            const size_t at = headerSize >= 52 ? BITMAPFILEHEADER_SIZE + 40 : BITMAPFILEHEADER_SIZE + headerSize;
            // The masks must lie inside the file and also end before the pixels begin.
            if (at + 12 > held || at + 12 > bf.bfOffBits)
                return refuse(why, "its colour masks are missing");
            red = fieldOf(getLE32(file + at));
            green = fieldOf(getLE32(file + at + 4));
            blue = fieldOf(getLE32(file + at + 8));
        }
        // First pass: the distinct colours in order of first appearance from the top left.
        std::unordered_map<uint32_t, uint8_t> index;
        std::vector<uint32_t> order;
        const size_t step = bits / 8;
        auto colourAt = [&](uint32_t y, uint32_t x) {
            const uint32_t stored = topDown ? y : uint32_t(h) - 1 - y;
            const uint8_t* p = pixels + size_t(stored) * size_t(stride) + size_t(x) * step;
            if (bits == 24)
                return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            const uint32_t v = getLE32(p);
            return uint32_t(red.get(v)) << 16 | uint32_t(green.get(v)) << 8 | blue.get(v);
        };
        uint32_t last = 0;
        bool haveLast = false;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t rgb = colourAt(y, x);
                // Neighbouring pixels often repeat, and this spares them the map lookup.
                if (haveLast && rgb == last)
                    continue;
                last = rgb;
                haveLast = true;
                if (index.count(rgb))
                    continue;
                // Tested before inserting, so the position stored below is at most 255 and fits
                // its byte.
                if (order.size() == 256)
                    return refuse(why, "it has more than 256 colours");
                index.emplace(rgb, uint8_t(order.size()));
                order.push_back(rgb);
            }
        if (!startOutput(view.converted, uint32_t(w), uint32_t(h), uint32_t(order.size()), why))
            return false;
        uint8_t* table = view.converted.data() + BITMAPINFOHEADER_SIZE;
        for (size_t k = 0; k < order.size(); ++k) {
            table[4 * k + 0] = uint8_t(order[k]);
            table[4 * k + 1] = uint8_t(order[k] >> 8);
            table[4 * k + 2] = uint8_t(order[k] >> 16);
        }
        Output out{view.converted, uint32_t(w), uint32_t(h), uint32_t(dibRowBytes(int64_t(w), 8)),
                   uint32_t(order.size())};
        // Second pass: the first one recorded every colour, so each lookup finds its entry. y
        // counts from the top, hence the flipped output row.
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* to = out.row(uint32_t(h) - 1 - y);
            for (uint32_t x = 0; x < w; ++x)
                to[x] = index[colourAt(y, x)];
        }
    }
    // Set only now that the buffer has its final size; resizing converted later would leave dib
    // dangling. The view's bits and bitsLength keep their reset values for converted images.
    view.dib = view.converted.data();
    view.dibLength = view.converted.size();
    return true;
}
