// The run loop and the main window's own input: Start/Stop, Step, the right mouse button,
// zoom sizes, arrow-key scrolling, and the simple world commands.
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "display/screen.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "rules/rule.h"
#include "shell/commands.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"

// The tests send keys, mouse events and commands to the main window and check the effect on the
// globals running and generation, on the map's cells and on the view's size. While running is set,
// generations are computed as the event loop turns, so tests of a live run wait with QTRY_VERIFY,
// while single steps are checked directly after the input. Each test gets a newly opened window,
// whose map starts with random cells.
class TestRun : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void init() { f.open(); }
    void cleanup() { f.close(); }

    void startsAt320x200WithARandomPlane0()
    {
        QCOMPARE(f.w->view()->size(), QSize(320, 200));
        QCOMPARE(f.w->windowTitle(), QStringLiteral("Kineta Workshop"));
        // Plane 0 is bit 0x80 of a cell, so at the start a byte is either 0 or 0x80. Half of
        // 64,000 is 32,000 with a standard deviation of about 126, so the bounds of 2,000 either
        // side will not fail by chance.
        int alive = 0, other = 0;
        for (uint8_t c : worldCells()) {
            alive += c == 0x80;
            other += c != 0x80 && c != 0;
        }
        QCOMPARE(other, 0);
        // Probability one half over 64,000 cells.
        QVERIFY(alive > 30000 && alive < 34000);
    }

    void enterTwiceStartsAndStops()
    {
        QTest::keyClick(f.w->view(), Qt::Key_Return);
        QVERIFY(running);
        QTest::keyClick(f.w->view(), Qt::Key_Return);
        QVERIFY(!running);
    }

    void runningAdvancesWhileEventsAreHandled()
    {
        // A fixed rule is loaded so that the run does not depend on whatever rule the window
        // opened with.
        QVERIFY(arule.load("n(3323)"));
        f.w->command(cmd::Start);
        const int32_t g0 = generation;
        QTRY_VERIFY(generation > g0 + 20);
        // Timers, input and commands still get through while the world runs.
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        QTRY_VERIFY(fired);
        QVERIFY(running);
        QTest::keyClick(f.w->view(), Qt::Key_H, Qt::ControlModifier);
        QVERIFY(amap.gethisto());
        QVERIFY(running);
        // Every generation the loop computed was painted before the next one.
        const qint64 paints0 = f.w->view()->paints();
        const qint64 gens0 = f.w->runGenerations();
        QTRY_VERIFY_WITH_TIMEOUT(f.w->runGenerations() > gens0 + 10, 20000);
        // At least as many paints as generations, not exactly as many, because the view can also
        // be repainted for other reasons.
        QVERIFY(f.w->view()->paints() - paints0 >= f.w->runGenerations() - gens0);
        // A command that halts ends the run at once.
        f.w->command(cmd::Step);
        QVERIFY(!running);
        const int32_t stopped = generation;
        // A loop still running would compute generations on these idle passes.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(generation, stopped);
    }

    void randomMapWhileRunningKeepsRunningFromZero()
    {
        f.w->command(cmd::Start);
        QTRY_VERIFY(generation > 5);
        QTest::keyClick(f.w->view(), Qt::Key_M, Qt::AltModifier);
        QVERIFY(running);
        // The count was above 5 before the key, so a value below 5 shows that it restarted; a few
        // generations are allowed because the run goes on.
        QVERIFY(generation < 5);
        // With eight random planes, 254 of the 256 byte values count here, about 63,500 of the
        // 64,000 cells. Were plane 0 alone random, the count would be 0.
        int nonBinary = 0;
        for (uint8_t c : worldCells())
            nonBinary += c != 0 && c != 0x80;
        // All eight planes random now, not just plane 0.
        QVERIFY(nonBinary > 60000);
    }

    void stepRunsExactlyOneGeneration()
    {
        const int32_t g0 = generation;
        QTest::keyClick(f.w->view(), Qt::Key_Space);
        QCOMPARE(generation, g0 + 1);
        QVERIFY(!running);
    }

    void rightButtonStepsAndDoubleClickAlsoStarts()
    {
        const int32_t g0 = generation;
        QTest::mouseClick(f.w->view(), Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(generation, g0 + 1);
        QVERIFY(!running);
        // A double click as the window system delivers it: press, release, double click,
        // release. The press steps, the double click toggles running.
        QTest::mousePress(f.w->view(), Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseRelease(f.w->view(), Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(generation, g0 + 2);
        QTest::mouseDClick(f.w->view(), Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseRelease(f.w->view(), Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(running);
        // The double click only toggles running. Nothing since then has waited on the event loop,
        // so the run has not advanced the count yet.
        QCOMPARE(generation, g0 + 2);
        // The left button must not act as a stop or a step toggle.
        QTest::mouseClick(f.w->view(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(running);
    }

    void zoomSizesTheClientArea()
    {
        QTest::keyClick(f.w->view(), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(f.w->view()->size(), QSize(640, 400));
        QTest::keyClick(f.w->view(), Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(f.w->view()->size(), QSize(320, 200));
    }

    void zoomHoldsWhateverTheMenuBarsHeight()
    {
        // A tripled font changes the menu bar's height. The window must allow for the actual
        // height when it resizes, or the view would miss 640x400 by the difference.
        QFont big = f.w->menuBar()->font();
        big.setPointSize(big.pointSize() * 3);
        f.w->menuBar()->setFont(big);
        f.w->command(cmd::Zoom2);
        QCOMPARE(f.w->view()->size(), QSize(640, 400));
        f.w->command(cmd::Zoom1);
        QCOMPARE(f.w->view()->size(), QSize(320, 200));
    }

    void arrowsScrollByOneAndShiftByTen()
    {
        const std::vector<uint8_t> start = worldCells();
        QTest::keyClick(f.w->view(), Qt::Key_Left);
        // The starting cells are random, so a shift by one column is bound to show. Getting the
        // exact start back afterwards means that cells pushed off one edge return at the other.
        QVERIFY(worldCells() != start);
        QTest::keyClick(f.w->view(), Qt::Key_Right);
        QCOMPARE(worldCells(), start);

        for (int i = 0; i < 10; ++i)
            QTest::keyClick(f.w->view(), Qt::Key_Up);
        const std::vector<uint8_t> tenUps = worldCells();
        // Puts the starting map back so that the single Shift+Up begins where the ten plain Ups
        // began.
        setWorldCells(start);
        QTest::keyClick(f.w->view(), Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(worldCells(), tenUps);
        QTest::keyClick(f.w->view(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(worldCells(), start);

        // Keys that are not arrows must leave the map where it is.
        QTest::keyClick(f.w->view(), Qt::Key_A);
        QTest::keyClick(f.w->view(), Qt::Key_PageDown);
        QCOMPARE(worldCells(), start);
    }

    void swapPlanesExchangesPlanes0And1()
    {
        // Plane bytes of states 1, 2 and 3 and a cell with other planes set too.
        cellAt(0, 0) = 0x80;
        cellAt(1, 0) = 0x01;
        cellAt(2, 0) = 0x81;
        // Only bits 0x80 and 0x01 trade places: 0xA0 becomes 0x21, with bit 0x20 untouched, while
        // 0x81 has both bits set and looks the same after the swap.
        cellAt(3, 0) = 0x80 | 0x20;
        const std::vector<uint8_t> start = worldCells();
        QTest::keyClick(f.w->view(), Qt::Key_S, Qt::AltModifier);
        QCOMPARE(cellAt(0, 0), uint8_t(0x01));
        QCOMPARE(cellAt(1, 0), uint8_t(0x80));
        QCOMPARE(cellAt(2, 0), uint8_t(0x81));
        QCOMPARE(cellAt(3, 0), uint8_t(0x01 | 0x20));
        QTest::keyClick(f.w->view(), Qt::Key_S, Qt::AltModifier);
        // Swapping twice must restore every cell of the map, not just the four set above.
        QCOMPARE(worldCells(), start);
    }

    void randomRuleResetsTheCount()
    {
        // Step first so that the count is above zero; otherwise the later comparison with 0 would
        // pass without any reset.
        f.w->command(cmd::Step);
        QVERIFY(generation > 0);
        f.w->command(cmd::RandomRule);
        QCOMPARE(generation, 0);
        QVERIFY(QString::fromLatin1(arule.name()).startsWith(QStringLiteral("Random-")));
    }

    void exitClosesTheWindow()
    {
        // Exit is issued during a run, so it has to stop the loop as well as close the window. The
        // window object must survive closing, since isVisible() and the fixture's cleanup still
        // follow.
        f.w->command(cmd::Start);
        f.w->command(cmd::Exit);
        QVERIFY(!running);
        QVERIFY(!f.w->isVisible());
    }
};

KINETA_REGISTER_TEST(TestRun)
#include "test_run.moc"
