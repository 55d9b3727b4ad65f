// Population Log options (dialog 109, modal): manual population records only, or one
// automatically every so many generations. OK stores the choice in the screen's dump
// frequency; Cancel changes nothing.
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

class PopLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit PopLogDialog(QWidget* parent);

    void accept() override;

private:
    void updateField();

    QRadioButton* manual;
    QRadioButton* automatic;
    QLineEdit* interval;
};
