// Options > World Size...: the size of a new, empty world, from a list of common sizes or
// typed as "W x H" (8 to 16384 cells a side). Modal; OK stays grayed while the text is not
// a size, and the dialog says why and how much memory the size takes. The caller reads
// geometry() after OK.
#pragma once

#include <QDialog>

#include <optional>

#include "engine/geometry.h"

class QComboBox;
class QLabel;
class QPushButton;

class WorldSizeDialog : public QDialog {
    Q_OBJECT
public:
    WorldSizeDialog(QWidget* parent, const Geometry& current);
    // The size chosen (valid once OK is enabled).
    std::optional<Geometry> geometry() const;

    // The sizes offered in the list, "320 x 200" first.
    static const QStringList& commonSizes();

private:
    void check();

    QComboBox* choice;
    QLabel* note;
    QPushButton* ok;
};
