/*
 * Exchanges the world, or a rectangular block of states, with the system clipboard. Copying offers
 * several forms of the same cells at once; paste takes text only when no picture is present, then
 * tries exact bitmap bytes, and falls back to converting a general image. The whole-world path
 * reads and writes the cells of amap and the shared palette vgapal through ascreen. clipboardBlock
 * and copyBlock work on the caller's vector of states instead and leave the world's cells alone.
 */
#include "shell/clipboard.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "display/dib.h"
#include "display/palette.h"
#include "display/screen.h"
#include "interop/pattern.h"
#include "interop/rle.h"
#include "interop/rulestring.h"
#include "world/foreignpattern.h"
#include "platform/messages.h"
#include "rules/foreignrule.h"
#include "platform/shellhooks.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

const QString bmpType = QStringLiteral("image/bmp");

// The packed bitmap with a file header in front: a .bmp file's bytes.
QByteArray bitmapFile(const uint8_t* dib, uint32_t length)
{
    QByteArray out(int(BITMAPFILEHEADER_SIZE + length), '\0');
    BitmapFileHeader bf;
    bf.bfSize = uint32_t(BITMAPFILEHEADER_SIZE + length);
    // The pixel offset is a constant, so the bitmap passed in must have a header and colour table
    // of exactly the size that constant assumes.
    bf.bfOffBits = BITMAP_PIXEL_OFFSET;
    writeFileHeader(bf, reinterpret_cast<uint8_t*>(out.data()));
    std::memcpy(out.data() + BITMAPFILEHEADER_SIZE, dib, length);
    return out;
}

// Puts the exact palette back after our own bitmap was pasted: the bitmap's 8-bit colours
// lose the low bits of the 6-bit ones.
void restorePalette(const QMimeData* md)
{
    const QByteArray pal = md->data(QString::fromLatin1(PaletteMimeType));
    // A format that is not on the clipboard gives an empty array, so this check also covers
    // bitmaps from other programs; they keep the palette they were loaded with. Past it, the loop
    // can read bytes 0 to 767.
    if (pal.size() != int(sizeof(PaletteTable)))
        return;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            vgapal[i][c] = uint8_t(pal[i * 3 + c]) & 63;
    // Comes after the loop because the screen palette has to be rebuilt from the finished table.
    ascreen.createPalette();
}

// An 8-bit indexed image as a packed bitmap: header, colour table, bottom-up rows.
std::vector<uint8_t> packedBitmap(const QImage& img)
{
    // The image must already be 8-bit indexed: rows are copied as one byte per pixel. The table
    // length, biClrUsed and the start of the pixels all use the same colour count and have to
    // agree.
    const uint32_t colours = uint32_t(img.colorCount());
    const uint32_t rowBytes = uint32_t(dibRowBytes(img.width(), 8));
    const uint32_t imageSize = rowBytes * uint32_t(img.height());
    std::vector<uint8_t> block(BITMAPINFOHEADER_SIZE + colours * RGBQUAD_SIZE + imageSize, 0);
    BitmapInfoHeader bi;
    bi.biWidth = img.width();
    bi.biHeight = img.height();
    bi.biBitCount = 8;
    bi.biSizeImage = imageSize;
    bi.biClrUsed = colours;
    writeInfoHeader(bi, block.data());
    uint8_t* table = block.data() + BITMAPINFOHEADER_SIZE;
    for (uint32_t i = 0; i < colours; ++i) {
        const QRgb c = img.color(int(i));
        // Bitmap tables store blue, green, red and a reserved byte, which stays 0 from the
        // vector's initial fill.
        table[i * 4 + 0] = uint8_t(qBlue(c));
        table[i * 4 + 1] = uint8_t(qGreen(c));
        table[i * 4 + 2] = uint8_t(qRed(c));
    }
    uint8_t* bits = table + colours * RGBQUAD_SIZE;
    // Rows are stored bottom first. For an image 5 wide and 3 high, DIB rows are padded to 8
    // bytes, so row 0 goes to offset 2 * 8 = 16. Only the 5 pixel bytes are copied and the padding
    // remains zero.
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(bits + size_t(img.height() - 1 - y) * rowBytes, img.constScanLine(y), size_t(img.width()));
    return block;
}

}  // namespace

