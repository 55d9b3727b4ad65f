/*
 * Turns a PNG picture held in memory into cell states with a palette, and states back into a PNG,
 * through libpng. On reading, decode brings the samples to one byte each, then readPng maps them
 * to states by palette index, grey level or order of first appearance and cuts out the window that
 * fits the world. Both directions share one Io record with the callbacks, and libpng errors jump
 * back to the setjmp in decode or writePng, which frees the libpng structures and reports the
 * message.
 */
#include "interop/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <map>

namespace interop {

namespace {

// What a file may make us allocate: at most 16 million pixels (or the world's cells, when
// the world is larger) of at most 16384 a side.
constexpr uint32_t MAX_SIDE = 16384;
constexpr uint64_t MIN_PIXEL_LIMIT = uint64_t(16) << 20;

// Handed to libpng as both its error pointer and its I/O pointer. Reading uses data, len and pos,
// writing uses out; an empty message means that no cause was recorded, and the failure branches
// then report a lack of memory.
struct Io {
    const uint8_t* data = nullptr;
    size_t len = 0, pos = 0;
    std::vector<uint8_t>* out = nullptr;
    char message[256] = "";
};

// libpng requires that an error handler does not return. The text is copied before the jump
// because it may lie in a stack frame that the jump discards; longer texts are cut to 255
// characters.
void onError(png_structp png, png_const_charp msg)
{
    Io* io = static_cast<Io*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "%s", msg ? msg : "libpng error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep dst, png_size_t n)
{
    Io* io = static_cast<Io*>(png_get_io_ptr(png));
    // pos never passes len, so the subtraction cannot wrap, whereas pos + n could overflow.
    if (n > io->len - io->pos)
        png_error(png, "the file is cut short");
    std::memcpy(dst, io->data + io->pos, n);
    io->pos += n;
}

void writeBytes(png_structp png, png_bytep src, png_size_t n)
{
    Io* io = static_cast<Io*>(png_get_io_ptr(png));
    io->out->insert(io->out->end(), src, src + n);
}

void flushBytes(png_structp) {}

// colourType and bitDepth describe the file as stored, channels and rowBytes the samples after
// conversion. A 16-bit grey picture therefore has bitDepth 16 but one byte per pixel here.
struct Decoded {
    uint32_t w = 0, h = 0;
    int colourType = 0, bitDepth = 0, channels = 0;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::array<uint8_t, 3>> palette;
};

// The libpng part, kept apart so that its long jumps cross nothing but plain data and
// objects that live above the jump target.
bool decode(Io& io, Decoded& d, uint64_t maxPixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
    if (!png) {
        std::snprintf(io.message, sizeof io.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // setjmp returns 0 at first; a later libpng error comes back here with 1. rows is declared
    // above it so that the jump does not skip its destruction.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (!io.message[0])
            std::snprintf(io.message, sizeof io.message, "out of memory");
        return false;
    }
    png_set_read_fn(png, &io, readBytes);
    // The limits must be set before the header is read. The side limit alone would still let
    // through 16384 * 16384 = 268435456 pixels, hence the check on the product below.
    png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (uint64_t(w) * h > maxPixels) {
        std::snprintf(io.message, sizeof io.message, "the picture has more than %llu pixels",
                      static_cast<unsigned long long>(maxPixels));
        png_longjmp(png, 1);
    }
    d.w = w;
    d.h = h;
    d.colourType = type;
    d.bitDepth = depth;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pal = nullptr;
        int n = 0;
        if (png_get_PLTE(png, info, &pal, &n) && pal)
            for (int i = 0; i < n && i < 256; ++i)
                d.palette.push_back({pal[i].red, pal[i].green, pal[i].blue});
    }
    if (depth == 16)
        png_set_strip_16(png);
    // Packing gives samples of 1, 2 or 4 bits a byte each without scaling them: a 2-bit 3 stays 3,
    // so it still serves as a palette index or grey level.
    if (depth < 8)
        png_set_packing(png);
    // Without alpha, grey pictures have one channel and colour ones three, which the branches in
    // readPng rely on.
    if (type & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    // The conversions have to be requested before this call; only after it do the channel count
    // and row size describe the converted rows.
    png_read_update_info(png, info);
    d.channels = png_get_channels(png, info);
    d.rowBytes = png_get_rowbytes(png, info);
    d.pixels.resize(d.rowBytes * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = d.pixels.data() + size_t(y) * d.rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool readPng(const uint8_t* data, size_t len, ForeignPattern& out, std::string& error, int worldW, int worldH)
{
    Io io;
    io.data = data;
    io.len = len;
    Decoded d;
    // A negative side counts as 0, since its conversion to uint64_t would give an enormous limit.
    const uint64_t cells = uint64_t(std::max(worldW, 0)) * uint64_t(std::max(worldH, 0));
    if (!decode(io, d, std::max(MIN_PIXEL_LIMIT, cells))) {
        error = std::string("the PNG file is damaged or unsupported: ") + io.message;
        return false;
    }
    const uint32_t w = d.w, h = d.h;
    std::vector<uint8_t> states(size_t(w) * h);
    if (d.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&states[size_t(y) * w], &d.pixels[size_t(y) * d.rowBytes], w);
        out.palette = d.palette;
    } else if (d.channels == 1) {
        // Grey samples are used as states directly, and 16-bit ones were already reduced to 8
        // bits. With 2 bits there are 4 levels, whose palette greys come out as 0, 85, 170 and
        // 255.
        const int depth = d.bitDepth > 8 ? 8 : d.bitDepth;
        const int levels = 1 << depth;
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&states[size_t(y) * w], &d.pixels[size_t(y) * d.rowBytes], w);
        for (int v = 0; v < levels; ++v) {
            const uint8_t g = uint8_t(v * 255 / (levels - 1));
            out.palette.push_back({g, g, g});
        }
    } else {
        // Colours are numbered in reading order, so the top left pixel's colour becomes state 0,
        // the dead state. The size is tested before a colour is added, which keeps the highest
        // number at 255.
        std::map<uint32_t, uint8_t> index;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = &d.pixels[size_t(y) * d.rowBytes + size_t(x) * 3];
                const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                auto it = index.find(rgb);
                if (it == index.end()) {
                    if (index.size() == 256) {
                        error = "the picture has more than 256 colours, which do not fit 256 states";
                        return false;
                    }
                    it = index.emplace(rgb, uint8_t(index.size())).first;
                    out.palette.push_back({p[0], p[1], p[2]});
                }
                states[size_t(y) * w + x] = it->second;
            }
    }
    out.hasPalette = true;
    out.multiState = true;
    // As a bitmap is placed: a smaller picture centred, a larger one cut to its middle. The
    // whole picture is its box, dead cells and all.
    const int64_t dx = (int64_t(worldW) - int64_t(w)) / 2 - worldW / 2;
    // In a world 200 high, a picture of 50 rows gets (200 - 50) / 2 - 100 = -25 and spans -25 to
    // 25; one of 300 rows gets -150.
    const int64_t dy = (int64_t(worldH) - int64_t(h)) / 2 - worldH / 2;
    out.box = {dx, dy, dx + int64_t(w), dy + int64_t(h)};
    out.window = keptWindow(out.box, worldW, worldH);
    const Box& win = out.window;
    out.states.assign(size_t(win.width()) * size_t(win.height()), 0);
    for (int64_t y = win.y0; y < win.y1; ++y)
        for (int64_t x = win.x0; x < win.x1; ++x) {
            // Subtracting dx and dy leads from pattern coordinates back to the picture's pixel.
            const uint8_t s = states[size_t(y - dy) * w + size_t(x - dx)];
            out.states[size_t(y - win.y0) * size_t(win.width()) + size_t(x - win.x0)] = s;
            out.live += s != 0;
        }
    // Beyond the window only the count matters.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (states[size_t(y) * w + x] && (int64_t(x) + dx < win.x0 || int64_t(x) + dx >= win.x1 ||
                                              int64_t(y) + dy < win.y0 || int64_t(y) + dy >= win.y1))
                ++out.live;
    return true;
}

// Each state is written unchanged as an 8-bit palette index. The states must hold at least W * H
// cells, row by row; after a failure file may contain part of a picture.
bool writePng(const std::vector<uint8_t>& states, int W, int H, const std::vector<std::array<uint8_t, 3>>& palette,
              std::vector<uint8_t>& file, std::string& error)
{
    if (W <= 0 || H <= 0 || states.size() < size_t(W) * size_t(H)) {
        error = "the world has no cells";
        return false;
    }
    Io io;
    file.clear();
    io.out = &file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Both are set up before setjmp, so an error jump passes over no constructor.
    std::vector<png_bytep> rows(static_cast<size_t>(H));
    png_color colours[256] = {};
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        error = std::string("the PNG file cannot be made: ") + (io.message[0] ? io.message : "out of memory");
        return false;
    }
    png_set_write_fn(png, &io, writeBytes, flushBytes);
    png_set_IHDR(png, info, png_uint_32(W), png_uint_32(H), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (size_t i = 0; i < 256 && i < palette.size(); ++i)
        colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    // All 256 entries are written so that every possible state has a colour; those the given
    // palette lacks stay black.
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    // The rows point straight into states, without a copy; the cast is there because libpng takes
    // non-const row pointers.
    for (int y = 0; y < H; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(&states[size_t(y) * size_t(W)]);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// For a world of the default size: states needs at least 320 * 200 = 64000 cells.
bool writePng(const std::vector<uint8_t>& states, const std::vector<std::array<uint8_t, 3>>& palette,
              std::vector<uint8_t>& file, std::string& error)
{
    return writePng(states, WORLD_W, WORLD_H, palette, file, error);
}

}  // namespace interop
