// Bitmap files as other programs write them, loaded through Load Pattern: the forms that
// are taken land exactly as the same picture in plain 8-bit form, the rest fail with a
// message that says why and change nothing.
#include "display/dib.h"
#include "displayfixture.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// Runs ImageMagick's convert; fails the test when the tool is missing.
bool convert(const std::string& args)
{
    const std::string cmd = "convert " + args + " 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << "convert failed (scripts/setup.sh installs imagemagick): " << cmd;
    return rc == 0;
}

// A picture of w x h pixels from colour(x, y), written as a binary PPM.
template <typename F>
void writePicture(const std::string& file, int w, int h, F colour)
{
    std::string out = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            out.append(reinterpret_cast<const char*>(c.data()), 3);
        }
    writeFile(file, out);
}

// Six colours in bands and blocks: runs for the encoders, and first appearances that are
// not in colour order.
Rgb fewColours(int x, int y)
{
    static const Rgb six[6] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {250, 250, 0}, {0, 0, 0}, {255, 255, 255}};
    return six[(x / 5 + (y / 3) * 2 + (x * y) % 3) % 6];
}

// A hand-made 4-bit bitmap from its run-length encoded pixels.
Bytes rle4Bitmap(int w, int h, const Bytes& rle)
{
    const uint32_t offBits = 14 + 40 + 64;
    Bytes f(offBits, 0);
    BitmapFileHeader bf;
    bf.bfOffBits = offBits;
    bf.bfSize = uint32_t(offBits + rle.size());
    writeFileHeader(bf, f.data());
    BitmapInfoHeader bi;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biBitCount = 4;
    bi.biCompression = 2;
    bi.biSizeImage = uint32_t(rle.size());
    writeInfoHeader(bi, f.data() + 14);
    for (int i = 0; i < 16; ++i) {
        f[54 + 4 * i + 0] = uint8_t(16 * i);
        f[54 + 4 * i + 1] = uint8_t(255 - 16 * i);
        f[54 + 4 * i + 2] = uint8_t(i);
    }
    f.insert(f.end(), rle.begin(), rle.end());
    return f;
}

}  // namespace

class BitmapFileTest : public DisplayTest {
protected:
    // Loads a file as a pattern from a fresh, known world.
    Boolean load(const std::string& file)
    {
        randomWorld(5);
        resetPalette();
        ascreen.createPalette();
        messages.clear();
        return amap.load(file.c_str(), 0);
    }
    Bytes world() const { return Bytes(amap.oldv(), amap.oldv() + PLANE_SIZE); }
};

TEST_F(BitmapFileTest, RunLengthEncodedAndTopDownBitmapsLoadAsTheirPlainForm)
{
    writePicture(path("src.ppm"), 83, 47, fewColours);
    ASSERT_TRUE(convert(path("src.ppm") + " -type Palette -compress None BMP3:" + path("plain.bmp")));
    ASSERT_TRUE(load(path("plain.bmp")));
    const Bytes expectedWorld = world();
    const PaletteTable expectedPalette = vgapal;
    // The writer may give the encoded form a longer colour table; the colours in use agree.
    const uint32_t used = readInfoHeader(&readFile(path("plain.bmp"))[14]).biClrUsed;
    ASSERT_GT(used, 0u);

    // The plain file turned upside down in storage, with a negative height.
    Bytes topDown = readFile(path("plain.bmp"));
    {
        const BitmapFileHeader bf = readFileHeader(topDown.data());
        const BitmapInfoHeader bi = readInfoHeader(&topDown[14]);
        const size_t row = size_t(dibRowBytes(bi.biWidth, bi.biBitCount));
        const Bytes bottomUp(topDown.begin() + bf.bfOffBits, topDown.end());
        for (int y = 0; y < bi.biHeight; ++y)
            std::copy_n(bottomUp.begin() + long(row) * (bi.biHeight - 1 - y), row,
                        topDown.begin() + bf.bfOffBits + long(row) * y);
        putLE32(&topDown[22], uint32_t(-bi.biHeight));
        writeFile(path("topdown.bmp"), topDown);
    }
    ASSERT_TRUE(convert(path("src.ppm") + " -type Palette -compress RLE BMP3:" + path("rle8.bmp")));
    ASSERT_EQ(readInfoHeader(&readFile(path("rle8.bmp"))[14]).biCompression, 1u) << "the tool wrote no RLE8";

    for (const char* name : {"rle8.bmp", "topdown.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load(path(name)));
        EXPECT_TRUE(messages.entries.empty());
        EXPECT_TRUE(world() == expectedWorld) << "the cells differ from the plain bitmap's";
        EXPECT_TRUE(std::equal(vgapal.begin(), vgapal.begin() + used, expectedPalette.begin()));
    }
}

TEST_F(BitmapFileTest, FourBitRunsLiteralsAndJumpsLandWhereTheyPoint)
{
    // 6 x 3 pixels, rows from the bottom: a run of alternating 1, 2 and an end of line; a
    // literal 3, 4, 5 (two bytes, a whole word); a jump 2 right and 1 up to the top row's
    // column 5; a run of three 7s, of which only the first lies inside; end of bitmap.
    const Bytes rle = {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 2, 2, 1, 3, 0x77, 0, 1};
    writeFile(path("rle4.bmp"), rle4Bitmap(6, 3, rle));
    ASSERT_TRUE(load(path("rle4.bmp"))) << (messages.entries.empty() ? "" : messages.entries[0].text);
    // Centred: columns 157..162, rows 98..100 (the top row first).
    const int expected[3][6] = {{0, 0, 0, 0, 0, 7}, {3, 4, 5, 0, 0, 0}, {1, 2, 1, 2, 0, 0}};
    int wrong = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            wrong += stateOf(amap.oldv()[cellOffset(157 + x, 98 + y)]) != expected[y][x];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(stateOf(amap.oldv()[cellOffset(163, 98)]), 0) << "a run past the row's end is dropped";
    EXPECT_EQ(vgapal[7], (Rgb{colour6(7), colour6(255 - 112), colour6(112)}));

    // Cut before its end of bitmap: refused, nothing changed.
    writeFile(path("cut.bmp"), rle4Bitmap(6, 3, Bytes(rle.begin(), rle.begin() + 9)));
    randomWorld(5);
    const Bytes before = world();
    EXPECT_FALSE(load(path("cut.bmp")));
    EXPECT_TRUE(world() == before);
    EXPECT_TRUE(vgapal == defaultPalette);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("cut short"), std::string::npos) << messages.messages()[0];
}

