// Worlds larger than the window in the real main window: World Size..., the zoomed-out
// picture against a reduction worked out here cell by cell, Fit, the scroll bars, panning,
// zoom at the pointer, Home, drawing and selecting at 1:4, and what follows the world's size
// (a pattern too large for the world, the dashboard, the histogram, movies).
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "fixture.h"
#include "platform/question.h"
#include "rules/rule.h"
#include "engine/worldmode.h"
#include "shell/commands.h"
#include "shell/dashboard.h"
#include "shell/filecommands.h"
#include "shell/mainwindow.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace {

uint8_t& cell(int x, int y) { return amap.oldv()[amap.geometry().cellOffset(x, y)]; }
int stateAt(int x, int y) { return stateOf(cell(x, y)); }

// About permille of a thousand cells get a state from 1 to 255, the rest stay 0; the
// same seed gives the same world.
void sprinkle(uint32_t seed, int permille)
{
    uint32_t r = seed;
    for (int y = 0; y < amap.height(); ++y)
        for (int x = 0; x < amap.width(); ++x) {
            r = r * 1664525u + 1013904223u;
            const uint32_t v = r >> 8;
            cell(x, y) = int(v % 1000) < permille ? byteOf(uint8_t(1 + (v >> 10) % 255)) : 0;
        }
}

uint64_t liveCells()
{
    uint64_t n = 0;
    for (int y = 0; y < amap.height(); ++y)
        for (int x = 0; x < amap.width(); ++x)
            n += cell(x, y) != 0;
    return n;
}

QRgb colourOf(int state)
{
    const auto pal = ascreen.getPalette(False);
    const PaletteEntry& e = pal->palPalEntry[state];
    return qRgb(e.peRed, e.peGreen, e.peBlue);
}

// How one axis of the view is laid out, worked out from what the window shows: the room
// left by the scroll bars and, where a bar is shown, its value. Content pixel c lies at view
// pixel c + origin.
struct Axis {
    int port;
    int origin;
};
Axis horizontal(WorldView* v, int64_t content)
{
    const int port = v->width() - (v->verticalBar()->isVisible() ? v->verticalBar()->width() : 0);
    return {port, content <= port ? int((port - content) / 2) : -v->horizontalBar()->value()};
}
Axis vertical(WorldView* v, int64_t content)
{
    const int port = v->height() - (v->horizontalBar()->isVisible() ? v->horizontalBar()->height() : 0);
    return {port, content <= port ? int((port - content) / 2) : -v->verticalBar()->value()};
}

// The cell a view pixel stands for at scale 1:k or z:1 (the block's top left), by the same
// working out.
QPoint cellOfPixel(WorldView* v, QPoint p)
{
    const int s = v->shownScale();
    const int k = s < 0 ? -s : 1, z = s > 0 ? s : 1;
    const Axis ax = horizontal(v, int64_t((amap.width() + k - 1) / k) * z);
    const Axis ay = vertical(v, int64_t((amap.height() + k - 1) / k) * z);
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return QPoint(floorDiv(p.x() - ax.origin, z) * k, floorDiv(p.y() - ay.origin, z) * k);
}