void copyScreen(WorldView* view)
{
    const QImage picture = view->picture();
    // Returning here leaves whatever the clipboard already held.
    if (picture.isNull())
        return;
    QApplication::clipboard()->setImage(picture);
}

void copyMap()
{
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> dib = ascreen.makeDIB(amap.oldv(), &length);
    if (!dib)
        return;
    const QByteArray file = bitmapFile(dib.get(), length);
    auto* md = new QMimeData;
    md->setData(bmpType, file);
    // The general image is decoded from the same file bytes, so both forms show the same picture.
    md->setImageData(QImage::fromData(file, "BMP"));
    // Three bytes per colour in table order, the layout restorePalette reads back.
    QByteArray pal(int(sizeof(PaletteTable)), '\0');
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            pal[i * 3 + c] = char(vgapal[i][c]);
    md->setData(QString::fromLatin1(PaletteMimeType), pal);
    // The same world as RLE text, for programs that paste patterns as text.
    std::vector<uint8_t> rle;
    // If the RLE text cannot be written, only the text form is left out; the picture and palette
    // are still offered.
    std::string error;
    if (writeForeignPattern(interop::PatternFormat::Rle, rle, error))
        md->setText(QString::fromLatin1(reinterpret_cast<const char*>(rle.data()), int(rle.size())));
    // The clipboard takes ownership of md, so it is not deleted here.
    QApplication::clipboard()->setMimeData(md);
}

bool clipboardHoldsPatternText()
{
    const QMimeData* md = QApplication::clipboard()->mimeData();
    return md && md->hasText() && isPatternText(md->text().toStdString());
}

bool clipboardHoldsImage()
{
    const QMimeData* md = QApplication::clipboard()->mimeData();
    if (!md)
        return false;
    return md->hasFormat(bmpType) || md->hasImage();
}

void paste()
{
    const QMimeData* md = QApplication::clipboard()->mimeData();
    if (!md)
        return;
    // A picture takes precedence over text because copyMap puts both on the clipboard, and only
    // the bitmap form comes with the palette.
    const bool haveBitmap = md->hasImage();
    // Pattern text that comes without a picture (another program's copy).
    if (!haveBitmap && !md->hasFormat(bmpType) && md->hasText()) {
        bool recognised = false;
        // Out of memory while reading it refuses the text; the world is read into only
        // after the pattern was decoded.
        try {
            loadPatternText(md->text().toStdString(), recognised);
        } catch (const std::bad_alloc&) {
            showMessage("Cannot paste the pattern on the clipboard: there is not enough memory to read it.");
        }
        return;
    }
    if (md->hasFormat(bmpType)) {
        const QByteArray file = md->data(bmpType);
        if (!file.isEmpty() && ascreen.loadBitmapFile(reinterpret_cast<const uint8_t*>(file.constData()),
                                                      size_t(file.size()), amap.oldv())) {
            // Must follow the load, which brings in the bitmap's own colours; the exact palette
            // then replaces them.
            restorePalette(md);
            invalidateMain();
            return;
        }
        // If a general image is there too, a bitmap that failed to load is not yet an error and
        // the conversion below gets its turn.
        if (!haveBitmap) {
            showMessage("Clipboard bitmap is in an incompatible format.");
            return;
        }
    } else if (!haveBitmap) {
        return;
    }

    const QImage picture = qvariant_cast<QImage>(md->imageData());
    if (picture.isNull()) {
        showMessage("Can't paste device-dependent bitmap: display driverdoesn't know how to convert to DIB.");
        return;
    }
    // As the display driver would: 8 bits per pixel with a colour table.
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    if (indexed.isNull())
        return;
    const std::vector<uint8_t> block = packedBitmap(indexed);
    if (ascreen.loadDIB(block.data(), block.size(), amap.oldv(), nullptr, 0))
        invalidateMain();
    else
        showMessage("What??  Can't load converted bitmap.");
}

