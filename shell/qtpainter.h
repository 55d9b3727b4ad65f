// The screen's painter drawn with Qt: each image of palette indices becomes an 8-bit
// indexed QImage whose colour table is the selected device palette (plane-byte order), and
// Qt scales it onto the target. Borrows the QPainter it is given for one paint.
#pragma once

#include <QImage>
#include <QList>
#include <QRgb>

#include "display/painter.h"

class QPainter;

class QtPainter : public painter {
public:
    explicit QtPainter(QPainter& p);

    const DevicePalette* selectPalette(const DevicePalette* pal) override;
    void realizePalette() override;
    void drawImage(const PixelImage& image, int16_t x, int16_t y) override;
    void stretchImage(const PixelImage& image, int16_t x, int16_t y, int16_t width, int16_t height) override;

private:
    // The image as a top-down indexed QImage with the selected palette as its colours.
    const QImage& indexed(const PixelImage& image);
    // The selected palette as Qt colours, made once per palette.
    void fillColours();

    QPainter& qp;
    const DevicePalette* current = nullptr;
    QList<QRgb> colours;
};
