/*
 * Draws the program's icon from code and shows it in a fixed column of labels above an OK button.
 * The constructor takes the 32-pixel rendering from programIcon, so the box and other users of the
 * icon share one drawing. OK and Escape both end the dialog with result 1, so a caller cannot tell
 * them apart.
 */
#include "shell/aboutdialog.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::black);
        QPainter p(&pm);
        const int cell = size / 4;
        // Centres the three-cell pattern: at size 16 a cell is 4 pixels and the margin (16 - 12) /
        // 2 = 2. Each square is then drawn 2 pixels wide, which leaves a dark gap between
        // neighbours.
        const int off = (size - 3 * cell) / 2;
        // A glider: the smallest pattern that travels under the default rule family.
        const int cells[5][2] = {{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
        for (const auto& c : cells)
            p.fillRect(off + c[0] * cell + 1, off + c[1] * cell + 1, cell - 2, cell - 2, QColor(0, 255, 0));
        icon.addPixmap(pm);
    }
    return icon;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog100"));
    setWindowTitle(QStringLiteral("About Kineta Workshop"));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(programIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignHCenter);
    layout->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Kineta Workshop"), this);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto* version = new QLabel(QStringLiteral("Version " KINETA_VERSION), this);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignHCenter);
    layout->addWidget(version);
    layout->addSpacing(fontMetrics().height());
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    setMinimumWidth(fontMetrics().averageCharWidth() * 176 / 4);
}
