/*
 * Checks the reading and writing of the world as Windows bitmaps by calling makeDIB,
 * savePatternBitmap, loadBitmapFile and loadDIB on the global amap, vgapal and ascreen. The input
 * is the program's own output, pictures made by the image tool, or headers and pixels built by
 * hand, and the results are compared byte by byte or colour by colour. Tests of refused input fill
 * the world first, take a snapshot(), try the load and then call expectUnchanged(). Loads get
 * their data as a pointer and a length, so a test can cut or damage a file in memory.
 */
#include <sys/stat.h>

#include <algorithm>

#include "display/dib.h"
#include "display/experiment.h"
#include "displayfixture.h"
#include "tests/devicefile.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// A source picture as plain RGB, written as PPM for the image tool.
struct Picture {
    int w = 0;
    int h = 0;
    // Pixels row by row from the top, w * h of them. at() computes its index from that order and
    // checks no bounds.
    std::vector<Rgb> px;
    const Rgb& at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// The colour function is called with y in the outer loop, which gives px the order that
// Picture::at() expects.
template <typename F>
Picture makePicture(int w, int h, F colour)
{
    Picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.px.push_back(colour(x, y));
    return p;
}

void writePpm(const std::string& file, const Picture& p)
{
    // A binary PPM is this text header, one whitespace byte after the 255, and then three raw
    // bytes per pixel with no row padding.
    std::string out = "P6 " + std::to_string(p.w) + " " + std::to_string(p.h) + " 255\n";
    for (const Rgb& c : p.px)
        out.append(reinterpret_cast<const char*>(c.data()), 3);
    writeFile(file, out);
}

// Runs ImageMagick's convert; fails the test when the tool is missing.
bool convert(const std::string& args)
{
    const std::string cmd = "convert " + args + " 2>&1";
    const int rc = std::system(cmd.c_str());
    // EXPECT only records the failure and goes on, so the result is returned as well: callers put
    // the call in ASSERT_TRUE to stop before they read a file that was not written.
    EXPECT_EQ(rc, 0) << "convert failed (scripts/setup.sh installs imagemagick): " << cmd;
    return rc == 0;
}

// What a refused load must leave alone. The plane and palette are copies, while device is a
// borrowed pointer kept for its address: expectUnchanged compares it and does not read through it.
struct Snapshot {
    Bytes plane;
    PaletteTable palette;
    const DevicePalette* device;
    Boolean own;
};

Snapshot snapshot()
{
    return {Bytes(amap.oldv(), amap.oldv() + PLANE_SIZE), vgapal, ascreen.sysPalette.get(), ascreen.ownPalette};
}

void expectUnchanged(const Snapshot& s)
{
    // All PLANE_SIZE bytes are compared, border included. These are EXPECTs, so one failing check
    // does not hide the others.
    EXPECT_TRUE(std::equal(s.plane.begin(), s.plane.end(), amap.oldv())) << "the world changed";
    EXPECT_TRUE(vgapal == s.palette) << "the palette changed";
    EXPECT_EQ(ascreen.sysPalette.get(), s.device);
    EXPECT_EQ(ascreen.ownPalette, s.own);
}

// A hand-made bitmap file: 4 bits per pixel, w x h, colour index (x + y) mod 16.
Bytes small4BitBitmap(int w, int h)
{
    const uint32_t row = uint32_t(dibRowBytes(w, 4));
    // File header, info header and a table of 16 entries of 4 bytes put the pixels at 118. For 10
    // x 4 pixels a row takes 8 bytes, so the file has 118 + 32 = 150 bytes.
    const uint32_t offBits = 14 + 40 + 64;
    Bytes f(offBits + row * uint32_t(h), 0);
    BitmapFileHeader bf;
    bf.bfSize = uint32_t(f.size());
    bf.bfOffBits = offBits;
    writeFileHeader(bf, f.data());
    BitmapInfoHeader bi;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biBitCount = 4;
    bi.biSizeImage = row * uint32_t(h);
    writeInfoHeader(bi, f.data() + 14);
    for (int i = 0; i < 16; ++i) {
        f[54 + 4 * i + 0] = uint8_t(16 * i);   // blue
        f[54 + 4 * i + 1] = uint8_t(255 - i);  // green
        f[54 + 4 * i + 2] = uint8_t(i);        // red
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored from the bottom up, two pixels to a byte with the left one in the
            // high half. Pixel (3, 1) has colour 4 and goes to the low half of byte 1 in the last
            // row but one. The buffer starts as zeros, so OR is enough to set each half.
            uint8_t& b = f[offBits + uint32_t(h - 1 - y) * row + uint32_t(x / 2)];
            b |= uint8_t(((x + y) % 16) << (x % 2 ? 0 : 4));
        }
    return f;
}

}  // namespace

