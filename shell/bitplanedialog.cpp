/*
 * Builds a window of plane rows and buttons, then turns each click into an operation on the chosen
 * planes. Buttons carry their decimal id as object name, which is how they are found again for
 * wiring and enabling. A click reaches operate, which reads the rows as bit masks and puts an undo
 * step around changes to the world; operateOn then picks the plane or buffer function and asks for
 * a redraw. The checked state of the rows is the only record of the selection, so bitplaneEnable
 * must run after every change to it.
 */
#include "shell/bitplanedialog.h"

#include "shell/mainwindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/plane.h"
#include "engine/worldmode.h"
#include "platform/shellhooks.h"
#include "shell/planerow.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace {

// These ids double as object names, so they must stay unique within the dialog. The gap at 1133
// belongs to the percentage field and 1136 to the All planes box, both named directly in the
// constructor.
enum Button {
    And = 1121,
    Or = 1122,
    Xor = 1123,
    Clear = 1124,
    Copy = 1125,
    MapSwap = 1126,
    Store = 1127,
    Recall = 1128,
    Set = 1129,
    Invert = 1130,
    BufferSwap = 1131,
    Random = 1132,
    AllInit = 1134,
    NoneInit = 1135
};

// With auto-default off, Enter does not press whichever operation button has the focus; it goes to
// Close, the dialog's default button.
QPushButton* button(QWidget* parent, QLayout* layout, int id, const char* text)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    layout->addWidget(b);
    return b;
}

// Headings "Plane:" 7..0 and "Value:" 80..01 over the columns of the rows below.
void headings(QWidget* parent, QGridLayout* grid)
{
    grid->addWidget(new QLabel(QStringLiteral("Plane:"), parent), 0, 0, Qt::AlignRight);
    grid->addWidget(new QLabel(QStringLiteral("Value:"), parent), 1, 0, Qt::AlignRight);
    // Plane k lands in column 1 + (7 - k), so plane 7 (value 80) is in column 1 and plane 0 (value
    // 01) in column 8, in line with the buttons makePlaneRow adds from column 1.
    for (int k = 7; k >= 0; --k) {
        grid->addWidget(new QLabel(QString::number(k), parent), 0, 1 + (7 - k), Qt::AlignHCenter);
        grid->addWidget(new QLabel(QStringLiteral("%1").arg(1 << k, 2, 16, QLatin1Char('0')), parent), 1, 1 + (7 - k),
                        Qt::AlignHCenter);
    }
}

QLabel* rowLabel(QWidget* parent, const char* text)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

}  // namespace