// The outputs are written only after the last check has passed, so a caller's block survives every
// false return.
bool clipboardBlock(std::vector<uint8_t>& states, int& w, int& h)
{
    const QMimeData* md = QApplication::clipboard()->mimeData();
    if (!md || !md->hasText())
        return false;
    const QByteArray text = md->text().toUtf8();
    const std::vector<uint8_t> data(text.begin(), text.end());
    const interop::PatternFormat format = interop::detectFormat("", data.data(), data.size());
    if (format != interop::PatternFormat::Rle && format != interop::PatternFormat::Plaintext)
        return false;
    interop::ForeignPattern p;
    std::string error;
    // A block as large as the world, whatever its size.
    if (!interop::readPattern(format, data, p, error, amap.width(), amap.height()))
        return false;
    // The cells as a load places them, Generations states made ours as a load makes them.
    // Only their box matters here, so the canvas is no larger than it (a whole large world's
    // worth for a glider would be a waste).
    const int W = int(std::clamp<int64_t>(p.box.width(), 1, amap.width()));
    // The lower limit of 1 keeps the canvas valid for an empty box, and the upper one caps it at
    // the world: in a world 512 cells high, a box of 0 gives 1, 3 gives 3 and 2000 gives 512.
    const int H = int(std::clamp<int64_t>(p.box.height(), 1, amap.height()));
    bool cropped = false;
    std::vector<uint8_t> canvas = placeForeignPattern(p, W, H, cropped);
    interop::RuleSpec spec;
    std::string ruleError;
    if (!p.rule.empty() && interop::parseRuleString(p.rule, spec, ruleError) && spec.states > 2)
        for (uint8_t& s : canvas) {
            // A negative result means the state has no counterpart, and the cell keeps its number.
            // Without a readable rule of more than two states, the canvas is used as it is.
            const int ours = interop::ourState(spec, s);
            s = uint8_t(ours < 0 ? s : ours);
        }
    // The limits start inside out so that the first live cell sets all four. If x1 is still -1
    // afterwards, there was no live cell.
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (canvas[size_t(y) * W + size_t(x)]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return false;
    // Both ends are inclusive, hence the 1: live cells in columns 2 to 4 give a width of 3.
    w = x1 - x0 + 1;
    h = y1 - y0 + 1;
    states.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            states[size_t(y) * size_t(w) + size_t(x)] = canvas[size_t(y0 + y) * W + size_t(x0 + x)];
    return true;
}

// states must hold at least w * h bytes, row after row without padding. An empty block leaves the
// clipboard untouched.
void copyBlock(const std::vector<uint8_t>& states, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    interop::RuleSpec spec;
    // Without a known rule the text is still written, but with neither a rule name nor a spec.
    const bool known = currentRuleSpec(spec);
    const std::string rle = interop::writeRleBlock(states, w, h, known ? spec.name : std::string(),
                                                   known ? &spec : nullptr);
    auto* md = new QMimeData;
    md->setText(QString::fromLatin1(rle.c_str()));
    QImage img(w, h, QImage::Format_Indexed8);
    QList<QRgb> colours;
    // All 256 entries are filled since a state byte can index any of them. Palette parts run from
    // 0 to 63 and are stretched to 0 to 255: 63 becomes 255 and 32 becomes 129.
    for (int i = 0; i < 256; ++i)
        colours.append(qRgb(vgapal[i][0] * 255 / 63, vgapal[i][1] * 255 / 63, vgapal[i][2] * 255 / 63));
    img.setColorTable(colours);
    // Copied row by row because QImage pads its scan lines to four bytes, while the block has no
    // padding.
    for (int y = 0; y < h; ++y)
        std::memcpy(img.scanLine(y), states.data() + size_t(y) * size_t(w), size_t(w));
    md->setImageData(img);
    QApplication::clipboard()->setMimeData(md);
}
