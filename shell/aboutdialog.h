// About Kineta Workshop (dialog 100, modal): the program's icon, title and version with an
// OK button; Enter or Escape closes it.
#pragma once

#include <QDialog>

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
    // Escape ends the box the way OK does.
    void reject() override { done(1); }
};

// The program's icon (resource 102): a glider on the world's dark ground.
class QIcon;
QIcon programIcon();