// The order matters here: rows and buttons are created first, then looked up by name and
// connected, and bitplaneEnable runs last because it dereferences the buttons it finds.
BitplaneDialog::BitplaneDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog108"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Bit Plane Editor"));

    auto* outer = new QVBoxLayout(this);
    // Entries 0 and 1 belong to the map box, 2 and 3 to the buffer box. The same index selects
    // groups[r], and allPlanesChanged relies on the buffer rows being 2 and 3.
    const int radioRows[4] = {Source, Destination, MapPlane, BufferPlane};
    const char* const radioLabels[4] = {"Source", "Destination", "Map plane", "Buffer plane"};

    // Map plane operations.
    auto* mapBox = new QGroupBox(QStringLiteral("Map plane operations"), this);
    auto* mapLayout = new QHBoxLayout(mapBox);
    auto* mapGrid = new QGridLayout;
    mapLayout->addLayout(mapGrid);
    headings(mapBox, mapGrid);
    auto* mapButtons = new QVBoxLayout;
    mapLayout->addLayout(mapButtons);
    button(mapBox, mapButtons, And, "And");
    button(mapBox, mapButtons, Or, "Or");
    button(mapBox, mapButtons, Xor, "Xor");
    button(mapBox, mapButtons, Copy, "Copy");
    button(mapBox, mapButtons, MapSwap, "Swap");
    outer->addWidget(mapBox);

    // Buffer transfers.
    auto* bufBox = new QGroupBox(QStringLiteral("Buffer transfers"), this);
    auto* bufLayout = new QHBoxLayout(bufBox);
    auto* bufGrid = new QGridLayout;
    bufLayout->addLayout(bufGrid);
    headings(bufBox, bufGrid);
    auto* bufButtons = new QVBoxLayout;
    bufLayout->addLayout(bufButtons);
    button(bufBox, bufButtons, Store, "Store");
    button(bufBox, bufButtons, Recall, "Recall");
    button(bufBox, bufButtons, BufferSwap, "Swap");
    allPlanes = new QCheckBox(QStringLiteral("All planes"), bufBox);
    allPlanes->setObjectName(QStringLiteral("1136"));
    bufButtons->addWidget(allPlanes);
    outer->addWidget(bufBox);

    // r % 2 puts each pair of rows under the two heading lines: r = 3 becomes grid row 3 of the
    // buffer box.
    for (int r = 0; r < 4; ++r) {
        QWidget* box = r < 2 ? mapBox : bufBox;
        QGridLayout* grid = r < 2 ? mapGrid : bufGrid;
        grid->addWidget(rowLabel(box, radioLabels[r]), 2 + r % 2, 0);
        makePlaneRow(box, grid, 2 + r % 2, 1, radioRows[r], true);
        // Each radio row is a group of its own: at most one plane per row.
        groups[r] = new QButtonGroup(this);
        // A plane button's id is its row's base plus the plane number, so Destination plane 3 is
        // 2113. Rows are spaced ten apart, which leaves room for the eight planes.
        for (int k = 0; k < 8; ++k) {
            groups[r]->addButton(planeButton(box, radioRows[r] + k));
            connect(planeButton(box, radioRows[r] + k), &QAbstractButton::clicked, this,
                    &BitplaneDialog::bitplaneEnable);
        }
    }

    // The rows keep their height when the button column beside them is taller.
    mapGrid->setRowStretch(4, 1);
    bufGrid->setRowStretch(4, 1);

    // Initialise map planes.
    auto* initBox = new QGroupBox(QStringLiteral("Initialise map planes"), this);
    auto* initLayout = new QVBoxLayout(initBox);
    auto* initGrid = new QGridLayout;
    initLayout->addLayout(initGrid);
    headings(initBox, initGrid);
    // This row gets no button group, so several planes can be chosen together and its mask may
    // have more than one bit set.
    makePlaneRow(initBox, initGrid, 2, 1, Initialise, false);
    for (int k = 0; k < 8; ++k)
        connect(planeButton(initBox, Initialise + k), &QAbstractButton::clicked, this, &BitplaneDialog::bitplaneEnable);
    auto* selectButtons = new QVBoxLayout;
    // Column 9 is the first one free after the label and the eight planes; the buttons span the
    // headings and the row.
    initGrid->addLayout(selectButtons, 0, 9, 3, 1);
    button(initBox, selectButtons, AllInit, "All");
    button(initBox, selectButtons, NoneInit, "None");
    auto* initButtons = new QHBoxLayout;
    initLayout->addLayout(initButtons);
    button(initBox, initButtons, Clear, "Clear");
    button(initBox, initButtons, Set, "Set");
    button(initBox, initButtons, Invert, "Invert");
    button(initBox, initButtons, Random, "Random");
    percent = new QLineEdit(initBox);
    percent->setObjectName(QStringLiteral("1133"));
    percent->setMaximumWidth(percent->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    initButtons->addWidget(percent);
    initButtons->addWidget(new QLabel(QStringLiteral("%"), initBox));
    outer->addWidget(initBox);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setAutoDefault(false);
    close->setDefault(true);
    closeRow->addWidget(close);
    closeRow->addStretch();
    outer->addLayout(closeRow);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // The id is captured by value because the loop variable is gone by the time a button is
    // clicked. An id added here needs a button created above, or findChild returns null.
    for (int id :
         {And, Or, Xor, Copy, MapSwap, Store, Recall, BufferSwap, Clear, Set, Invert, Random, AllInit, NoneInit})
        connect(findChild<QPushButton*>(QString::number(id)), &QPushButton::clicked, this, [this, id] { operate(id); });
    connect(allPlanes, &QCheckBox::clicked, this, &BitplaneDialog::allPlanesChanged);

    percent->setText(QStringLiteral("50"));
    bitplaneEnable();
}

// Enables each set of buttons from the rows alone: map operations need both a source and a
// destination, transfers need a map and a buffer plane, and initialising needs at least one
// checked plane. A negative result from which counts as no choice. Nothing prevents source and
// destination from being the same plane.
void BitplaneDialog::bitplaneEnable()
{
    const bool mapOps = which(this, Source) >= 0 && which(this, Destination) >= 0;
    const bool bufOps = which(this, MapPlane) >= 0 && which(this, BufferPlane) >= 0;
    const bool initOps = which(this, Initialise) >= 0;
    for (int id : {And, Or, Xor, Copy, MapSwap})
        findChild<QPushButton*>(QString::number(id))->setEnabled(mapOps);
    for (int id : {Store, Recall, BufferSwap})
        findChild<QPushButton*>(QString::number(id))->setEnabled(bufOps);
    for (int id : {Clear, Set, Invert, Random})
        findChild<QPushButton*>(QString::number(id))->setEnabled(initOps);
}

