// Options > Drawing State...: the state (0..255) the left mouse button draws, with the
// colour the current palette gives it. Modal; the caller reads state() after OK.
#pragma once

#include <QDialog>

class QLabel;
class QSpinBox;

class DrawingStateDialog : public QDialog {
    Q_OBJECT
public:
    DrawingStateDialog(QWidget* parent, int state);
    int state() const;

private:
    void showColour(int state);

    QSpinBox* value;
    QLabel* swatch;
};
