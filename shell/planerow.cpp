/*
 * Builds rows of eight buttons and reads or changes them through their object names, keeping no
 * state of its own between calls. Lookups go through planeButton; isChecked and setChecked build
 * on it, and the row routines build on those two. A row is read either as a mask or as a start and
 * length, and decontig and incompat adjust the boxes in place.
 */
#include "shell/planerow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QRadioButton>
#include <QString>

#include "engine/plane.h"

void makePlaneRow(QWidget* dialog, QGridLayout* grid, int gridRow, int firstColumn, int base, bool radio)
{
    for (int k = 7; k >= 0; --k) {
        QAbstractButton* b = radio ? static_cast<QAbstractButton*>(new QRadioButton(dialog))
                                   : static_cast<QAbstractButton*>(new QCheckBox(dialog));
        b->setObjectName(QString::number(base + k));
        b->setAccessibleName(QStringLiteral("Plane %1").arg(k));
        grid->addWidget(b, gridRow, firstColumn + (7 - k), Qt::AlignHCenter);
    }
}

QAbstractButton* planeButton(QWidget* dialog, int id)
{
    return dialog->findChild<QAbstractButton*>(QString::number(id));
}

// An id with no control reads as unchecked, and setChecked ignores it.
bool isChecked(QWidget* dialog, int id)
{
    QAbstractButton* b = planeButton(dialog, id);
    return b && b->isChecked();
}

void setChecked(QWidget* dialog, int id, bool on)
{
    if (QAbstractButton* b = planeButton(dialog, id))
        b->setChecked(on);
}

uint8_t runMask(int start, int length)
{
    if (length <= 0)
        return 0;
    // Start 2 and length 3 give 32 - 4 = 28, bits 2 to 4. The unsigned arithmetic lets a run end
    // at plane 7, where the first term is 256.
    return uint8_t((1u << (start + length)) - (1u << start));
}

int which(QWidget* dialog, int base)
{
    for (int k = 0; k < 8; ++k)
        if (isChecked(dialog, base + k))
            return k;
    return -1;
}

uint8_t mask(QWidget* dialog, int base)
{
    unsigned s = 0;
    for (int k = 0; k < 8; ++k)
        if (isChecked(dialog, base + k))
            s |= 1u << k;
    return byteOf(uint8_t(s));
}

void getBitStartLength(unsigned b, int& start, int& length)
{
    start = 0;
    length = 0;
    int k = 0;
    while (k < 8 && !(b & (1u << k)))
        ++k;
    if (k == 8)
        return;
    start = k;
    while (k < 8 && (b & (1u << k))) {
        ++length;
        ++k;
    }
}

void getStartLength(QWidget* dialog, int base, int& start, int& length)
{
    getBitStartLength(stateOf(mask(dialog, base)), start, length);
}

// If nbit is now checked, the run containing it survives and everything past the first gap on
// either side is cleared: with 1 and 2 checked, checking 5 leaves only 5. If clearing nbit split a
// run, the lower part stays: 2 to 5 without 3 leaves 2.
void decontig(QWidget* dialog, int base, int nbit)
{
    if (isChecked(dialog, base + nbit)) {
        int k = nbit + 1;
        while (k < 8 && isChecked(dialog, base + k))
            ++k;
        for (; k < 8; ++k)
            setChecked(dialog, base + k, false);
        k = nbit - 1;
        while (k >= 0 && isChecked(dialog, base + k))
            --k;
        for (; k >= 0; --k)
            setChecked(dialog, base + k, false);
    } else if (nbit > 0 && nbit < 7 && isChecked(dialog, base + nbit - 1) && isChecked(dialog, base + nbit + 1)) {
        for (int k = nbit + 1; k < 8; ++k)
            setChecked(dialog, base + k, false);
    }
}

void incompat(QWidget* dialog, int nbit, int src, int dst)
{
    if (isChecked(dialog, src + nbit) && isChecked(dialog, dst + nbit)) {
        setChecked(dialog, dst + nbit, false);
        // Clearing a middle plane can split the run in dst, so it is made contiguous again.
        decontig(dialog, dst, nbit);
    }
}

void showRun(QWidget* dialog, int base, int start, int length)
{
    const uint8_t run = runMask(start, length);
    for (int k = 0; k < 8; ++k)
        setChecked(dialog, base + k, (run >> k) & 1);
}

bool readUnsigned(const QString& text, unsigned& value)
{
    int i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i == text.size())
        return false;
    unsigned long long v = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + unsigned(c.unicode() - u'0');
        // Testing after every digit keeps v far from 64-bit overflow; value is untouched on
        // failure.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    value = unsigned(v);
    return true;
}
