// Bit Plane Texture (dialog 107): chooses, as runs of adjacent planes, the planes of the
// initial random fill, the planes fed with random bits every generation and the planes of
// the horizontal and vertical textures, with the initial fill's density. Modeless, owned by
// the main window, deleted on close; refresh() is what slapdash asks of it.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TextureDialog : public QDialog {
    Q_OBJECT
public:
    enum Row { InitialRandom = 1200, RandomInput = 1300, HorizontalTexture = 1400, VerticalTexture = 1500 };

    explicit TextureDialog(QWidget* parent);

    // Shows the current runs and density; Apply is disabled until the next edit.
    void refresh();
    void apply();

private:
    void clicked(int row, int plane);

    QLineEdit* density;
    QPushButton* applyButton;
};
