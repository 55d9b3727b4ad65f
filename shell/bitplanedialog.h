// Bit Plane Editor (dialog 108): combines, copies and swaps single planes of every cell,
// moves planes to and from the map's plane buffer, and clears, sets, inverts or randomises
// chosen planes. Modeless, owned by the main window, deleted on close. Every operation
// works on the current plane's visible block between generations.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;

class BitplaneDialog : public QDialog {
    Q_OBJECT
public:
    enum Row { Source = 2100, Destination = 2110, MapPlane = 2120, BufferPlane = 2130, Initialise = 2140 };

    explicit BitplaneDialog(QWidget* parent);

    // Enables the buttons whose rows have what they need.
    void bitplaneEnable();
    // Runs button id (1121 .. 1136).
    void operate(int id);
    void operateOn(int id, uint8_t S, uint8_t D, uint8_t M);

    // The density argument randomise gets for a percentage, and whether the planes are
    // inverted afterwards (percentages above 50 are made from their complement).
    static int randomDensity(unsigned percent, bool& invert);

private:
    void allPlanesChanged();

    QButtonGroup* groups[4];
    QCheckBox* allPlanes;
    QLineEdit* percent;
};