class BitmapTest : public DisplayTest {};

TEST_F(BitmapTest, PackedDibOfTheWorld)
{
    // Plane bytes are not state numbers: byte 0x80 holds state 1 and 0x01 holds state 2. The DIB
    // has to contain the state numbers, so the values checked below differ from those set here.
    amap.oldv()[cellOffset(0, 0)] = 0x80;      // state 1, top left
    amap.oldv()[cellOffset(319, 199)] = 0x01;  // state 2, bottom right
    amap.oldv()[cellOffset(5, 0)] = 0xFF;
    vgapal[2] = {32, 1, 63};
    uint32_t length = 0;
    auto dib = ascreen.makeDIB(amap.oldv(), &length);
    ASSERT_TRUE(dib);
    // 40 bytes of header, 256 * 4 = 1024 of colour table and 320 * 200 = 64000 of pixels. The
    // pixels therefore start at 1064.
    ASSERT_EQ(length, 65064u);
    const Bytes header(dib.get(), dib.get() + 40);
    // Little-endian fields: width 0x140 = 320, height 200, 1 plane, 8 bits, no compression, and
    // 0xFA00 = 64000 bytes of pixels.
    EXPECT_EQ(header, (Bytes{40,   0,    0, 0, 0x40, 1,    0, 0, 200,  0,    0, 0, 1, 0, 8, 0, 0, 0, 0, 0,
                             0x00, 0xFA, 0, 0, 0xBC, 0x0E, 0, 0, 0xBC, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const uint8_t* table = dib.get() + 40;
    // Entry 2 starts at byte 8. The 6-bit parts are widened as v * 255 / 63, rounded down: red 32
    // gives 129, green 1 gives 4 and blue 63 gives 255. The fourth byte is reserved and 0.
    EXPECT_EQ(Bytes(table + 8, table + 12), (Bytes{255, 4, 129, 0}));  // blue, green, red of state 2
    EXPECT_EQ(Bytes(table + 4, table + 8), (Bytes{0, 255, 0, 0}));
    const uint8_t* pixels = dib.get() + 1064;
    // The top row is row 199 in storage and starts at 199 * 320 = 63680. The bottom right cell is
    // in the first stored row, at 319.
    EXPECT_EQ(pixels[63680], 1);  // top row is stored last
    EXPECT_EQ(pixels[63685], 0xFF);
    EXPECT_EQ(pixels[319], 2);
    // Three cells were set, so the other pixels must all be 0.
    EXPECT_EQ(std::count(pixels, pixels + 64000, 0), 64000 - 3);

    // The length is optional: a null pointer must still give a DIB.
    EXPECT_TRUE(ascreen.makeDIB(amap.oldv(), nullptr));
}

TEST_F(BitmapTest, SavedBitmapFileLayout)
{
    randomWorld(3);
    ASSERT_TRUE(savePatternBitmap(path("w.bmp").c_str()));
    const Bytes file = readFile(path("w.bmp"));
    // The 65064 bytes of the packed DIB after a 14-byte file header. In the header bytes below,
    // 0xFE36 is this size and 0x0436 = 1078 is the pixel offset, 14 + 1064.
    ASSERT_EQ(file.size(), 65078u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 14), (Bytes{'B', 'M', 0x36, 0xFE, 0, 0, 0, 0, 0, 0, 0x36, 4, 0, 0}));
    EXPECT_EQ(getLE32(&file[2]), 65078u);
    EXPECT_EQ(getLE32(&file[10]), 1078u);
    auto dib = ascreen.makeDIB(amap.oldv(), nullptr);
    EXPECT_TRUE(std::equal(file.begin() + 14, file.end(), dib.get()));
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(BitmapTest, RoundTripKeepsTheWorldAndLowersMostColoursByOne)
{
    randomWorld(5);
    // The factors 1, 5 and 11 are odd, so modulo 64 each component runs through all 64 values,
    // four times over the 256 states.
    for (int s = 0; s < 256; ++s)  // every 6-bit value in every component somewhere
        vgapal[s] = {uint8_t(s % 64), uint8_t((s * 5) % 64), uint8_t((s * 11 + 3) % 64)};
    const PaletteTable saved = vgapal;
    // The border is 0 after randomWorld, so a load that clears it still matches. Bytes from
    // PLANE_USED on are left out of the comparison.
    const Bytes world(amap.oldv(), amap.oldv() + PLANE_USED);
    ASSERT_TRUE(savePatternBitmap(path("rt.bmp").c_str()));
    const Bytes file = readFile(path("rt.bmp"));

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "bitmap file" : "packed DIB");
        // A different world, the default palette and ownPalette set to True make sure that a load
        // which did nothing, or the result of the first pass, cannot pass the checks.
        randomWorld(77);
        resetPalette();
        ascreen.ownPalette = True;
        // The packed DIB is the same file without its 14-byte file header, so both entry points
        // must give the same result.
        const Boolean ok = pass == 0 ? ascreen.loadBitmapFile(file.data(), file.size(), amap.oldv())
                                     : ascreen.loadDIB(file.data() + 14, file.size() - 14, amap.oldv(), nullptr, 0);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(std::equal(world.begin(), world.end(), amap.oldv()));
        for (int s = 0; s < 256; ++s)
            for (int k = 0; k < 3; ++k) {
                const int v = saved[s][k];
                // Widening and narrowing both round down: 32 becomes 129 and comes back as 129 *
                // 63 / 255 = 31. Only multiples of 21 widen to a whole number, such as 21 to 85,
                // and come back unchanged.
                const bool exact = v == 0 || v == 21 || v == 42 || v == 63;
                EXPECT_EQ(vgapal[s][k], exact ? v : v - 1) << "state " << s;
            }
        EXPECT_FALSE(ascreen.ownPalette);
        ASSERT_TRUE(ascreen.sysPalette);
        // The device palette is indexed by plane byte, not by state, so state 9 is looked up
        // through byteOf(9).
        EXPECT_EQ(ascreen.sysPalette->palPalEntry[byteOf(9)].peRed, colour8(vgapal[9][0]));
    }
}

TEST(BitmapPixel, BitOrderWithinBytesAndRowsBottomUp)
{
    BitmapInfoHeader b;
    b.biWidth = 10;
    b.biHeight = 2;
    // Rows are padded to four bytes; the top row (row 0) is stored second.
    const uint8_t bits4[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0, 0, 0};
    const uint8_t bits1[] = {0x80, 0x40, 0, 0, 0x01, 0xC0, 0, 0};
    const uint8_t bits8[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0, 0};
    struct Case {
        uint16_t count;
        const uint8_t* bits;
        uint16_t row, col;
        uint8_t want;
    };
    // In 4 bits the left pixel is the high half: row 0 starts with 0xAB, so its columns 0 and 1
    // are 0xA and 0xB. In 1 bit the highest bit is leftmost: row 0 is 0x01, 0xC0, so columns 7, 8
    // and 9 are set across the byte boundary.
    for (Case c :
         {Case{4, bits4, 0, 0, 0xA}, Case{4, bits4, 0, 1, 0xB}, Case{4, bits4, 1, 0, 0x0}, Case{4, bits4, 1, 9, 0x9},
          Case{4, bits4, 0, 9, 0x4}, Case{1, bits1, 0, 7, 1}, Case{1, bits1, 0, 8, 1}, Case{1, bits1, 0, 9, 1},
          Case{1, bits1, 0, 0, 0}, Case{1, bits1, 1, 0, 1}, Case{1, bits1, 1, 9, 1}, Case{1, bits1, 1, 1, 0},
          Case{8, bits8, 0, 0, 11}, Case{8, bits8, 1, 9, 10}}) {
        b.biBitCount = c.count;
        EXPECT_EQ(pixel(&b, c.bits, c.row, c.col), c.want) << c.count << " bits, row " << c.row << " col " << c.col;
    }
}

// Bitmaps written by another program: placed in the middle of the world or cropped to
// its middle, their colours through their own tables.
TEST_F(BitmapTest, ForeignBitmapsAreCentredOrCropped)
{
    const std::vector<Rgb> twelve = {{0, 0, 0},     {255, 0, 0},     {0, 255, 0},   {0, 0, 255},
                                     {255, 255, 0}, {0, 255, 255},   {255, 0, 255}, {128, 64, 32},
                                     {12, 200, 99}, {250, 250, 250}, {40, 40, 40},  {90, 180, 20}};
    struct Case {
        const char* name;
        Picture picture;
        const char* options;
        uint16_t bits;
        // Half the difference in size, rounded down. A 100 x 50 image lands at (320 - 100) / 2 =
        // 110 and (200 - 50) / 2 = 75; a 330 x 215 image starts at source column 5 and row 15 / 2
        // = 7.
        int dstCol, dstRow, srcCol, srcRow;  // where the image lands / what it is cut to
    };
    const std::vector<Case> cases = {
        {"1-bit 640x480",
         makePicture(640, 480,
                     [](int x, int y) {
                         return (x * 7 + y * 3) % 5 == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
                     }),
         "-type Palette", 1, 0, 0, 160, 140},
        {"4-bit 100x50", makePicture(100, 50, [&](int x, int y) { return twelve[(x / 7 + y / 5) % 12]; }),
         "-type Palette", 4, 110, 75, 0, 0},
        {"8-bit 330x215",
         makePicture(330, 215,
                     [](int x, int y) {
                         // Up to 200 different colours, too many for 4 bits and few enough for an
                         // 8-bit table.
                         int i = (x + 3 * y) % 200;
                         return Rgb{uint8_t(i), uint8_t(i * 7 % 256), uint8_t(255 - i)};
                     }),
         "-type Palette", 8, 0, 0, 5, 7},
        {"8-bit 7x3",
         makePicture(7, 3,
                     [](int x, int y) {
                         return Rgb{uint8_t(30 * x), uint8_t(60 * y), uint8_t(9 * (x + y))};
                     }),
         "-type Palette -colors 256", 8, 156, 98, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePpm(path("src.ppm"), c.picture);
        ASSERT_TRUE(convert(path("src.ppm") + " " + c.options + " -compress None BMP3:" + path("img.bmp")));
        const Bytes file = readFile(path("img.bmp"));
        ASSERT_GE(file.size(), 54u);
        const BitmapInfoHeader bi = readInfoHeader(&file[14]);
        // The tool picks the depth from the number of colours, so this check makes sure that each
        // case tests the depth it is meant for.
        ASSERT_EQ(bi.biBitCount, c.bits) << "the tool chose another depth";
        ASSERT_EQ(bi.biCompression, BI_RGB);
        // A colour count of 0 in the header stands for a full table, 2 to the power of the bit
        // count.
        const uint32_t n = bi.biClrUsed ? bi.biClrUsed : 1u << bi.biBitCount;

        randomWorld(1);
        resetPalette();
        ASSERT_TRUE(ascreen.loadBitmapFile(file.data(), file.size(), amap.oldv()));

        const int w = std::min(c.picture.w, WORLD_W), h = std::min(c.picture.h, WORLD_H);
        int wrong = 0;
        // Runs over the whole plane with its border, hence the - 1 below. Cells outside the image
        // must be 0, although randomWorld had filled the visible ones.
        for (int r = 0; r < PLANE_ROWS; ++r)
            for (int col = 0; col < PLANE_ROW; ++col) {
                const uint8_t cell = amap.oldv()[size_t(r) * PLANE_ROW + size_t(col)];
                const int x = col - 1 - c.dstCol, y = r - 1 - c.dstRow;
                if (x >= 0 && x < w && y >= 0 && y < h) {
                    const Rgb& src = c.picture.at(x + c.srcCol, y + c.srcRow);
                    const Rgb want = {colour6(src[0]), colour6(src[1]), colour6(src[2])};
                    // Compares colours and not state numbers, because the tool is free to order
                    // its colour table as it likes.
                    wrong += vgapal[stateOf(cell)] != want;
                    if (c.bits == 1)
                        wrong += cell != 0 && cell != 0x80;
                } else {
                    wrong += cell != 0;
                }
            }
        EXPECT_EQ(wrong, 0);
        // A short table replaces only its own entries, and the rest keep the values set by
        // resetPalette() above.
        for (uint32_t s = std::min(n, 256u); s < 256; ++s)
            EXPECT_EQ(vgapal[s], defaultPalette[s]) << "entry " << s << " is past the colour table";
    }
}

TEST_F(BitmapTest, TrueColourBitmapsOfManyColoursAreRefusedWithNothingChanged)
{
    writePpm(path("src.ppm"), makePicture(60, 40, [](int x, int y) {
                 // x * 4 and y * 6 stay below 256, so each of the 2400 pixels has a colour of its
                 // own, far more than 256 states can hold.
                 return Rgb{uint8_t(x * 4), uint8_t(y * 6), uint8_t(x ^ y)};
             }));
    struct Case {
        const char* name;
        const char* options;
    };
    for (Case c : {Case{"24-bit", "-type TrueColor"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(convert(path("src.ppm") + " " + c.options + " BMP3:" + path("img.bmp")));
        const Bytes file = readFile(path("img.bmp"));
        const BitmapInfoHeader bi = readInfoHeader(&file[14]);
        ASSERT_TRUE(bi.biBitCount == 24 || bi.biCompression != BI_RGB) << "the tool wrote a plain bitmap";
        randomWorld(2);
        ascreen.createPalette();
        const Snapshot before = snapshot();
        EXPECT_FALSE(ascreen.loadBitmapFile(file.data(), file.size(), amap.oldv()));
        expectUnchanged(before);
    }
}

// Headers that claim more than the file holds, or what the placement cannot handle.
TEST_F(BitmapTest, HeadersAreCheckedAgainstTheBytesPresent)
{
    const Bytes good = small4BitBitmap(10, 4);
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        // The bit count at 28 needs the 2-byte form: four bytes there would also overwrite the
        // compression at 30, and the case would no longer test one field alone.
        int width;
    };  // width 2 or 4 bytes
    // The huge values also test for overflow. With a header size of 0xFFFFFFF0, 14 + size + 64
    // wraps to 62 in 32 bits, and with 0xFFFFFFFF colours 54 + 4 * count wraps to 50; both would
    // look as if they lay inside the file.
    const std::vector<Case> cases = {
        {"not BM", 0, 0x4D43, 2},
        {"file size short of the pixels", 2, uint32_t(good.size() - 1), 4},
        {"pixel offset past the end", 10, uint32_t(good.size()), 4},
        {"pixel offset too late for the rows", 10, 14 + 40 + 64 + 4, 4},
        {"pixel offset inside the file header", 10, 6, 4},
        {"header size 39", 14, 39, 4},
        {"header size past the end", 14, 0xFFFFFFF0u, 4},
        {"negative height beyond 16 bits", 22, uint32_t(-70000), 4},
        {"zero width", 18, 0, 4},
        {"huge width", 18, 0xFFFF, 4},
        {"width beyond 16 bits", 18, 70000, 4},
        {"height beyond the rows", 22, 5, 4},
        {"colour count past the end", 46, 0xFFFFFFFFu, 4},
        {"colour count pushing the table past the end", 46, 40, 4},
        {"2 bits", 28, 2, 2},
        {"16 bits", 28, 16, 2},
        {"24 bits", 28, 24, 2},
        {"RLE8 with 4 bits", 30, 1, 4},
        {"bit fields", 30, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        randomWorld(9);
        ascreen.createPalette();
        const Snapshot before = snapshot();
        Bytes bad = good;
        if (c.width == 2)
            putLE16(&bad[c.at], uint16_t(c.value));
        else
            putLE32(&bad[c.at], c.value);
        EXPECT_FALSE(ascreen.loadBitmapFile(bad.data(), bad.size(), amap.oldv()));
        expectUnchanged(before);
    }
    // The untouched file is taken: the cases above fail for their own reason.
    EXPECT_TRUE(ascreen.loadBitmapFile(good.data(), good.size(), amap.oldv()));
    EXPECT_EQ(stateOf(amap.oldv()[cellOffset(155, 98)]), 0);  // image (0, 0) lands at (155, 98)
    // Cell (164, 101) is the image's last pixel, (9, 3), whose colour index is 9 + 3 = 12.
    EXPECT_EQ(stateOf(amap.oldv()[cellOffset(164, 101)]), (9 + 3) % 16);
    // Entry 15 is stored as blue 240, green 240, red 15, while vgapal holds red first.
    EXPECT_EQ(vgapal[15], (Rgb{colour6(15), colour6(240), colour6(240)}));
}

// Each size and offset of a bitmap file at the largest value the bytes present allow, and
// one past it. The file is 10 x 4 pixels of 4 bits with 16 colours, 150 bytes: headers at
// 0 and 14, colour table at 54, rows of 8 bytes from 118. An accepted header gives exactly
// the world and palette that the file's bytes define read that way; a refused one changes
// nothing.
TEST_F(BitmapTest, HeaderLimits)
{
    Bytes file(150, 0);
    // The test has its own byte writer and reader, so a mistake in the program's little-endian
    // helpers cannot cancel itself out here.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            file[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, 150);   // file size
    put32(10, 118);  // pixel offset
    put32(14, 40);   // header size
    put32(18, 10);   // width
    put32(22, 4);    // height
    file[26] = 1;    // planes
    file[28] = 4;    // bits per pixel
    for (int i = 0; i < 16; ++i) {
        file[54 + 4 * size_t(i)] = uint8_t(16 * i);
        file[55 + 4 * size_t(i)] = uint8_t(255 - i);
        file[56 + 4 * size_t(i)] = uint8_t(7 * i);
    }
    // Varied bytes, so that pixels read from a wrong offset or with a wrong row length show up as
    // wrong states.
    for (size_t i = 118; i < 150; ++i)
        file[i] = uint8_t(i * 37);

    auto le32 = [](const Bytes& f, size_t at) {
        return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
    };
    // The world and palette a file defines, from its own header fields.
    auto expectTaken = [&](const Bytes& f, const PaletteTable& paletteBefore) {
        const uint32_t off = le32(f, 10), size = le32(f, 14), colours = le32(f, 46) ? le32(f, 46) : 16;
        const int w = int(le32(f, 18)), h = int(le32(f, 22));
        const size_t row = size_t((w * 4 + 31) / 32 * 4);
        Bytes plane(PLANE_SIZE, 0);
        // The bytes from PLANE_USED on are copied from the live plane, which leaves them out of
        // the comparison below.
        std::copy(amap.oldv() + PLANE_USED, amap.oldv() + PLANE_SIZE, plane.begin() + PLANE_USED);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t b = f[off + size_t(h - 1 - y) * row + size_t(x / 2)];
                const uint8_t state = x % 2 ? b & 15 : b >> 4;
                plane[cellOffset(x + (320 - w) / 2, y + (200 - h) / 2)] = byteOf(state);
            }
        const auto diff = std::mismatch(plane.begin(), plane.end(), amap.oldv());
        EXPECT_TRUE(diff.first == plane.end()) << "first wrong plane byte at " << (diff.first - plane.begin());
        // Starts from the palette before the load, so entries past the file's table must have kept
        // their random colours.
        PaletteTable pal = paletteBefore;
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* q = &f[14 + size + 4 * i];
            pal[i] = {uint8_t(q[2] * 63 / 255), uint8_t(q[1] * 63 / 255), uint8_t(q[0] * 63 / 255)};
        }
        EXPECT_TRUE(vgapal == pal) << "the palette";
    };

    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        // The pixels end at 118 + 4 * 8 = 150, the end of the file. Width 16 still fits 8-byte
        // rows, while 17 needs 12. The colour table may run into the pixels as long as it ends in
        // the file: 54 + 24 * 4 = 150 is taken, 25 colours reach 154. With header size 72 the
        // table ends at 14 + 72 + 64 = 150.
        bool taken;
    } cases[] = {
        {"file size of the file", 2, 150, true},
        {"file size one short", 2, 149, false},
        {"pixel offset where the rows just fit", 10, 118, true},
        {"pixel offset one later", 10, 119, false},
        {"width of a whole row, 16", 18, 16, true},
        {"width 17, one row more than the data", 18, 17, false},
        {"height 4, the rows present", 22, 4, true},
        {"height 5", 22, 5, false},
        {"colour table up to the end, 24 colours", 46, 24, true},
        {"25 colours", 46, 25, false},
        {"header size with the table ending at the end, 72", 14, 72, true},
        {"header size 73", 14, 73, false},
        {"header size 40", 14, 40, true},
        {"header size 39", 14, 39, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        randomWorld(11);
        randomPalette(12);
        ascreen.createPalette();
        const Snapshot before = snapshot();
        Bytes f = file;
        for (int k = 0; k < 4; ++k)
            f[c.at + size_t(k)] = uint8_t(c.value >> (8 * k));
        EXPECT_EQ(ascreen.loadBitmapFile(f.data(), f.size(), amap.oldv()), c.taken ? True : False);
        if (c.taken)
            expectTaken(f, before.palette);
        else
            expectUnchanged(before);
    }
}

TEST_F(BitmapTest, CutAtEveryByteFlippedAndRandomBitmapsAreSafe)
{
    const Bytes good = small4BitBitmap(13, 5);
    randomWorld(4);
    ascreen.createPalette();
    const Snapshot before = snapshot();
    for (size_t n = 0; n < good.size(); ++n) {
        // Exact-size buffers so that the sanitizer sees any read past the end.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
        std::copy(good.begin(), good.begin() + ptrdiff_t(n), cut.get());
        EXPECT_FALSE(ascreen.loadBitmapFile(cut.get(), n, amap.oldv())) << "cut at " << n;
        // Below 14 bytes there is no DIB part, and n - 14 would wrap round to a huge size.
        if (n >= 14) {
            EXPECT_FALSE(ascreen.loadDIB(cut.get() + 14, n - 14, amap.oldv(), nullptr, 0)) << "cut at " << n;
        }
    }
    // One check after the loop is enough, as none of the cut files may change anything.
    expectUnchanged(before);

    TestRandom r(31);
    // Flips each bit of both headers and of the first two colour entries. Some of these files are
    // still valid, for example with another shade of blue, so the result is not checked: the point
    // is that no read or write leaves its buffer.
    for (size_t at = 0; at < 14 + 40 + 8; ++at)
        for (int k = 0; k < 8; ++k) {
            Bytes flipped = good;
            flipped[at] ^= uint8_t(1u << k);
            std::unique_ptr<uint8_t[]> exact(new uint8_t[flipped.size()]);
            std::copy(flipped.begin(), flipped.end(), exact.get());
            ascreen.loadBitmapFile(exact.get(), flipped.size(), amap.oldv());
        }
    for (int k = 0; k < 2000; ++k) {
        const size_t n = r.next() % 300;
        std::unique_ptr<uint8_t[]> junk(new uint8_t[n ? n : 1]);
        for (size_t i = 0; i < n; ++i)
            junk[i] = uint8_t(r.next());
        // Odd rounds get the signature, since random bytes would seldom pass that check and reach
        // the later ones. Half of those also get a low bit count to go further still.
        if (n >= 2 && k % 2) {
            junk[0] = 'B';
            junk[1] = 'M';
        }
        if (n >= 30 && k % 4 == 1)
            putLE16(&junk[28], uint16_t(1u << (r.next() % 4)));  // 1, 2, 4 or 8 bits
        ascreen.loadBitmapFile(junk.get(), n, amap.oldv());
        ascreen.loadDIB(junk.get(), n, amap.oldv(), nullptr, 0);
    }
}

TEST_F(BitmapTest, BitmapSaveFailuresAreReportedAndKeepTheOldFile)
{
    EXPECT_FALSE(savePatternBitmap(path("no/such/dir.bmp").c_str()));
    EXPECT_EQ(messages.messages(), (std::vector<std::string>{"Cannot create bitmap file."}));
    messages.clear();

    const std::string target = path("old.bmp");
    writeFile(target, std::string("old contents"));
    // The limit of 30000 bytes is below the 65078 of a bitmap, so the write fails part of the way.
    // The child can report only through its exit code, 0 when the save failed with the expected
    // message.
    const int status = runWithFileSizeLimit(30000, [&] {
        RecordingMessageSink inChild;
        const Boolean ok = savePatternBitmap(target.c_str());
        return ok == False && inChild.messages() == std::vector<std::string>{"Cannot create bitmap file."} ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(target), Bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
    // The test's folder must hold old.bmp and nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";

    // A device that takes no bytes.
    KINETA_FULL_DEVICE_OR_SKIP(full);
    // The line above ends the test where no device can be made, so this check has to come after
    // those that need none.
    messages.clear();
    EXPECT_FALSE(savePatternBitmap(full.c_str()));
    EXPECT_EQ(messages.messages(), (std::vector<std::string>{"Cannot create bitmap file."}));
}
