// Where the modeless dialogs go, at whatever scale the desktop runs (ctest runs this class
// at scale 1 and at QT_SCALE_FACTOR=1.5): on the screen, clear of the world and of each
// other where the screen has room, and out of the world's way again after a zoom; a zoom
// too large for the screen gives the largest one that fits.
#include <QDialog>
#include <QScreen>
#include <QTest>

#include "fixture.h"
#include "shell/commands.h"
#include "shell/bitplanedialog.h"
#include "shell/dashboard.h"
#include "shell/ruledialog.h"
#include "shell/texturedialog.h"
#include "shell/worldview.h"
#include "engine/plane.h"

namespace {

constexpr int zoomCommands[] = {cmd::Zoom1, cmd::Zoom2, cmd::Zoom3, cmd::Zoom4};

QRect worldOnScreen(MainWindow* w) { return QRect(w->view()->mapToGlobal(QPoint(0, 0)), w->view()->size()); }

QList<QDialog*> openAll(MainWindow* w)
{
    for (int id : {cmd::Bitplanes, cmd::Dashboard, cmd::Texture, cmd::AlgorithmicRule})
        w->command(id);
    QList<QDialog*> open{static_cast<QDialog*>(w->bitplaneDialog()), static_cast<QDialog*>(w->dashboard()),
                         static_cast<QDialog*>(w->textureDialog()), static_cast<QDialog*>(w->ruleDialog())};
    for (QDialog* d : open)
        if (!QTest::qWaitForWindowExposed(d))
            qWarning("dialog %s not shown", qPrintable(d->windowTitle()));
    return open;
}

QString where(const QDialog* d)
{
    const QRect r = d->frameGeometry();
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(d->windowTitle())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

}  // namespace

class TestPlacement : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void init() { f.open(); }
    void cleanup() { f.close(); }

    // Every zoom: the window fits the screen (a zoom that would not is the largest that
    // does); opened at that zoom, the dialogs are on the screen, and at the zooms that
    // leave room beside the world they are clear of it and of each other.
    void dialogsOpenClearAtEveryZoom_data()
    {
        QTest::addColumn<int>("zoom");
        for (int z = 1; z <= 4; ++z)
            QTest::newRow(qPrintable(QStringLiteral("%1:1").arg(z))) << z;
    }
    void dialogsOpenClearAtEveryZoom()
    {
        QFETCH(int, zoom);
        const QRect screen = f.w->screen()->availableGeometry();
        f.w->command(zoomCommands[zoom - 1]);
        QVERIFY2(screen.contains(f.w->frameGeometry()), "the window is larger than the screen");
        // The largest zoom up to the one asked for whose window fits.
        const QSize frame = f.w->frameGeometry().size() - f.w->view()->size();
        int fits = zoom;
        while (fits > 1 &&
               (frame.width() + WORLD_W * fits > screen.width() || frame.height() + WORLD_H * fits > screen.height()))
            --fits;
        QCOMPARE(f.w->view()->size(), QSize(WORLD_W * fits, WORLD_H * fits));

        const QList<QDialog*> open = openAll(f.w);
        const QRect world = worldOnScreen(f.w);
        const bool room = zoom <= 2;
        for (QDialog* d : open) {
            const QRect r = d->frameGeometry();
            QVERIFY2(screen.contains(r), qPrintable(where(d)));
            if (!room)
                continue;
            QVERIFY2(!r.intersects(world), qPrintable(where(d)));
            for (QDialog* other : open)
                QVERIFY2(other == d || !r.intersects(other->frameGeometry()),
                         qPrintable(where(d) + QStringLiteral(" / ") + where(other)));
        }
    }

    // Dialogs opened at 1:1 move out of the world's way when a zoom makes it cover them.
    void aZoomMovesTheDialogsOutOfTheWay()
    {
        const QList<QDialog*> open = openAll(f.w);
        f.w->command(cmd::Zoom2);
        const QRect world = worldOnScreen(f.w);
        const QRect screen = f.w->screen()->availableGeometry();
        for (QDialog* d : open) {
            QVERIFY2(!d->frameGeometry().intersects(world), qPrintable(where(d)));
            QVERIFY2(screen.contains(d->frameGeometry()), qPrintable(where(d)));
            for (QDialog* other : open)
                QVERIFY2(other == d || !d->frameGeometry().intersects(other->frameGeometry()),
                         qPrintable(where(d) + QStringLiteral(" / ") + where(other)));
        }
    }
};

KINETA_REGISTER_TEST(TestPlacement)
#include "test_placement.moc"