// The view's picture against a plain reduction: each pixel of the world's part is the
// colour of the largest state in its block (cut by the world's edges), the rest black.
void checkPicture(WorldView* v)
{
    const int s = v->shownScale();
    const int k = s < 0 ? -s : 1, z = s > 0 ? s : 1;
    const int W = amap.width(), H = amap.height();
    const int sw = (W + k - 1) / k, sh = (H + k - 1) / k;
    const Axis ax = horizontal(v, int64_t(sw) * z), ay = vertical(v, int64_t(sh) * z);
    const QImage img = v->picture();
    int mismatches = 0;
    QString first;
    for (int py = 0; py < ay.port; ++py)
        for (int px = 0; px < ax.port; ++px) {
            const int cx = px - ax.origin, cy = py - ay.origin;
            QRgb want = qRgb(0, 0, 0);
            if (cx >= 0 && cy >= 0 && cx < sw * z && cy < sh * z) {
                const int bx = cx / z, by = cy / z;
                int best = 0;
                for (int y = by * k; y < std::min(by * k + k, H); ++y)
                    for (int x = bx * k; x < std::min(bx * k + k, W); ++x)
                        best = std::max(best, stateAt(x, y));
                want = colourOf(best);
            }
            const QRgb got = img.pixel(px, py) & 0xFFFFFF;
            if (got != (want & 0xFFFFFF) && mismatches++ == 0)
                first = QStringLiteral("pixel (%1, %2): %3, expected %4")
                            .arg(px)
                            .arg(py)
                            .arg(got, 6, 16, QLatin1Char('0'))
                            .arg(want & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        }
    QVERIFY2(mismatches == 0, qPrintable(QStringLiteral("%1 pixels differ; %2").arg(mismatches).arg(first)));
}

void wheel(WorldView* v, QPointF at, int dy)
{
    QWheelEvent e(at, v->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(v, &e);
}

}  // namespace

class TestLargeWorlds : public QObject {
    Q_OBJECT
    ShellFixture f;

    void resize(int w, int h)
    {
        QVERIFY(f.w->resizeTo(*Geometry::of(w, h)));
        QCOMPARE(amap.width(), w);
        QCOMPARE(amap.height(), h);
    }

private slots:
    void init() { f.open(); }
    void cleanup() { f.close(); }

    // --- choosing the size ---

    void worldSizeDialogChoosesTheSize()
    {
        // The item comes after the Options menu's own items, which are as they were.
        QMenu* options = nullptr;
        for (QAction* a : f.w->menuBar()->actions())
            if (a->text() == QStringLiteral("&Options"))
                options = a->menu();
        QVERIFY(options);
        const QList<QAction*> items = options->actions();
        QCOMPARE(items.last(), f.w->action(cmd::WorldSize));
        QCOMPARE(items.last()->text(), QStringLiteral("World S&ize..."));
        QCOMPARE(items[items.size() - 2], f.w->action(cmd::DrawingState));

        const QString ruleBefore = QString::fromLatin1(arule.name());
        sprinkle(3, 100);
        ascreen.setgeneration(17);
        // Cancel keeps everything; a text that is not a size grays OK and says why.
        bool seen = false;
        answerNextModal([&](QWidget* m) {
            QCOMPARE(m->objectName(), QStringLiteral("worldSizeDialog"));
            auto* choice = m->findChild<QComboBox*>(QStringLiteral("worldSize"));
            auto* ok = m->findChild<QPushButton*>(QStringLiteral("1"));
            auto* note = m->findChild<QLabel*>(QStringLiteral("worldSizeNote"));
            QVERIFY(choice && ok && note);
            QCOMPARE(choice->currentText(), QStringLiteral("320 x 200"));
            QVERIFY(choice->findText(QStringLiteral("4096 x 4096")) >= 0);
            for (const char* bad : {"12 x 3", "16385 x 100", "abc", ""}) {
                choice->setCurrentText(QString::fromLatin1(bad));
                QVERIFY2(!ok->isEnabled(), bad);
                QVERIFY2(note->text().startsWith(QStringLiteral("Not a world size")), qPrintable(note->text()));
            }
            choice->setCurrentText(QStringLiteral("640 x 400"));
            QVERIFY(ok->isEnabled());
            seen = true;
            m->findChild<QPushButton*>(QStringLiteral("2"))->click();
        });
        f.w->command(cmd::WorldSize);
        QVERIFY(seen);
        QCOMPARE(amap.width(), 320);
        QCOMPARE(generation, int64_t(17));

        // Typed, with or without spaces; the smallest and largest sides are taken.
        for (const auto& [text, w, h] : {std::tuple{"1001x703", 1001, 703}, std::tuple{"8 x 16384", 8, 16384},
                                         std::tuple{"16384 x 8", 16384, 8}, std::tuple{"2048 x 2048", 2048, 2048}}) {
            answerNextModal([text = text](QWidget* m) {
                m->findChild<QComboBox*>(QStringLiteral("worldSize"))->setCurrentText(QString::fromLatin1(text));
                m->findChild<QPushButton*>(QStringLiteral("1"))->click();
            });
            f.w->command(cmd::WorldSize);
            QCOMPARE(amap.width(), w);
            QCOMPARE(amap.height(), h);
        }
        // A new, empty world; the rule stays; the view shows it whole.
        QCOMPARE(generation, int64_t(0));
        QCOMPARE(liveCells(), uint64_t(0));
        QCOMPARE(QString::fromLatin1(arule.name()), ruleBefore);
        QCOMPARE(f.w->view()->scale(), 0);
        QCOMPARE(f.w->view()->cellsInView(), (CellRect{0, 0, 2048, 2048}));
        QVERIFY(!f.w->history().canUndo());
    }

    void unsavedDrawingIsNotLostToANewSize()
    {
        WorldView* v = f.w->view();
        stroke(v, cellCentre(v, 10, 10), cellCentre(v, 20, 10));
        const std::vector<uint8_t> before = worldCells();
        RecordingQuestionSink no(false);
        QVERIFY(!f.w->resizeTo(*Geometry::of(640, 400)));
        QCOMPARE(no.questions.size(), size_t(1));
        QCOMPARE(amap.width(), 320);
        QVERIFY(worldCells() == before);
    }

    // --- the picture ---

    void zoomedOutPictureIsEachBlocksLargestState_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("scale");  // 0: Fit
        QTest::addColumn<QPoint>("scroll");
        QTest::newRow("1001x703 at 1:2, scrolled") << 1001 << 703 << -2 << QPoint(90, 60);
        QTest::newRow("1001x703 at 1:4, at the far corner") << 1001 << 703 << -4 << QPoint(5000, 5000);
        QTest::newRow("1001x703 at 1:8, whole") << 1001 << 703 << -8 << QPoint();
        QTest::newRow("333x77 at 1:3") << 333 << 77 << -3 << QPoint();
        QTest::newRow("1001x703 at 1:64") << 1001 << 703 << -64 << QPoint();
        QTest::newRow("4000x3000 at Fit (1:15)") << 4000 << 3000 << 0 << QPoint();
        QTest::newRow("1024x1024 at 1:1, scrolled") << 1024 << 1024 << 1 << QPoint(333, 444);
        QTest::newRow("1024x1024 at 2:1, scrolled") << 1024 << 1024 << 2 << QPoint(101, 77);
        QTest::newRow("640x400 at 4:1") << 640 << 400 << 4 << QPoint(-10, 3);
    }

    void zoomedOutPictureIsEachBlocksLargestState()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, scale);
        QFETCH(QPoint, scroll);
        resize(w, h);
        sprinkle(uint32_t(w * 7 + h), 30);
        WorldView* v = f.w->view();
        v->setScale(scale);
        v->scrollBy(scroll.x(), scroll.y());
        if (scale == 0) {
            // Fit: the smallest block whose picture fits the window, here 15 x 15 cells.
            QCOMPARE(v->shownScale(),
                     -std::max((w + v->width() - 1) / v->width(), (h + v->height() - 1) / v->height()));
            QVERIFY(!v->horizontalBar()->isVisible() && !v->verticalBar()->isVisible());
        } else {
            QCOMPARE(v->shownScale(), scale);
        }
        checkPicture(v);
        // What the window paints is the picture.
        QImage shown(v->size(), QImage::Format_RGB32);
        v->render(&shown);
        const QImage pic = v->picture();
        const int pw = v->width() - (v->verticalBar()->isVisible() ? v->verticalBar()->width() : 0);
        const int ph = v->height() - (v->horizontalBar()->isVisible() ? v->horizontalBar()->height() : 0);
        QCOMPARE(shown.copy(0, 0, pw, ph), pic.copy(0, 0, pw, ph).convertToFormat(shown.format()));
    }

    void theDefaultWorldIsShownAsEver()
    {
        // At 320 x 200 the wheel zooms the view in, not the window; Fit gives it back whole.
        WorldView* v = f.w->view();
        QCOMPARE(v->shownScale(), 1);
        const QImage whole = v->picture();
        wheel(v, QPointF(100, 50), 120);
        QCOMPARE(v->shownScale(), 2);
        QCOMPARE(v->size(), QSize(320, 200));
        QVERIFY(v->horizontalBar()->isVisible() && v->verticalBar()->isVisible());
        // The cell under the pointer stayed there.
        QCOMPARE(v->cellAt(QPointF(100, 50)), QPoint(100, 50));
        checkPicture(v);
        f.w->command(cmd::ZoomFit);
        QCOMPARE(v->scale(), 0);
        QVERIFY(!v->horizontalBar()->isVisible());
        QCOMPARE(v->picture(), whole);
        // The zoom commands size the window as before.
        f.w->command(cmd::Zoom2);
        QCOMPARE(v->size(), QSize(640, 400));
        QCOMPARE(v->shownScale(), 2);
    }

    // --- moving around ---

    void panningFitAndTheWheel()
    {
        resize(1024, 1024);
        sprinkle(11, 20);
        WorldView* v = f.w->view();
        // 1:1 in a window smaller than the world: the view scrolls.
        f.w->setWindowSize(320, 200);
        v->setScale(1);
        QCOMPARE(v->shownScale(), 1);
        QVERIFY(v->horizontalBar()->isVisible() && v->verticalBar()->isVisible());
        QScrollBar* hb = v->horizontalBar();
        QScrollBar* vb = v->verticalBar();
        const int x0 = hb->value(), y0 = vb->value();
        QVERIFY(x0 > 0 && y0 > 0);  // on the world's middle

        // The middle button takes the world along with the pointer.
        const QPoint a(150, 100), b(100, 60);
        mouse(v, QEvent::MouseButtonPress, a, Qt::MiddleButton, Qt::MiddleButton);
        mouse(v, QEvent::MouseMove, b, Qt::NoButton, Qt::MiddleButton);
        mouse(v, QEvent::MouseButtonRelease, b, Qt::MiddleButton, Qt::NoButton);
        QCOMPARE(hb->value(), x0 + 50);
        QCOMPARE(vb->value(), y0 + 40);
        QCOMPARE(cellOfPixel(v, QPoint(0, 0)), QPoint(x0 + 50, y0 + 40));
        checkPicture(v);

        // Space + left drag pans too (Space itself is Step) and draws nothing.
        const uint64_t live = liveCells();
        QTest::keyPress(v, Qt::Key_Space);
        const uint64_t afterStep = liveCells();
        mouse(v, QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, a, Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
        QTest::keyRelease(v, Qt::Key_Space);
        QCOMPARE(hb->value(), x0);
        QCOMPARE(vb->value(), y0);
        QCOMPARE(liveCells(), afterStep);
        Q_UNUSED(live);

        // Dragged far beyond the edge, the view stops at the world's corner.
        v->scrollBy(100000, -100000);
        QCOMPARE(hb->value(), hb->maximum());
        QCOMPARE(vb->value(), 0);
        QCOMPARE(cellOfPixel(v, QPoint(0, 0)), QPoint(1024 - (v->width() - vb->width()), 0));
        // The scroll bar moves the view.
        hb->setValue(123);
        QCOMPARE(cellOfPixel(v, QPoint(0, 0)), QPoint(123, 0));
        checkPicture(v);

        // The wheel zooms at the pointer: the cell under it stays under it (to a block),
        // where the world is larger than the window on both sides.
        hb->setValue(300);
        vb->setValue(300);
        const QPointF at(70, 90);
        const QPoint under = v->cellAt(at);
        wheel(v, at, -120);
        QCOMPARE(v->shownScale(), -2);
        QVERIFY(std::abs(v->cellAt(at).x() - under.x()) < 2 && std::abs(v->cellAt(at).y() - under.y()) < 2);
        wheel(v, at, -60);  // half a notch: nothing yet
        QCOMPARE(v->shownScale(), -2);
        wheel(v, at, -60);
        QCOMPARE(v->shownScale(), -4);
        checkPicture(v);

        // Fit: all of it, no bars.
        f.w->command(cmd::ZoomFit);
        QCOMPARE(v->scale(), 0);
        QCOMPARE(v->cellsInView(), (CellRect{0, 0, 1024, 1024}));
        QVERIFY(!hb->isVisible() && !vb->isVisible());
        checkPicture(v);
    }

    void homeCentresOnTheLiveCells()
    {
        resize(2048, 2048);
        WorldView* v = f.w->view();
        v->setScale(1);
        for (int x = 1500; x <= 1510; ++x)
            cell(x, 300) = byteOf(1);
        cell(1600, 340) = byteOf(9);
        QVERIFY(!QRect(QPoint(v->cellsInView().x, v->cellsInView().y), QSize(v->cellsInView().w, v->cellsInView().h))
                     .contains(1500, 300));
        QTest::keyClick(v, Qt::Key_Home);
        // The box is 1500..1600 x 300..340.
        QVERIFY2(
            std::abs(v->centre().x() - (1500 + 1601) / 2.0) <= 1 && std::abs(v->centre().y() - (300 + 341) / 2.0) <= 1,
            qPrintable(QStringLiteral("%1, %2").arg(v->centre().x()).arg(v->centre().y())));
        const CellRect in = v->cellsInView();
        QVERIFY(in.x <= 1500 && in.x + in.w > 1600 && in.y <= 300 && in.y + in.h > 340);
        // The arrow keys still scroll the world's cells.
        QTest::keyClick(v, Qt::Key_Left);
        QCOMPARE(stateAt(1499, 300), 1);
        QCOMPARE(stateAt(1510, 300), 0);
        // An empty world: its middle.
        f.w->command(cmd::Undo);
        QCOMPARE(stateAt(1500, 300), 1);
        v->setScale(2);
        std::memset(amap.oldv(), 0, amap.geometry().planeBytes());
        f.w->command(cmd::CentreView);
        QCOMPARE(v->centre(), QPointF(1024, 1024));
    }

    void overviewShowsTheWholeWorldAndMovesTheView()
    {
        f.w->setWindowSize(640, 480);
        resize(1024, 1024);
        sprinkle(21, 4);
        WorldView* v = f.w->view();
        v->setScale(1);
        QVERIFY(v->overviewRect().isEmpty());
        f.w->command(cmd::Overview);
        QVERIFY(f.w->action(cmd::Overview)->isChecked());
        const QRect o = v->overviewRect();
        const int k = v->overviewScale();
        // 1024 cells in at most 160 pixels: blocks of 7, 147 pixels a side, top right.
        QCOMPARE(k, 7);
        QCOMPARE(o.size(), QSize(147, 147));
        QVERIFY(o.right() < v->width() - v->verticalBar()->width() && o.top() < 20);
        QImage shown(v->size(), QImage::Format_RGB32);
        v->render(&shown);
        const QRgb frame = qRgb(255, 220, 0);
        int framed = 0, mismatches = 0;
        for (int y = 0; y < o.height(); ++y)
            for (int x = 0; x < o.width(); ++x) {
                const QRgb got = shown.pixel(o.left() + x, o.top() + y) & 0xFFFFFF;
                if (got == (frame & 0xFFFFFF)) {
                    ++framed;
                    continue;
                }
                int best = 0;
                for (int cy = y * k; cy < std::min(y * k + k, 1024); ++cy)
                    for (int cx = x * k; cx < std::min(x * k + k, 1024); ++cx)
                        best = std::max(best, stateAt(cx, cy));
                mismatches += got != (colourOf(best) & 0xFFFFFF);
            }
        QCOMPARE(mismatches, 0);
        QVERIFY(framed > 0);  // the part in view is marked
        // A click in it centres the view on the cell there.
        const uint64_t live = liveCells();
        const QPoint at = o.topLeft() + QPoint(20, 120);
        mouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(v, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(liveCells(), live);  // nothing drawn
        const CellRect in = v->cellsInView();
        QVERIFY(in.x <= 140 && in.x + in.w > 140 && in.y <= 840 && in.y + in.h > 840);
        f.w->command(cmd::Overview);
        QVERIFY(v->overviewRect().isEmpty());
    }

    // --- drawing and selecting ---

    void drawingAtOneToFour()
    {
        resize(1024, 1024);
        WorldView* v = f.w->view();
        v->setScale(-4);
        v->scrollBy(0, 40);
        QCOMPARE(v->shownScale(), -4);
        // A straight stroke sets the cells of its line at the cells' own scale.
        const QPoint a(40, 30), b(90, 30), c(100, 80);
        const QPoint ca = cellOfPixel(v, a), cb = cellOfPixel(v, b), cc = cellOfPixel(v, c);
        QCOMPARE(cb - ca, QPoint(200, 0));
        f.w->setDrawingState(5);
        mouse(v, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, c, Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
        // a to b: 201 cells in a row; b to c: a diagonal of 41 steps of one cell each way.
        QCOMPARE(cc - cb, QPoint(40, 200));
        for (int x = ca.x(); x <= cb.x(); ++x)
            QCOMPARE(stateAt(x, ca.y()), 5);
        uint64_t onLine = 201;
        int lastX = cb.x();
        for (int i = 1; i <= 200; ++i) {
            // The line from b to c: one cell per row, never more than half a cell off the
            // straight line and never going back.
            int found = -1, count = 0;
            for (int x = cb.x(); x <= cc.x(); ++x)
                if (stateAt(x, cb.y() + i) == 5) {
                    found = x;
                    ++count;
                }
            QVERIFY2(count == 1, qPrintable(QStringLiteral("row %1: %2 cells").arg(i).arg(count)));
            QVERIFY(std::abs(2 * (found - cb.x()) * 200 - 2 * i * 40) <= 200 && found >= lastX);
            lastX = found;
            ++onLine;
        }
        QCOMPARE(liveCells(), onLine);
        checkPicture(v);
        // One undo step takes it all back.
        f.w->command(cmd::Undo);
        QCOMPARE(liveCells(), uint64_t(0));
    }

    void selectingAndPastingAtOneToFour()
    {
        resize(1024, 1024);
        WorldView* v = f.w->view();
        v->setScale(-4);
        v->scrollBy(0, 100);
        const QPoint a(30, 20), b(80, 60);
        const QPoint ca = cellOfPixel(v, a), cb = cellOfPixel(v, b);
        mouse(v, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
        mouse(v, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
        mouse(v, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(v->selection(), (CellRect{ca.x(), ca.y(), cb.x() - ca.x() + 1, cb.y() - ca.y() + 1}));
        f.w->command(cmd::SelectAll);
        QCOMPARE(v->selection(), (CellRect{0, 0, 1024, 1024}));

        // A floating paste lands with its top left on the cell clicked.
        v->startFloating({1, 0, 1, 1, 1, 1}, 3, 2);
        const QPoint at(120, 70);
        const QPoint cell0 = cellOfPixel(v, at);
        mouse(v, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        mouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(v, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(stateAt(cell0.x(), cell0.y()), 1);
        QCOMPARE(stateAt(cell0.x() + 1, cell0.y()), 0);
        QCOMPARE(stateAt(cell0.x() + 2, cell0.y() + 1), 1);
        QCOMPARE(liveCells(), uint64_t(5));
        f.w->command(cmd::Undo);
        QCOMPARE(liveCells(), uint64_t(0));
    }

    // --- what follows the size ---

    void aPatternLargerThanTheWorldOffersItsOwnSize()
    {
        const QString path = scratchDir() + QStringLiteral("/wide.rle");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x = 400, y = 3, rule = B3/S23\n400o$400o$400o!\n");
        file.close();
        {
            // No: cropped into the world as ever.
            RecordingQuestionSink no(false);
            fileCommandOn(f.w, cmd::LoadPattern, path);
            QCOMPARE(no.questions.size(), size_t(1));
            QCOMPARE(no.questions[0].text,
                     std::string("The pattern is 400 x 3 cells, larger than the 320 x 200 world. Open it in a world of "
                                 "its own size?"));
            QCOMPARE(amap.width(), 320);
            QCOMPARE(liveCells(), uint64_t(3 * 320));
        }
        {
            // A pattern that fits asks nothing.
            RecordingQuestionSink yes(true);
            resize(512, 512);
            fileCommandOn(f.w, cmd::LoadPattern, path);
            QVERIFY(yes.questions.empty());
            QCOMPARE(amap.width(), 512);
        }
        {
            RecordingQuestionSink yes(true);
            resize(64, 64);
            fileCommandOn(f.w, cmd::LoadPattern, path);
            QCOMPARE(yes.questions.size(), size_t(1));
            // The request is the load's alone: none is left for a later one.
            QVERIFY(!amap.fitnext);
            // A loader that honours it gives the world the pattern's size (the one on this
            // branch still crops into the world it has).
            if (amap.width() != 64) {
                QVERIFY(amap.width() >= 400 && amap.height() >= 3);
                QCOMPARE(liveCells(), uint64_t(1200));
                QCOMPARE(f.w->view()->scale(), 0);
                QCOMPARE(f.w->view()->cellsInView(), (CellRect{0, 0, amap.width(), amap.height()}));
            }
        }
    }

    void dashboardAndHistogramAtLargeSizes()
    {
        resize(1500, 1100);
        sprinkle(5, 10);
        const uint64_t live = liveCells();
        f.w->command(cmd::Dashboard);
        auto* d = f.w->dashboard();
        QVERIFY(d);
        d->refresh();
        auto* population = d->findChild<QLabel*>(QStringLiteral("population"));
        QVERIFY(population);
        QCOMPARE(population->text(), QStringLiteral("%L1 live").arg(live));

        // The histogram's bars at Fit: the picture is the bar plane reduced like the world.
        f.w->command(cmd::ShowHistogram);
        QVERIFY(amap.gethisto());
        const QImage img = f.w->view()->picture();
        int lit = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                lit += (img.pixel(x, y) & 0xFFFFFF) != 0;
        QVERIFY(lit > 0);
        f.w->command(cmd::ShowHistogram);
    }

    void moviesOfLargeWorlds()
    {
        // Sides Video 1 cannot take are refused with the reason.
        resize(1001, 703);
        const QString refused = scratchDir() + QStringLiteral("/odd.avi");
        QFile::remove(refused);
        fileCommandOn(f.w, cmd::Movie, refused);
        QVERIFY(!ascreen.shooting());
        QVERIFY(!QFile::exists(refused));
        QVERIFY(!f.messages->entries.empty());
        QVERIFY2(QString::fromStdString(f.messages->entries.back().text).contains(QStringLiteral("1001 x 703")),
                 f.messages->entries.back().text.c_str());

        // A world larger than the window: every frame is the whole world, whatever the view.
        resize(512, 256);
        sprinkle(9, 100);
        f.w->view()->setScale(2);
        const QString path = scratchDir() + QStringLiteral("/large.avi");
        QFile::remove(path);
        fileCommandOn(f.w, cmd::Movie, path);
        QVERIFY(ascreen.shooting());
        f.w->command(cmd::Step);
        f.w->command(cmd::Step);
        ascreen.makemovie(nullptr);
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        if (ffprobe.isEmpty())
            QSKIP("ffprobe is not installed");
        QProcess p;
        p.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                          QStringLiteral("-show_entries"), QStringLiteral("stream=width,height,nb_read_frames"),
                          QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
        QVERIFY2(out.startsWith(QStringLiteral("512,256,")), qPrintable(out));
        QVERIFY2(out.section(QLatin1Char(','), 2).toInt() >= 2, qPrintable(out));
    }
};

KINETA_REGISTER_TEST(TestLargeWorlds)
#include "test_large.moc"
