// The window while an own-code module takes long over a generation, with the emulator in
// place and in its child process: it repaints and takes keys meanwhile, Stop gives the
// generation up and leaves the world as it was before it, and closing waits for its end.
// Files dropped or opened meanwhile are opened after it, and a stroke drawn meanwhile goes
// whole on top of its result.
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <fstream>
#include <set>

#include <memory>

#include "display/screen.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "platform/unicorn/isolatedcpu.h"
#include "platform/unicorn/unicorncpu.h"
#include "rules/rule.h"
#include "shell/commands.h"
#include "shell/worldview.h"
#include "engine/plane.h"
#include "shell/mainwindow.h"
#include "shell/openfiles.h"
#include "world/globals.h"

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A glider in RLE with its rule. Centred in the world, its 3 x 3 box has its top left
// cell at (160 - 1, 100 - 1), so its cells are (160, 99), (161, 100), (159..161, 101).
const std::set<std::pair<int, int>> gliderCells{{160, 99}, {161, 100}, {159, 101}, {160, 101}, {161, 101}};

QString writeGlider()
{
    const QString path = scratchDir() + QStringLiteral("/glider-slow.rle");
    std::ofstream(QFile::encodeName(path).constData()) << "x = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n";
    return path;
}

std::set<std::pair<int, int>> liveCells()
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            if (cellAt(x, y))
                out.insert({x, y});
    return out;
}

}  // namespace

class TestSlowModule : public QObject {
    Q_OBJECT
    ShellFixture f;
    std::unique_ptr<OwnCodeCpu> cpu;
    OwnCodeCpu* previous = nullptr;

    void openWith(bool isolated)
    {
        if (isolated)
            cpu = std::make_unique<IsolatedOwnCodeCpu>();
        else
            cpu = std::make_unique<UnicornCpu>();
        previous = setOwnCodeCpu(cpu.get());
        f.open();
        QVERIFY(arule.loadcode(HEAVY_MODULE_PATH, 0));
        owncode = arule.hasown();
        QVERIFY(owncode);
    }

private slots:
    void cleanup()
    {
        if (f.w)
            f.close();
        arule.load("");
        setOwnCodeCpu(previous);
        cpu.reset();
    }

