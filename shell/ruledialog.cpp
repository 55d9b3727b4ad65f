/*
 * Turns the numbers of one of three rule families into a rule name such as n(12232) and hands that
 * name to arule. Edits and clicks just enable Apply; pressing it runs apply, which asks
 * validatedName for the text and loads it if it is not empty. The flag reported tells apply why a
 * name came back empty: a bad field was shown to the user, or no family was picked. The
 * constructor fills the fields before it connects their signals.
 */
#include "shell/ruledialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/worldmode.h"
#include "platform/messages.h"
#include "rules/rule.h"
#include "shell/planerow.h"
#include "world/globals.h"

namespace {

QLabel* rightText(QWidget* parent, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Names the widget by its control number in decimal, so 1064 becomes "1064", and returns the same
// pointer, which lets the call wrap a new expression without losing the widget's type.
template <class W>
W* named(W* w, int id)
{
    w->setObjectName(QString::number(id));
    return w;
}

// A field wide enough for chars digits at its own font.
QLineEdit* field(QWidget* parent, int id, int chars)
{
    // The minimum is the width of chars zeros plus two average characters for the frame and
    // cursor; the maximum is twice that, so a layout cannot stretch the field across the dialog.
    auto* e = named(new QLineEdit(parent), id);
    const QFontMetrics fm(e->font());
    e->setMinimumWidth(fm.horizontalAdvance(QString(chars, u'0')) + fm.averageCharWidth() * 2);
    e->setMaximumWidth(e->minimumWidth() * 2);
    return e;
}

}  // namespace

RuleDialog::RuleDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog104"));
    // The object is gone some time after close(), so a pointer kept elsewhere must not be used
    // past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Algorithmic Rule Specification"));
    // Laid out by the font: every text fits at any size. Created in the tab order.
    auto* grid = new QGridLayout;
    totalistic = named(new QRadioButton(QStringLiteral("One-bit totalistic"), this), 1061);
    auto* codeLabel = rightText(this, "Code:");
    code = field(this, 1064, 4);
    history = named(new QCheckBox(QStringLiteral("History"), this), 1065);
    nluky = named(new QRadioButton(QStringLiteral("NLUKY"), this), 1062);
    const char* letters[5] = {"N", "L", "U", "K", "Y"};
    QLabel* letterLabels[5];
    // The five fields take the ids 1068 to 1072. N gets room for three digits because it may reach
    // 127; the others stop at 9.
    for (int i = 0; i < 5; ++i) {
        letterLabels[i] = rightText(this, letters[i]);
        nlukyFields[i] = field(this, 1068 + i, i == 0 ? 3 : 1);
    }
    random = named(new QRadioButton(QStringLiteral("Random"), this), 1063);
    auto* sparsenessLabel = rightText(this, "Sparseness:");
    sparseness = field(this, 1066, 4);
    applyButton = named(new QPushButton(QStringLiteral("&Apply"), this), 1137);
    auto* close = named(new QPushButton(QStringLiteral("Close"), this), 1);

    grid->addWidget(totalistic, 0, 0);
    auto* totalisticRow = new QHBoxLayout;
    totalisticRow->addWidget(codeLabel);
    totalisticRow->addWidget(code);
    totalisticRow->addSpacing(fontMetrics().averageCharWidth() * 2);
    totalisticRow->addWidget(history);
    totalisticRow->addStretch();
    grid->addLayout(totalisticRow, 0, 1);
    grid->addWidget(nluky, 1, 0);
    auto* nlukyRow = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        nlukyRow->addWidget(letterLabels[i]);
        nlukyRow->addWidget(nlukyFields[i]);
    }
    nlukyRow->addStretch();
    grid->addLayout(nlukyRow, 1, 1);
    grid->addWidget(random, 2, 0);
    auto* randomRow = new QHBoxLayout;
    randomRow->addWidget(sparsenessLabel);
    randomRow->addWidget(sparseness);
    randomRow->addStretch();
    grid->addLayout(randomRow, 2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(applyButton);
    buttons->addWidget(close);
    buttons->addStretch();
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addSpacing(fontMetrics().height() / 2);
    outer->addLayout(buttons);
    // Ties the dialog to the size its contents ask for, so the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    // Push buttons in a dialog are auto-default unless told otherwise, and Apply would then take
    // over Enter when it has the focus. With both turned off, Enter in a field presses Close.
    applyButton->setAutoDefault(false);
    close->setAutoDefault(false);
    close->setDefault(true);

    // Makes the three families exclusive. None is checked at first, so Apply stays gray until one
    // is picked, whatever is typed.
    auto* families = new QButtonGroup(this);
    families->addButton(totalistic);
    families->addButton(nluky);
    families->addButton(random);

    applyButton->setEnabled(false);
    chasetail = false;
    // Sparseness starts from the current rule's value; the other fields start from fixed numbers.
    sparseness->setText(QString::number(arule.getrandth()));
    // Left untouched, these digits give the name n(12232).
    const int defaults[5] = {1, 2, 2, 3, 2};
    for (int i = 0; i < 5; ++i)
        nlukyFields[i]->setText(QString::number(defaults[i]));
    // With History checked below, this gives th(976); without it, t(976).
    code->setText(QStringLiteral("976"));
    history->setChecked(true);
    chasetail = true;

    // clicked reports user actions and not setChecked, so filling in the controls from code does
    // not enable Apply.
    for (QRadioButton* r : {totalistic, nluky, random})
        connect(r, &QRadioButton::clicked, this, &RuleDialog::updateApply);
    connect(history, &QCheckBox::clicked, this, &RuleDialog::updateApply);
    for (QLineEdit* e :
         {code, sparseness, nlukyFields[0], nlukyFields[1], nlukyFields[2], nlukyFields[3], nlukyFields[4]})
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (chasetail)
                updateApply();
        });
    connect(applyButton, &QPushButton::clicked, this, &RuleDialog::apply);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void RuleDialog::updateApply()
{
    applyButton->setEnabled(totalistic->isChecked() || nluky->isChecked() || random->isChecked());
}

