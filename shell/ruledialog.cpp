#include "shell/ruledialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "engine/worldmode.h"
#include "platform/messages.h"
#include "rules/rule.h"
#include "shell/planerow.h"
#include "world/globals.h"

namespace {

// Dialog units: a quarter of the font's average character width across, an eighth of its
// height down.
struct Units {
    double x, y;
    explicit Units(const QFontMetrics& fm)
        : x(fm.averageCharWidth() / 4.0), y(fm.height() / 8.0) {}
    QRect rect(int l, int t, int w, int h) const
    {
        return QRect(qRound(l * x), qRound(t * y), qRound(w * x), qRound(h * y));
    }
};

template <class W>
W* place(W* w, const Units& u, int l, int t, int width, int height, int id = -1)
{
    w->setGeometry(u.rect(l, t, width, height));
    if (id >= 0)
        w->setObjectName(QString::number(id));
    return w;
}

QLabel* rightText(QWidget* parent, const char* text, const Units& u, int l, int t, int w, int h)
{
    auto* label = place(new QLabel(QString::fromUtf8(text), parent), u, l, t, w, h);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

RuleDialog::RuleDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog104"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Algorithmic Rule Specification"));
    const Units u(fontMetrics());
    setFixedSize(u.rect(0, 0, 236, 98).size());

    // The three families are one group; History is a check box of its own.
    totalistic = place(new QRadioButton(QStringLiteral("One-bit totalistic"), this), u, 12, 12, 65, 10, 1061);
    rightText(this, "Code:", u, 80, 13, 23, 8);
    code = place(new QLineEdit(this), u, 109, 11, 36, 13, 1064);
    history = place(new QCheckBox(QStringLiteral("History"), this), u, 156, 12, 35, 10, 1065);
    nluky = place(new QRadioButton(QStringLiteral("NLUKY"), this), u, 12, 31, 35, 10, 1062);
    const char* letters[5] = {"N", "L", "U", "K", "Y"};
    const int letterX[5] = {52, 90, 124, 158, 192};
    for (int i = 0; i < 5; ++i)
        rightText(this, letters[i], u, letterX[i], 31, 9, 10);
    nlukyFields[0] = place(new QLineEdit(this), u, 65, 30, 24, 13, 1068);
    nlukyFields[1] = place(new QLineEdit(this), u, 103, 30, 17, 13, 1069);
    nlukyFields[2] = place(new QLineEdit(this), u, 137, 30, 17, 13, 1070);
    nlukyFields[3] = place(new QLineEdit(this), u, 171, 30, 17, 13, 1071);
    nlukyFields[4] = place(new QLineEdit(this), u, 205, 29, 17, 13, 1072);
    random = place(new QRadioButton(QStringLiteral("Random"), this), u, 12, 50, 35, 10, 1063);
    rightText(this, "Sparseness:", u, 55, 51, 43, 8);
    sparseness = place(new QLineEdit(this), u, 103, 49, 36, 13, 1066);
    applyButton = place(new QPushButton(QStringLiteral("&Apply"), this), u, 68, 74, 42, 14, 1137);
    auto* close = place(new QPushButton(QStringLiteral("Close"), this), u, 126, 74, 42, 14, 1);
    applyButton->setAutoDefault(false);
    close->setAutoDefault(false);
    close->setDefault(true);

    auto* families = new QButtonGroup(this);
    families->addButton(totalistic);
    families->addButton(nluky);
    families->addButton(random);

    applyButton->setEnabled(false);
    chasetail = false;
    sparseness->setText(QString::number(arule.getrandth()));
    const int defaults[5] = {1, 2, 2, 3, 2};
    for (int i = 0; i < 5; ++i)
        nlukyFields[i]->setText(QString::number(defaults[i]));
    code->setText(QStringLiteral("976"));
    history->setChecked(true);
    chasetail = true;

    for (QRadioButton* r : {totalistic, nluky, random})
        connect(r, &QRadioButton::clicked, this, &RuleDialog::updateApply);
    connect(history, &QCheckBox::clicked, this, &RuleDialog::updateApply);
    for (QLineEdit* e : {code, sparseness, nlukyFields[0], nlukyFields[1], nlukyFields[2], nlukyFields[3], nlukyFields[4]})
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
    reported = false;
    unsigned v = 0;
    if (totalistic->isChecked()) {
        if (!readUnsigned(code->text(), v) || v > 1023) {
            invalid(code, "Invalid totalistic code.  Must be 0 <= code <= 1023.", "Totalistic Rule Specification");
            return QString();
        }
        return QStringLiteral("t%1(%2)").arg(history->isChecked() ? QStringLiteral("h") : QString()).arg(v);
    }
    if (nluky->isChecked()) {
        static const char* const messages[5] = {
            "Invalid N.  Must be 0 <= N <= 127.", "Invalid L.  Must be 0 <= L <= 9.",
            "Invalid U.  Must be 0 <= U <= 9.",   "Invalid K.  Must be 0 <= K <= 9.",
            "Invalid Y.  Must be 0 <= Y <= 9."};
        unsigned d[5];
        for (int i = 0; i < 5; ++i) {
            const unsigned limit = i == 0 ? 127 : 9;
            if (!readUnsigned(nlukyFields[i]->text(), d[i]) || d[i] > limit) {
                invalid(nlukyFields[i], messages[i], "NLUKY Rule Specification");
                return QString();
            }
        }
        return QStringLiteral("n(%1%2%3%4%5)").arg(d[0]).arg(d[1]).arg(d[2]).arg(d[3]).arg(d[4]);
    }
    if (random->isChecked()) {
        if (!readUnsigned(sparseness->text(), v) || v > 100) {
            invalid(sparseness, "Invalid random density.  Must be < 100%.", "Random Rule Specification");
            return QString();
        }
        return QStringLiteral("r(%1)").arg(v);
    }
    return QString();
}

void RuleDialog::apply()
{
    const QString name = validatedName();
    if (!name.isEmpty()) {
        arule.load(name.toLatin1().constData());
        // Loading a table unbinds any user evaluator.
        owncode = False;
    } else if (reported && nluky->isChecked()) {
        // A reported NLUKY field leaves Apply available for the corrected value.
        return;
    }
    applyButton->setEnabled(false);
}

void RuleDialog::keyPressEvent(QKeyEvent* event)
{
    // The cancel key has no command here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
