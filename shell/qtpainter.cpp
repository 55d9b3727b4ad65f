#include "shell/qtpainter.h"

#include <QPainter>

#include <cstring>

namespace {
// One reusable frame for all painters: the world is drawn at every generation, and a
// fresh 64 KB image each time would only churn the allocator.
QImage& sharedFrame(int w, int h)
{
    static QImage frame;
    if (frame.width() != w || frame.height() != h)
        frame = QImage(w, h, QImage::Format_Indexed8);
    return frame;
}
}  // namespace

QtPainter::QtPainter(QPainter& p) : qp(p) {}

const DevicePalette* QtPainter::selectPalette(const DevicePalette* pal)
{
    const DevicePalette* old = current;
    current = pal;
    colours.clear();
    return old;
}

void QtPainter::realizePalette()
{
    // Colours are taken from the selected palette on every draw; nothing to map here.
}

void QtPainter::fillColours()
{
    if (!colours.isEmpty())
        return;
    colours.resize(256);
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry e = current ? current->palPalEntry[i] : PaletteEntry{0, 0, 0, 0};
        colours[i] = qRgb(e.peRed, e.peGreen, e.peBlue);
    }
}

const QImage& QtPainter::indexed(const PixelImage& image)
{
    fillColours();
    QImage& img = sharedFrame(image.width, image.height);
    // Bottom-up rows are turned the right way up by the row copy itself.
    for (int r = 0; r < image.height; ++r) {
        const uint8_t* src = image.bits + (image.bottomUp ? image.height - 1 - r : r) * ptrdiff_t(image.stride);
        std::memcpy(img.scanLine(r), src, size_t(image.width));
    }
    img.setColorTable(colours);
    return img;
}

void QtPainter::drawImage(const PixelImage& image, int16_t x, int16_t y)
{
    if (image.width <= 0 || image.height <= 0)
        return;
    // Each pixel's colour straight into an RGB frame that goes out unconverted: Qt's own
    // conversion of an indexed image costs several times more on large views.
    fillColours();
    static QImage frame;
    if (frame.width() != image.width || frame.height() != image.height)
        frame = QImage(image.width, image.height, QImage::Format_RGB32);
    const QRgb* table = colours.constData();
    for (int r = 0; r < image.height; ++r) {
        const uint8_t* src = image.bits + (image.bottomUp ? image.height - 1 - r : r) * ptrdiff_t(image.stride);
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(r));
        for (int c = 0; c < image.width; ++c)
            row[c] = table[src[c]];
    }
    qp.drawImage(QPoint(x, y), frame);
}

void QtPainter::stretchImage(const PixelImage& image, int16_t x, int16_t y, int16_t width, int16_t height)
{
    if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0)
        return;
    const int z = width / image.width;
    if (z < 1 || width != z * image.width || height != z * image.height) {
        qp.drawImage(QRect(x, y, width, height), indexed(image));
        return;
    }
    // A whole number of pixels per cell: each cell's colour is written straight into a
    // frame of the target size, which then goes out unscaled. Much cheaper than scaling
    // an indexed image through a transform at large sizes.
    fillColours();
    static QImage big;
    if (big.width() != width || big.height() != height)
        big = QImage(width, height, QImage::Format_RGB32);
    for (int r = 0; r < image.height; ++r) {
        const uint8_t* src = image.bits + (image.bottomUp ? image.height - 1 - r : r) * ptrdiff_t(image.stride);
        auto* row = reinterpret_cast<QRgb*>(big.scanLine(r * z));
        for (int c = 0; c < image.width; ++c) {
            const QRgb colour = colours[src[c]];
            for (int k = 0; k < z; ++k)
                *row++ = colour;
        }
        for (int k = 1; k < z; ++k)
            std::memcpy(big.scanLine(r * z + k), big.scanLine(r * z), size_t(width) * sizeof(QRgb));
    }
    qp.drawImage(QPoint(x, y), big);
}
