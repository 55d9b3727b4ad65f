// The window while an own-code module takes long over a generation, with the emulator in
// place and in its child process: it repaints and takes keys meanwhile, Stop gives the
// generation up and leaves the world as it was before it, and closing waits for its end.
#include <QTest>

#include <memory>

#include "display/screen.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "platform/unicorn/isolatedcpu.h"
#include "platform/unicorn/unicorncpu.h"
#include "rules/rule.h"
#include "shell/commands.h"
#include "shell/worldview.h"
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
