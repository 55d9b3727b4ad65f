// Rows of eight plane controls in the bit plane dialogs, and the routines that read them.
// The control for plane k of a row with base B is a check box or radio button whose object
// name is the number B + k; rows are laid out with plane 7 on the left. Masks come back in
// plane-byte form (plane 0 is bit 7, plane k is bit k - 1).
#pragma once

#include <cstdint>

class QAbstractButton;
class QGridLayout;
class QWidget;

// Makes the eight controls of a row, named base + k, and puts plane 7 .. plane 0 into
// columns firstColumn .. firstColumn + 7 of grid row gridRow.
void makePlaneRow(QWidget* dialog, QGridLayout* grid, int gridRow, int firstColumn, int base, bool radio);
QAbstractButton* planeButton(QWidget* dialog, int id);
bool isChecked(QWidget* dialog, int id);
void setChecked(QWidget* dialog, int id, bool on);

// The run mask of (start, length): planes start .. start + length - 1 in state form.
uint8_t runMask(int start, int length);

// First checked plane of a row, or -1.
int which(QWidget* dialog, int base);
// Checked planes of a row in plane-byte form.
uint8_t mask(QWidget* dialog, int base);
// First run of checked planes: lowest checked plane and the count up to the next gap.
void getStartLength(QWidget* dialog, int base, int& start, int& length);
// The same for the bits 0 .. 7 of a state-form mask.
void getBitStartLength(unsigned b, int& start, int& length);
// Keeps the checked boxes of a row one run after box nbit changed.
void decontig(QWidget* dialog, int base, int nbit);
// Unchecks plane nbit in row dst when it is checked in row src too.
void incompat(QWidget* dialog, int nbit, int src, int dst);
// Checks exactly planes start .. start + length - 1 of a row (none when length is 0).
void showRun(QWidget* dialog, int base, int start, int length);

// Reads an edit field's text as an unsigned number the way the dialogs do: leading
// blanks skipped, then decimal digits only. False when it is not such a number.
bool readUnsigned(const class QString& text, unsigned& value);