TEST_F(BitmapFileTest, TrueColourPixelsOfFewColoursBecomeStatesInOrderOfFirstAppearance)
{
    writePicture(path("src.ppm"), 90, 60, fewColours);
    struct Case {
        const char* name;
        const char* options;
        uint16_t bits;
    };
    for (Case c : {Case{"24-bit", "-type TrueColor BMP3:", 24},
                   Case{"32-bit with masks", "-type TrueColorAlpha -define bmp:format=bmp4 BMP:", 32}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(convert(path("src.ppm") + " " + c.options + path("tc.bmp")));
        ASSERT_EQ(readInfoHeader(&readFile(path("tc.bmp"))[14]).biBitCount, c.bits);
        ASSERT_TRUE(load(path("tc.bmp"))) << (messages.entries.empty() ? "" : messages.entries[0].text);
        // 90 x 60 is centred at columns 115..204, rows 70..129.
        int wrong = 0, nextNew = 0;
        std::vector<int> stateOfColour(6 * 6 * 6, -1);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 90; ++x) {
                const int s = stateOf(amap.oldv()[cellOffset(115 + x, 70 + y)]);
                const Rgb src = fewColours(x, y);
                wrong += vgapal[s] != Rgb{colour6(src[0]), colour6(src[1]), colour6(src[2])};
                const int key = (src[0] % 6) * 36 + (src[1] % 6) * 6 + src[2] % 6;
                if (stateOfColour[key] < 0)
                    wrong += s != nextNew++;  // a new colour takes the next state
                stateOfColour[key] = s;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(nextNew, 6);
        EXPECT_EQ(stateOf(amap.oldv()[cellOffset(0, 0)]), 0) << "outside the image the world is cleared";
    }
}

TEST_F(BitmapFileTest, BitmapsThatCannotBeUsedSayWhyAndChangeNothing)
{
    writePicture(path("many.ppm"), 40, 30, [](int x, int y) {
        return Rgb{uint8_t(x * 6), uint8_t(y * 8), uint8_t(x ^ y)};
    });
    writePicture(path("few.ppm"), 40, 30, fewColours);
    ASSERT_TRUE(convert(path("many.ppm") + " -type TrueColor BMP3:" + path("many.bmp")));
    ASSERT_TRUE(convert(path("few.ppm") + " -type Palette BMP2:" + path("os2.bmp")));
    ASSERT_TRUE(convert(path("few.ppm") + " -type Palette -compress None BMP3:" + path("plain.bmp")));
    const Bytes plain = readFile(path("plain.bmp"));
    writeFile(path("cut.bmp"), Bytes(plain.begin(), plain.end() - 100));
    Bytes zero = plain;
    putLE32(&zero[18], 0);
    writeFile(path("zero.bmp"), zero);
    Bytes colours = plain;
    putLE32(&colours[46], 0x40000000);
    writeFile(path("colours.bmp"), colours);
    Bytes offset = plain;
    putLE32(&offset[10], 0x7FFFFFF0);
    writeFile(path("offset.bmp"), offset);

    randomWorld(5);
    const Bytes before = world();
    struct Case {
        const char* file;
        const char* why;
    };
    for (Case c :
         {Case{"many.bmp", "more than 256 colours"}, Case{"os2.bmp", "OS/2"}, Case{"cut.bmp", "pixels are cut short"},
          Case{"zero.bmp", "no pixels"}, Case{"colours.bmp", "colour table"}, Case{"offset.bmp", "pixel offset"}}) {
        SCOPED_TRACE(c.file);
        EXPECT_FALSE(load(path(c.file)));
        EXPECT_TRUE(world() == before);
        EXPECT_TRUE(vgapal == defaultPalette);
        ASSERT_EQ(messages.messages().size(), 1u);
        const std::string m = messages.messages()[0];
        EXPECT_EQ(m.rfind("Cannot load Windows bitmap file " + path(c.file) + ": ", 0), 0u) << m;
        EXPECT_NE(m.find(c.why), std::string::npos) << m;
    }
}