    void repaintsAndStopsWhileAGenerationRuns_data()
    {
        QTest::addColumn<bool>("isolated");
        QTest::newRow("in process") << false;
        QTest::newRow("isolated") << true;
    }
    void repaintsAndStopsWhileAGenerationRuns()
    {
        QFETCH(bool, isolated);
        openWith(isolated);
        PaintCounter counter;
        f.w->view()->installEventFilter(&counter);

        // Everything below happens inside a generation, from a timer the window's wait runs.
        bool acted = false;
        int paintsInside = 0;
        int32_t generationInside = 0;
        std::vector<uint8_t> worldInside;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (acted || !f.w->generationRunning())
                return;
            acted = true;
            generationInside = generation;
            worldInside = worldCells();
            const int before = counter.paints;
            f.w->view()->repaint();
            paintsInside = counter.paints - before;
            QTest::keyClick(f.w->view(), Qt::Key_Return);  // Stop
        });
        probe.start();
        f.w->command(cmd::Start);
        QTRY_VERIFY_WITH_TIMEOUT(acted && !running && !f.w->generationRunning(), 20000);
        probe.stop();

        QCOMPARE(paintsInside, 1);
        // The generation was given up: no count, no change, no message.
        QCOMPARE(generation, generationInside);
        QVERIFY(worldCells() == worldInside);
        QVERIFY(f.messages->messages().empty());

        // Step afterwards computes the generation in full.
        f.w->command(cmd::Step);
        QCOMPARE(generation, generationInside + 1);
        QVERIFY(worldCells() != worldInside);
        QVERIFY(f.messages->messages().empty());
    }

    // A pattern opened while a generation runs is the world afterwards: the generation is
    // given up (or ends) first, and never puts the old world back over the new pattern.
    void filesOpenedDuringAGenerationWaitForItsEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("dropped") << "drop";
        QTest::newRow("handed over") << "open";
    }
    void filesOpenedDuringAGenerationWaitForItsEnd()
    {
        QFETCH(QString, how);
        openWith(true);
        const QString glider = writeGlider();
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(glider)});
        bool acted = false;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (acted || !f.w->generationRunning())
                return;
            acted = true;
            if (how == QLatin1String("drop")) {
                QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(f.w->view(), &enter);
                QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(f.w->view(), &drop);
            } else {
                openFiles(f.w, {glider});
            }
        });
        probe.start();
        f.w->command(cmd::Start);
        QTRY_VERIFY_WITH_TIMEOUT(acted && !f.w->generationRunning() && !running, 20000);
        probe.stop();
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromLatin1(arule.name()), QStringLiteral("B3/S23"), 10000);
        QTest::qWait(50);
        QVERIFY(!f.w->generationRunning());
        QCOMPARE(liveCells(), gliderCells);
        QVERIFY2(f.messages->messages().empty(),
                 f.messages->messages().empty() ? "" : f.messages->messages()[0].c_str());
        delete data;
    }

    // A stroke drawn while a generation runs waits for it and is then drawn whole, on top
    // of what the generation gave, with its undo step taking back exactly that.
    void aStrokeDuringAGenerationIsDrawnWholeOnItsResult()
    {
        openWith(true);
        f.w->setDrawingState(0x7F);
        WorldView* v = f.w->view();
        bool acted = false;
        int32_t generationDuring = 0;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (acted || !f.w->generationRunning())
                return;
            acted = true;
            generationDuring = generation;
            // Row 50 from column 20 to 60 (zoom 1: one pixel per cell).
            mouse(v, QEvent::MouseButtonPress, QPoint(20, 50), Qt::LeftButton, Qt::LeftButton);
            mouse(v, QEvent::MouseMove, QPoint(40, 50), Qt::NoButton, Qt::LeftButton);
            mouse(v, QEvent::MouseMove, QPoint(60, 50), Qt::NoButton, Qt::LeftButton);
            mouse(v, QEvent::MouseButtonRelease, QPoint(60, 50), Qt::LeftButton, Qt::NoButton);
        });
        probe.start();
        f.w->command(cmd::Start);
        // The generation the stroke waited for ends, the stroke goes on its result; then stop.
        QTRY_VERIFY_WITH_TIMEOUT(acted && generation == generationDuring + 1, 20000);
        probe.stop();
        f.w->command(cmd::Start);
        QTRY_VERIFY_WITH_TIMEOUT(!f.w->generationRunning() && !running, 20000);
        QTest::qWait(50);
        QCOMPARE(generation, generationDuring + 1);
        const std::vector<uint8_t> drawn = worldCells();
        for (int x = 20; x <= 60; ++x)
            QVERIFY2(cellAt(x, 50) == byteOf(0x7F), qPrintable(QString::number(x)));
        // Undo Drawing takes back the stroke only: the cells it drew get what the
        // generation left there; every other cell is as it is now.
        QVERIFY(f.w->history().lastIsStroke());
        f.w->command(cmd::UndoDrawing);
        const std::vector<uint8_t> undone = worldCells();
        int differ = 0;
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x) {
                const size_t i = size_t(y) * WORLD_W + size_t(x);
                if (undone[i] != drawn[i]) {
                    ++differ;
                    QVERIFY(y == 50 && x >= 20 && x <= 60);
                }
            }
        QVERIFY(differ > 0);
        QVERIFY(f.messages->messages().empty());
    }

    void closingWaitsForTheGeneration_data() { repaintsAndStopsWhileAGenerationRuns_data(); }
    void closingWaitsForTheGeneration()
    {
        QFETCH(bool, isolated);
        openWith(isolated);
        bool asked = false;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (asked || !f.w->generationRunning())
                return;
            asked = true;
            f.w->close();
            // Not yet: the generation is still on the stack.
            QVERIFY(f.w->isVisible());
        });
        probe.start();
        f.w->command(cmd::Start);
        QTRY_VERIFY_WITH_TIMEOUT(asked && !f.w->isVisible(), 20000);
        QVERIFY(!running);
    }
};

KINETA_REGISTER_TEST(TestSlowModule)
#include "test_slowmodule.moc"
