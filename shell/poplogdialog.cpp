/*
 * Edits the screen's population dump frequency, where 0 stands for manual dumping and a positive
 * number is the interval in generations. The constructor loads the current frequency into the
 * radio buttons and the field, updateField enables the field only for the automatic choice, and
 * accept checks the input before storing it.
 */
#include "shell/poplogdialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "display/screen.h"
#include "platform/messages.h"
#include "shell/planerow.h"
#include "world/globals.h"

PopLogDialog::PopLogDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog109"));
    setWindowTitle(QStringLiteral("Population Log"));

    auto* grid = new QGridLayout(this);
    manual = new QRadioButton(QStringLiteral("&Manual dump (menu or Ctrl+Z)"), this);
    manual->setObjectName(QStringLiteral("1144"));
    automatic = new QRadioButton(QStringLiteral("&Automatic dump every"), this);
    automatic->setObjectName(QStringLiteral("1145"));
    interval = new QLineEdit(this);
    interval->setObjectName(QStringLiteral("1146"));
    interval->setMaximumWidth(interval->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    auto* group = new QButtonGroup(this);
    group->addButton(manual);
    group->addButton(automatic);
    grid->addWidget(manual, 0, 0, 1, 3);
    grid->addWidget(automatic, 1, 0);
    grid->addWidget(interval, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("generations"), this), 1, 2);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 2, 0, 1, 3);
    // accept is virtual, so OK reaches the override below and its checks.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(manual, &QRadioButton::clicked, this, &PopLogDialog::updateField);
    connect(automatic, &QRadioButton::clicked, this, &PopLogDialog::updateField);

    const int f = ascreen.getpopfreq();
    if (f == 0) {
        manual->setChecked(true);
        // Only a suggestion for a switch to automatic; it is not stored while manual stays
        // selected.
        interval->setText(QStringLiteral("100"));
    } else {
        automatic->setChecked(true);
        interval->setText(QString::number(unsigned(uint16_t(f))));
    }
    // The clicked signal does not fire for setChecked, so the field's initial state has to be set
    // here.
    updateField();
}

void PopLogDialog::updateField() { interval->setEnabled(automatic->isChecked()); }

void PopLogDialog::accept()
{
    if (manual->isChecked()) {
        // The field's text is not read in manual mode, so a bad number there cannot block OK.
        ascreen.setpopfreq(0);
        done(1);
        return;
    }
    unsigned n = 0;
    // Zero is refused because it would mean manual, and 32767 is the largest value the int16_t
    // cast below can hold. On refusal the dialog stays open with the text selected for retyping.
    if (!readUnsigned(interval->text(), n) || n == 0 || n > 32767) {
        showMessage("Invalid dump frequency.  Must be > 0.");
        interval->setFocus();
        interval->selectAll();
        return;
    }
    ascreen.setpopfreq(int16_t(n));
    done(1);
}
