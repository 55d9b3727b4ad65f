/*
 * Lets the user pick or type a world size and checks the text at each change. check and geometry
 * strip spaces and call parseWorldSize in the same way, so OK is enabled exactly when geometry
 * would return a value. A change to the parsing must be made in both.
 */
#include "shell/worldsizedialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

WorldSizeDialog::WorldSizeDialog(QWidget* parent, const Geometry& current) : QDialog(parent)
{
    setObjectName(QStringLiteral("worldSizeDialog"));
    setWindowTitle(QStringLiteral("World Size"));
    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("&Cells (width x height):"), this);
    choice = new QComboBox(this);
    choice->setObjectName(QStringLiteral("worldSize"));
    choice->setEditable(true);
    // A typed size is not added to the list when Enter is pressed.
    choice->setInsertPolicy(QComboBox::NoInsert);
    choice->addItems(commonSizes());
    // The box is already editable here, so a current size that is not in the list is still shown.
    choice->setCurrentText(QStringLiteral("%1 x %2").arg(current.width()).arg(current.height()));
    label->setBuddy(choice);
    note = new QLabel(this);
    note->setObjectName(QStringLiteral("worldSizeNote"));
    note->setWordWrap(true);
    // Keeps the word-wrapped note from being squeezed into a narrow column.
    note->setMinimumWidth(fontMetrics().averageCharWidth() * 44);
    auto* warn = new QLabel(QStringLiteral("The world is replaced by an empty one of that size; the rule, palette and "
                                           "world type stay."),
                            this);
    warn->setWordWrap(true);
    grid->addWidget(label, 0, 0);
    grid->addWidget(choice, 0, 1);
    grid->addWidget(note, 1, 0, 1, 2);
    grid->addWidget(warn, 2, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Covers typing as well as picking from the list.
    connect(choice, &QComboBox::currentTextChanged, this, &WorldSizeDialog::check);
    // The text was set before the signal was connected, so the first note and the state of OK have
    // to be made here.
    check();
}

const QStringList& WorldSizeDialog::commonSizes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList sizes{QStringLiteral("320 x 200"),    QStringLiteral("640 x 400"),
                                   QStringLiteral("1024 x 1024"),  QStringLiteral("2048 x 2048"),
                                   QStringLiteral("4096 x 4096"),  QStringLiteral("8192 x 8192"),
                                   QStringLiteral("16384 x 16384")};
    return sizes;
}

std::optional<Geometry> WorldSizeDialog::geometry() const
{
    // "640 x 400" as the list writes it, or typed with or without spaces.
    QString text = choice->currentText();
    // "640 x 400" becomes "640x400" before parsing.
    text.remove(QLatin1Char(' '));
    // Holds the bytes the string_view points into, so it must live until the parse is done.
    const QByteArray utf8 = text.toUtf8();
    return parseWorldSize(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void WorldSizeDialog::check()
{
    QString text = choice->currentText();
    text.remove(QLatin1Char(' '));
    const QByteArray utf8 = text.toUtf8();
    // Filled by the parser with the reason, which ends up inside the sentence of the note.
    std::string why;
    const std::optional<Geometry> g = parseWorldSize(std::string_view(utf8.constData(), size_t(utf8.size())), &why);
    ok->setEnabled(g.has_value());
    if (!g) {
        note->setText(QStringLiteral("Not a world size: %1.").arg(QString::fromStdString(why)));
        return;
    }
    // Two planes, the buffer plane when it is used and the display bitmap.
    const double mib = double(g->planeBytes()) * 3 / (1024.0 * 1024.0);
    // %L1 writes the cell count with the locale's digit grouping. Below 10 the memory has one
    // decimal, above that none: planes of 1048576 bytes give 3.0, planes four times as large give
    // 12.
    note->setText(QStringLiteral("%L1 cells; about %2 MB of memory.")
                      .arg(qulonglong(g->cells()))
                      .arg(mib < 10 ? QString::number(mib, 'f', 1) : QString::number(qRound64(mib))));
}