void BitplaneDialog::allPlanesChanged()
{
    // Whole cells move: every plane of both rows shows the state and cannot be chosen.
    const bool on = allPlanes->isChecked();
    // Exclusivity has to be lifted before the loop: an exclusive group would keep only the last of
    // the eight buttons checked, and would not let the last one be cleared. Switching All planes
    // off therefore leaves both rows empty, with exclusive choice restored.
    for (int g = 2; g < 4; ++g) {
        groups[g]->setExclusive(false);
        for (QAbstractButton* b : groups[g]->buttons()) {
            b->setChecked(on);
            b->setEnabled(!on);
        }
        groups[g]->setExclusive(!on);
    }
    // setChecked does not emit clicked, so the connections made in the constructor do not fire and
    // the buttons must be refreshed here. After switching off, the transfer buttons stay disabled
    // until planes are chosen again.
    bitplaneEnable();
}

int BitplaneDialog::randomDensity(unsigned p, bool& invert)
{
    invert = p > 50;
    return planeRandomDensity(p);
}

// Reads the rows at the moment of the click and passes the masks on, so operateOn itself does not
// depend on the Source, Destination and Initialise rows.
void BitplaneDialog::operate(int id)
{
    const uint8_t S = ::mask(this, Source);
    const uint8_t D = ::mask(this, Destination);
    const uint8_t M = ::mask(this, Initialise);
    // Every operation but Store (and the row buttons) changes the world: one undo step.
    if (id != Store && id != AllInit && id != NoneInit && mainWindow()) {
        // The record is opened before the cells change and settled after, so the operation must
        // stay between the two calls.
        mainWindow()->history().recordTentative("Bit Plane Operation");
        operateOn(id, S, D, M);
        mainWindow()->history().settle();
    } else {
        // Also taken when there is no main window: the operation still runs, but without an undo
        // step.
        operateOn(id, S, D, M);
    }
}

// Cases that break reach the redraw at the end; the All and None buttons and unknown ids return
// before it.
void BitplaneDialog::operateOn(int id, uint8_t S, uint8_t D, uint8_t M)
{
    switch (id) {
    case And: planeOperation(PO_AND, S, D); break;
    case Or: planeOperation(PO_OR, S, D); break;
    case Xor: planeOperation(PO_XOR, S, D); break;
    case Copy: planeOperation(PO_COPY, S, D); break;
    case MapSwap: planeOperation(PO_SWAP, S, D); break;
    case Clear: planeInitialise(PI_CLEAR, M); break;
    case Set: planeInitialise(PI_SET, M); break;
    case Invert: planeInitialise(PI_INVERT, M); break;
    case Random: {
        // Text that cannot be read as an unsigned number counts as 0 percent; the field itself is
        // left as typed.
        unsigned p = 0;
        if (!readUnsigned(percent->text(), p))
            p = 0;
        planeRandom(M, p);
        break;
    }
    case Store:
    case Recall:
    case BufferSwap: {
        // The map row is passed on as its mask, while the buffer row goes through stateOf first,
        // so the two values are not interchangeable.
        const uint8_t P = ::mask(this, MapPlane);
        const uint8_t B = stateOf(::mask(this, BufferPlane));
        const Boolean whole = allPlanes->isChecked() ? True : False;
        if (id == Store)
            bufferStore(P, B, whole);
        else if (id == Recall)
            bufferRecall(P, B, whole);
        else
            bufferSwap(P, B, whole);
        break;
    }
    case AllInit:
    case NoneInit:
        // One loop serves both buttons: the comparison gives true for All, which checks all eight
        // planes, and false for None, which clears them.
        for (int k = 0; k < 8; ++k)
            setChecked(this, Initialise + k, id == AllInit);
        // Checking boxes from code emits no clicked signal, so Clear, Set, Invert and Random would
        // otherwise keep their former enabled state.
        bitplaneEnable();
        return;
    default: return;
    }
    // Store only fills the buffer, so the picture of the world is still current.
    if (id != Store)
        invalidateMain();
}
