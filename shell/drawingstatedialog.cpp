/*
 * Lets the user pick a cell state by number and shows its colour beside the number. Each change of
 * the spin box runs showColour(), which looks the state up in the screen's current palette and
 * paints the swatch. Nothing outside the dialog is changed: the caller applies state() itself once
 * the dialog has been accepted.
 */
#include "shell/drawingstatedialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "display/screen.h"
#include "world/globals.h"

DrawingStateDialog::DrawingStateDialog(QWidget* parent, int state) : QDialog(parent)
{
    setObjectName(QStringLiteral("drawingStateDialog"));
    setWindowTitle(QStringLiteral("Drawing State"));
    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("&State (0-255):"), this);
    value = new QSpinBox(this);
    value->setObjectName(QStringLiteral("drawingState"));
    // MainWindow::command() narrows the result to uint8_t, and this range makes sure that loses
    // nothing.
    value->setRange(0, 255);
    label->setBuddy(value);
    swatch = new QLabel(this);
    swatch->setObjectName(QStringLiteral("drawingColour"));
    swatch->setFrameShape(QFrame::Box);
    const int side = fontMetrics().height() * 3 / 2;
    swatch->setFixedSize(side * 2, side);
    // The swatch shows its colour as the Window role of its palette, which a label paints only
    // with this set.
    swatch->setAutoFillBackground(true);
    grid->addWidget(label, 0, 0);
    grid->addWidget(value, 0, 1);
    grid->addWidget(swatch, 0, 2);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 1, 0, 1, 3);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(value, &QSpinBox::valueChanged, this, &DrawingStateDialog::showColour);

    value->setValue(state);
    // A new spin box already holds 0, so setValue(0) emits no valueChanged; without this call the
    // swatch would stay uncoloured for state 0.
    showColour(state);
}

int DrawingStateDialog::state() const { return value->value(); }

void DrawingStateDialog::showColour(int state)
{
    // Entry s of the unremapped palette is the colour of state s.
    QColor c(Qt::black);
    // Without a palette the swatch stays black. The mask keeps the index within 0 to 255.
    if (const auto pal = ascreen.getPalette(False)) {
        const PaletteEntry& e = pal->palPalEntry[state & 0xFF];
        c = QColor(e.peRed, e.peGreen, e.peBlue);
    }
    QPalette p = swatch->palette();
    p.setColor(QPalette::Window, c);
    swatch->setPalette(p);
    swatch->setToolTip(c.name());
}