// Marks the failure as reported, shows the message and puts the user back in the field with its
// text selected, so typing replaces the bad value. The result is always false; validatedName
// ignores it and returns an empty string itself.
bool RuleDialog::invalid(QLineEdit* field, const char* text, const char* caption)
{
    reported = true;
    showMessage(text, caption, MessageIcon::Error);
    field->setFocus();
    field->selectAll();
    return false;
}

QString RuleDialog::validatedName()
{
    // Cleared on each call, because apply reads it straight afterwards and a failure from an
    // earlier press must not count.
    reported = false;
    unsigned v = 0;
    if (totalistic->isChecked()) {
        // v is compared only after readUnsigned has succeeded; a false return is treated like a
        // value out of range.
        if (!readUnsigned(code->text(), v) || v > 1023) {
            invalid(code, "Invalid totalistic code.  Must be 0 <= code <= 1023.", "Totalistic Rule Specification");
            return QString();
        }
        return QStringLiteral("t%1(%2)").arg(history->isChecked() ? QStringLiteral("h") : QString()).arg(v);
    }
    if (nluky->isChecked()) {
        static const char* const messages[5] = {"Invalid N.  Must be 0 <= N <= 127.",
                                                "Invalid L.  Must be 0 <= L <= 9.", "Invalid U.  Must be 0 <= U <= 9.",
                                                "Invalid K.  Must be 0 <= K <= 9.", "Invalid Y.  Must be 0 <= Y <= 9."};
        unsigned d[5];
        // Checks from N to Y and stops at the first bad field, so one press shows at most one
        // message.
        for (int i = 0; i < 5; ++i) {
            const unsigned limit = i == 0 ? 127 : 9;
            if (!readUnsigned(nlukyFields[i]->text(), d[i]) || d[i] > limit) {
                invalid(nlukyFields[i], messages[i], "NLUKY Rule Specification");
                return QString();
            }
        }
        // The numbers are joined without separators. L, U, K and Y are one digit each, so the last
        // four digits are theirs and whatever stands before them is N: 127, 2, 2, 3, 2 gives
        // n(1272232).
        return QStringLiteral("n(%1%2%3%4%5)").arg(d[0]).arg(d[1]).arg(d[2]).arg(d[3]).arg(d[4]);
    }
    if (random->isChecked()) {
        if (!readUnsigned(sparseness->text(), v) || v > 100) {
            invalid(sparseness, "Invalid random density.  Must be < 100%.", "Random Rule Specification");
            return QString();
        }
        return QStringLiteral("r(%1)").arg(v);
    }
    // No family is checked: the name is empty and reported stays false, so no message was shown.
    return QString();
}

void RuleDialog::apply()
{
    const QString name = validatedName();
    if (!name.isEmpty()) {
        // The Latin-1 bytes are a temporary that lives until this call returns; the pointer is
        // good for the call alone.
        arule.load(name.toLatin1().constData());
        // Loading a table unbinds any user evaluator.
        owncode = False;
    } else if (reported && nluky->isChecked()) {
        // A reported NLUKY field leaves Apply available for the corrected value.
        return;
    }
    // Reached after a load, and also after a bad totalistic code or density. The next edit or
    // click on a family enables Apply again through updateApply.
    applyButton->setEnabled(false);
}

void RuleDialog::keyPressEvent(QKeyEvent* event)
{
    // The cancel key has no command here.
    if (event->key() == Qt::Key_Escape) {
        // Accepted, so that neither QDialog, which would dismiss the dialog, nor the parent widget
        // acts on the key.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
