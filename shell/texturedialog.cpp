/*
 * Edits four rows of plane buttons and a density, then applies them to the world together. refresh
 * copies the current settings into the controls, clicks adjust the rows against each other, and
 * apply gathers the rows into one TextureSettings, hands it to textureApply and refreshes again.
 * The Apply button is enabled by any edit and disabled at the end of refresh.
 */
#include "shell/texturedialog.h"

#include "shell/mainwindow.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/plane.h"
#include "engine/randtab.h"
#include "engine/worldmode.h"
#include "platform/shellhooks.h"
#include "rules/rule.h"
#include "shell/planerow.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace {

// Each value is the id of the row's plane 0 button; adding the plane gives the others, so plane 3
// of RandomInput is 1300 + 3 = 1303. The order must match rowLabels.
const int rows[4] = {TextureDialog::InitialRandom, TextureDialog::RandomInput, TextureDialog::HorizontalTexture,
                     TextureDialog::VerticalTexture};
const char* const rowLabels[4] = {"Initial random:", "Random input:", "Horizontal texture:", "Vertical texture:"};

}  // namespace

TextureDialog::TextureDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog107"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Bit Plane Texture"));

    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    grid->addWidget(new QLabel(QStringLiteral("Plane:"), this), 0, 0, Qt::AlignRight);
    grid->addWidget(new QLabel(QStringLiteral("Value:"), this), 1, 0, Qt::AlignRight);
    // Plane 7 stands on the left in column 1 and plane 0 on the right in column 8. The value below
    // is the plane's bit in two hex digits: 80 for plane 7, 01 for plane 0.
    for (int k = 7; k >= 0; --k) {
        grid->addWidget(new QLabel(QString::number(k), this), 0, 1 + (7 - k), Qt::AlignHCenter);
        grid->addWidget(new QLabel(QStringLiteral("%1").arg(1 << k, 2, 16, QLatin1Char('0')), this), 1, 1 + (7 - k),
                        Qt::AlignHCenter);
    }
    for (int r = 0; r < 4; ++r) {
        auto* label = new QLabel(QString::fromUtf8(rowLabels[r]), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, 2 + r, 0);
        makePlaneRow(this, grid, 2 + r, 1, rows[r], false);
        // The buttons must exist before planeButton looks them up. r and k are captured by value,
        // since the lambda outlives both loops.
        for (int k = 0; k < 8; ++k)
            connect(planeButton(this, rows[r] + k), &QAbstractButton::clicked, this,
                    [this, r, k] { clicked(rows[r], k); });
    }

    auto* side = new QVBoxLayout;
    outer->addLayout(side);
    side->addWidget(new QLabel(QStringLiteral("Density"), this));
    auto* densityRow = new QHBoxLayout;
    density = new QLineEdit(this);
    density->setObjectName(QStringLiteral("1120"));
    density->setMaximumWidth(density->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    densityRow->addWidget(density);
    densityRow->addWidget(new QLabel(QStringLiteral("%"), this));
    side->addLayout(densityRow);
    side->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    applyButton = new QPushButton(QStringLiteral("&Apply"), this);
    applyButton->setObjectName(QStringLiteral("2"));
    close->setAutoDefault(false);
    applyButton->setAutoDefault(false);
    close->setDefault(true);
    side->addWidget(close);
    side->addWidget(applyButton);

    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(applyButton, &QPushButton::clicked, this, &TextureDialog::apply);
    connect(density, &QLineEdit::textChanged, this, [this] { applyButton->setEnabled(true); });

    // Comes last, as it needs all the controls built and leaves Apply disabled.
    refresh();
}

// Overwrites the controls from the current settings, so edits not yet applied are lost when it is
// called.
void TextureDialog::refresh()
{
    int16_t rb = 0, rn = 0, rp = 0;
    arule.rseed(rb, rn, rp);
    // 255 shows as 50 and 128 as 25, the division rounding down. The cast through uint16_t keeps a
    // negative int16_t from becoming a huge unsigned number.
    density->setText(QString::number(unsigned(uint16_t(rp)) * 50 / 255));
    // The run must lie within planes 0 to 7: start 6 with length 2 ends at 7 and is shown, while
    // length 3 would end at 8 and the row is shown empty.
    if (rb >= 0 && rb + rn - 1 <= 7)
        showRun(this, InitialRandom, rb, rn);
    else
        showRun(this, InitialRandom, 0, 0);
    int s, l;
    getBitStartLength(unsigned(uint16_t(plrandmask)), s, l);
    showRun(this, RandomInput, s, l);
    getBitStartLength(unsigned(uint16_t(amap.gethtext())), s, l);
    showRun(this, HorizontalTexture, s, l);
    getBitStartLength(unsigned(uint16_t(amap.getvtext())), s, l);
    showRun(this, VerticalTexture, s, l);
    // Must stay last: setText above emits textChanged when the density differs, and that enables
    // Apply.
    applyButton->setEnabled(false);
}

void TextureDialog::clicked(int row, int plane)
{
    decontig(this, row, plane);
    // The random rows exclude each other and both textures; the textures may share planes.
    switch (row) {
    case InitialRandom:
        for (int other : {RandomInput, HorizontalTexture, VerticalTexture})
            incompat(this, plane, row, other);
        break;
    case RandomInput:
        for (int other : {InitialRandom, HorizontalTexture, VerticalTexture})
            incompat(this, plane, row, other);
        break;
    default:
        for (int other : {RandomInput, InitialRandom})
            incompat(this, plane, row, other);
        break;
    }
    applyButton->setEnabled(true);
}

void TextureDialog::apply()
{
    unsigned d = 0;
    // A density that cannot be read counts as 0 and gives no message.
    if (!readUnsigned(density->text(), d))
        d = 0;
    TextureSettings t;
    t.densityPercent = d;
    int s, l;
    // s and l are reused for the four rows, so each result is copied into t before the next call.
    getStartLength(this, InitialRandom, s, l);
    t.initial = PlaneRun{int16_t(s), int16_t(l)};
    getStartLength(this, RandomInput, s, l);
    t.input = PlaneRun{int16_t(s), int16_t(l)};
    getStartLength(this, HorizontalTexture, s, l);
    t.horizontal = PlaneRun{int16_t(s), int16_t(l)};
    getStartLength(this, VerticalTexture, s, l);
    t.vertical = PlaneRun{int16_t(s), int16_t(l)};
    // Textures and the initial random fill are laid on the world: one undo step.
    if (MainWindow* w = mainWindow())
        w->changeWorld("Texture", [&t] { textureApply(t); });
    else
        textureApply(t);
    invalidateMain();
    // Reads the settings back, so the dialog shows what is now in force and not what was typed.
    refresh();
}
