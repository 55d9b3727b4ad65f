// Algorithmic Rule Specification (dialog 104): builds a totalistic, NLUKY or random rule
// from a few numbers and loads it under its algorithmic name. Modeless, owned by the main
// window, deleted on close. Controls are placed by dialog units as the resource lays them out.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class RuleDialog : public QDialog {
    Q_OBJECT
public:
    explicit RuleDialog(QWidget* parent);

    // The algorithmic name the fields describe, or an empty string after reporting the
    // first invalid field (which then has the focus with its text selected).
    QString validatedName();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateApply();
    void apply();
    bool invalid(QLineEdit* field, const char* text, const char* caption);

    bool chasetail = false;  // field changes count only once the fields are filled
    bool reported = false;   // the last validation showed a message
    QRadioButton* totalistic;
    QRadioButton* nluky;
    QRadioButton* random;
    QLineEdit* code;
    QCheckBox* history;
    QLineEdit* nlukyFields[5];  // N, L, U, K, Y
    QLineEdit* sparseness;
    QPushButton* applyButton;
};
