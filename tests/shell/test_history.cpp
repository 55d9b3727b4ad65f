// Undo and redo through the real window: Undo Drawing takes back strokes only, Undo and
// Redo take back and do again every change of the world (a run back to where it started),
// within the memory limit; Restore Start Pattern returns the world, the count and the
// random sources of the last start from generation 0; strokes that leave the world.
#include <QAbstractButton>
#include <QFileInfo>
#include <QClipboard>
#include <QTest>

#include <fstream>
#include <set>

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "platform/question.h"
#include "rules/rule.h"
#include "shell/bitplanedialog.h"
#include "shell/commands.h"
#include "shell/openfiles.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/history.h"

namespace {

using Cells = std::set<std::pair<int, int>>;

// The cells that hold state s.
Cells cellsOf(uint8_t s)
{
    Cells out;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            if (cellAt(x, y) == byteOf(s))
                out.insert({x, y});
    return out;
}

// Columns a..b of row y.
Cells row(int y, int a, int b)
{
    Cells out;
    for (int x = a; x <= b; ++x)
        out.insert({x, y});
    return out;
}

void press(MainWindow* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(w->view(), key, mods);
}

}  // namespace

class TestHistory : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void init() { f.open(); }
    void cleanup()
    {
        arule.load("");
        plrandmask = 0;
        f.close();
    }

    // After any other change of the world, Undo Drawing takes nothing back: the stroke
    // before the change is Undo's to take back, after the change itself.
    void undoDrawingTakesBackOnlyStrokes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("load pattern") << "load";
        QTest::newRow("paste") << "paste";
        QTest::newRow("random map") << "random";
        QTest::newRow("swap planes") << "swap";
        QTest::newRow("plane operation") << "invert";
        QTest::newRow("scroll") << "scroll";
    }
    void undoDrawingTakesBackOnlyStrokes()
    {
        QFETCH(QString, change);
        fill(0);
        ascreen.setgeneration(0);
        WorldView* v = f.w->view();
        stroke(v, cellCentre(v, 5, 10), cellCentre(v, 15, 10));
        const Cells drawn = row(10, 5, 15);
        QCOMPARE(cellsOf(1), drawn);
        const std::vector<uint8_t> stroked = worldCells();

        if (change == QLatin1String("load")) {
            const QString path = scratchDir() + QStringLiteral("/history-glider.rle");
            std::ofstream(QFile::encodeName(path).constData()) << "x = 3, y = 3\nbo$2bo$3o!\n";
            RecordingQuestionSink discard(true);  // the drawing may go
            QVERIFY(openFile(f.w, path));
            QCOMPARE(int(discard.questions.size()), 1);
        } else if (change == QLatin1String("paste")) {
            QApplication::clipboard()->setText(QStringLiteral("x = 3, y = 1\n3o!"));
            f.w->command(cmd::Paste);
        } else if (change == QLatin1String("random")) {
            f.w->command(cmd::RandomMap);
        } else if (change == QLatin1String("swap")) {
            f.w->command(cmd::SwapPlanes);
        } else if (change == QLatin1String("invert")) {
            f.w->command(cmd::Bitplanes);
            BitplaneDialog* d = f.w->bitplaneDialog();
            d->findChild<QAbstractButton*>(QStringLiteral("2140"))->click();  // plane 0
            d->findChild<QAbstractButton*>(QStringLiteral("1130"))->click();  // Invert
        } else {
            press(f.w, Qt::Key_Right);
        }
        const std::vector<uint8_t> changed = worldCells();
        QVERIFY(changed != stroked);
        QVERIFY(f.messages->messages().empty());

        f.w->initMenu();
        QVERIFY(!f.w->action(cmd::UndoDrawing)->isEnabled());
        f.w->command(cmd::UndoDrawing);
        QVERIFY(worldCells() == changed);

        // Undo: the change, then the stroke; Redo: both again.
        press(f.w, Qt::Key_Backspace, Qt::AltModifier);
        QCOMPARE(cellsOf(1), drawn);
        QCOMPARE(int(cellsOf(0).size()), WORLD_W * WORLD_H - int(drawn.size()));
        QVERIFY(f.w->history().lastIsStroke());
        f.w->command(cmd::Undo);
        QCOMPARE(int(cellsOf(0).size()), WORLD_W * WORLD_H);
        press(f.w, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(worldCells() == stroked);
        f.w->command(cmd::Redo);
        QVERIFY(worldCells() == changed);
        f.w->initMenu();
        QVERIFY(!f.w->action(cmd::Redo)->isEnabled());
    }

    // Unsaved drawing is not lost without a question: before a load and before quitting;
    // once saved, nothing is asked.
    void unsavedDrawingIsAskedAbout()
    {
        fill(0);
        WorldView* v = f.w->view();
        stroke(v, cellCentre(v, 30, 30), cellCentre(v, 40, 30));
        const QString path = scratchDir() + QStringLiteral("/history-ask.rle");
        std::ofstream(QFile::encodeName(path).constData()) << "x = 1, y = 1\no!\n";
        {
            RecordingQuestionSink keep(false);
            openFile(f.w, path);
            QCOMPARE(int(keep.questions.size()), 1);
            QCOMPARE(cellsOf(1), row(30, 30, 40));
            f.w->close();
            QVERIFY(f.w->isVisible());
            QCOMPARE(int(keep.questions.size()), 2);
        }
        // Saved: the load goes ahead without a word.
        const QString saved = scratchDir() + QStringLiteral("/history-saved.rle");
        SeenDialog seen;
        answerFileDialog(seen, saved);
        f.w->command(cmd::SavePatternRle);
        QVERIFY(QFileInfo::exists(saved));
        RecordingQuestionSink none(false);
        openFile(f.w, path);
        QVERIFY(none.questions.empty());
        QCOMPARE(cellsOf(1), (Cells{{160, 100}}));
    }

    // A run is one step: Undo goes back to where it started, count and all.
    void undoTakesARunBackToItsStart()
    {
        QVERIFY(arule.load("B3/S23"));
        fill(0);
        ascreen.setgeneration(0);
        for (int x = 100; x <= 102; ++x)
            cellAt(x, 50) = byteOf(1);  // a blinker
        f.w->command(cmd::Start);
        QTRY_VERIFY(generation >= 7);
        f.w->halt();
        const int32_t ran = generation;
        const std::vector<uint8_t> after = worldCells();
        f.w->initMenu();
        QCOMPARE(f.w->action(cmd::Undo)->text(), QStringLiteral("U&ndo Run\tAlt+Backspace"));
        f.w->command(cmd::Undo);
        QCOMPARE(generation, 0);
        QCOMPARE(cellsOf(1), row(50, 100, 102));
        f.w->command(cmd::Redo);
        QCOMPARE(generation, ran);
        QVERIFY(worldCells() == after);
        // A blinker is vertical after an odd number of generations.
        QCOMPARE(int(cellsOf(1).size()), 3);
        QCOMPARE(cellAt(101, ran % 2 ? 49 : 50), byteOf(1));
    }

    // The steps stay within the memory limit: the newest are kept.
    void stepsStayWithinTheMemoryLimit()
    {
        // Room for exactly three whole-world steps.
        WorldHistory probe;
        probe.record("x");
        const size_t one = probe.bytes();
        f.w->history().clear();
        f.w->history().setLimit(3 * one);
        std::vector<std::vector<uint8_t>> worlds;
        for (int i = 0; i < 6; ++i) {
            worlds.push_back(worldCells());
            f.w->command(cmd::RandomMap);
        }
        QCOMPARE(f.w->history().steps(), size_t(3));
        QVERIFY(f.w->history().bytes() <= 3 * one);
        int undone = 0;
        while (f.w->history().canUndo()) {
            f.w->command(cmd::Undo);
            ++undone;
        }
        QCOMPARE(undone, 3);
        QVERIFY(worldCells() == worlds[3]);
        // One byte less: two steps.
        f.w->history().setLimit(3 * one - 1);
        QVERIFY(f.w->history().steps() <= 2);
    }

    // Restore Start Pattern: the world, the count and the random sources as the run last
    // started from generation 0, so the same run follows; Reset keeps its meaning.
    void restoreStartPatternReturnsToTheStart()
    {
        f.w->initMenu();
        QVERIFY(!f.w->action(cmd::RestoreStart)->isEnabled());
        fill(0);
        for (int x = 10; x <= 12; ++x)
            cellAt(x, 20) = byteOf(1);
        ascreen.setgeneration(0);
        plrandmask = 0x02;  // fresh random bits in plane 1 every generation
        const std::vector<uint8_t> start = worldCells();
        for (int i = 0; i < 3; ++i)
            f.w->command(cmd::Step);
        QCOMPARE(generation, 3);
        const std::vector<uint8_t> third = worldCells();
        QVERIFY(third != start);
        // Steps from generation 3 do not move the start.
        f.w->command(cmd::Step);
        press(f.w, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(generation, 0);
        QVERIFY(worldCells() == start);
        for (int i = 0; i < 3; ++i)
            f.w->command(cmd::Step);
        QVERIFY(worldCells() == third);
        // Undo takes the restore back like any change.
        f.w->command(cmd::RestoreStart);
        f.w->command(cmd::Undo);
        QCOMPARE(generation, 3);
        QVERIFY(worldCells() == third);
    }

    // A stroke that leaves the world and goes along outside it draws nothing out there:
    // only the two pieces inside, from the cell where it left to the edge and from the
    // edge to where it came back.
    void aStrokeAlongOutsideTheWorldDrawsOnlyInside_data()
    {
        QTest::addColumn<int>("zoomCommand");
        QTest::newRow("1:1") << int(cmd::Zoom1);
        QTest::newRow("2:1") << int(cmd::Zoom2);
    }
    void aStrokeAlongOutsideTheWorldDrawsOnlyInside()
    {
        QFETCH(int, zoomCommand);
        f.w->command(zoomCommand);
        fill(0);
        WorldView* v = f.w->view();
        const int z = v->width() / WORLD_W;
        // Down from (10, 10) to 30 pixels above the world, along to above column 100, back
        // down to (100, 10); then the same below the bottom edge and beyond the right one.
        mouse(v, QEvent::MouseButtonPress, cellCentre(v, 10, 10), Qt::LeftButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, QPoint(cellCentre(v, 10, 0).x(), -30), Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, QPoint(cellCentre(v, 100, 0).x(), -30), Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, cellCentre(v, 100, 10), Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, cellCentre(v, 100, 190), Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, QPoint(cellCentre(v, 100, 0).x(), WORLD_H * z + 40), Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, QPoint(WORLD_W * z + 50, WORLD_H * z + 40), Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, QPoint(WORLD_W * z + 50, cellCentre(v, 0, 150).y()), Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseButtonRelease, cellCentre(v, 300, 150), Qt::LeftButton, Qt::NoButton);
        Cells want;
        for (int y = 0; y <= 10; ++y)
            want.insert({10, y});  // (10, 10) up to the top edge
        for (int y = 0; y <= WORLD_H - 1; ++y)
            want.insert({100, y});  // top edge down to the bottom edge
        for (int x = 300; x <= WORLD_W - 1; ++x)
            want.insert({x, 150});  // the right edge in to (300, 150)
        QCOMPARE(cellsOf(1), want);
    }
};

KINETA_REGISTER_TEST(TestHistory)
#include "test_history.moc"
