// kineta-paintbench: generations and paints per second of the real main window. Runs the
// Life rule on a random world at zoom 1:1, 2:1 and maximised, at full speed and at Maximum,
// for a few seconds each, counting the generations the run loop computed and the paints,
// and checks how many generations pass between a key press being posted and the window
// handling it.
// Usage: kineta-paintbench [seconds per zoom]   (under a display, or xvfb-run)
//
// kineta-paintbench --large [seconds per case] [side ...] runs Life soups of side x side
// cells (1024, 4096 and 16384 by default) in a 1024 x 768 view at Fit and at 1:1, at
// Maximum and at full speed, and reports pictures and generations per second, what one
// picture costs when the world stands still, and the generation rate of the same world with
// nothing painted (the batch tool's loop, generationSteps, on the same cores).
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/worldmode.h"
#include "rules/rule.h"
#include "shell/commands.h"
#include "shell/mainwindow.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"
#include "engine/bandpool.h"
#include "world/worldops.h"

#include <cstring>
#include <vector>

namespace {

// Records, for keys posted to the world view, how many generations ran before each was
// delivered.
class KeyLatency : public QObject {
public:
    int32_t postedAt = -1;
    int worst = 0;
    int samples = 0;

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && postedAt >= 0) {
            worst = std::max(worst, int(generation - postedAt));
            ++samples;
            postedAt = -1;
        }
        return false;
    }
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int runLarge(MainWindow& w, double seconds, const std::vector<int>& sides)
{
    std::printf("platform: %s, refresh rate %.0f Hz, %d thread(s) per generation\n",
                qPrintable(QGuiApplication::platformName()), double(w.screen()->refreshRate()), amap.pool()->threads());
    for (int side : sides) {
        const std::optional<Geometry> g = Geometry::of(side, side);
        if (!g || !w.resizeTo(*g)) {
            std::printf("%dx%d: no world of that size\n", side, side);
            continue;
        }
        arule.load("n(3323)");
        w.setWindowSize(1024, 768);
        spin(200);
        // The same world with nothing painted, in this process (after a few generations,
        // so that the planes' memory has been touched) and, where it is found, through
        // kineta-cli itself: two runs of n and 2n generations, so that its start-up and
        // Random Map cancel out.
        w.command(cmd::RandomMap);
        generationSteps(2);
        auto batchRate = [&](double forSeconds) {
            QElapsedTimer clock;
            clock.start();
            long n = 0;
            while (clock.nsecsElapsed() < qint64(forSeconds * 1e9))
                n += generationSteps(side >= 8192 ? 1 : 16);
            return double(n) * 1e9 / double(clock.nsecsElapsed());
        };
        const double batch = batchRate(seconds);
        double cli = 0;
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/kineta-cli");
        if (QFileInfo(tool).isExecutable()) {
            const long n = std::max(4L, long(batch * seconds / 2));
            auto timed = [&](long gens) {
                QProcess p;
                QElapsedTimer clock;
                clock.start();
                p.start(tool,
                        {QStringLiteral("--size"), QStringLiteral("%1x%1").arg(side), QStringLiteral("--threads"),
                         QString::number(amap.pool()->threads()), QStringLiteral("--rule"), QStringLiteral("n(3323)"),
                         QStringLiteral("--random-map"), QStringLiteral("--run"), QString::number(gens)});
                p.waitForFinished(-1);
                return p.exitCode() == 0 ? double(clock.nsecsElapsed()) / 1e9 : -1.0;
            };
            const double t1 = timed(n), t2 = timed(2 * n);
            if (t1 > 0 && t2 > t1)
                cli = double(n) / (t2 - t1);
        }
        std::printf("%5dx%-5d batch: %9.1f generations/s in this process, %9.1f through kineta-cli\n", side, side,
                    batch, cli);
        for (int scale : {0, 1}) {
            w.view()->setScale(scale);
            spin(100);
            // One picture of a still world, as the run makes it.
            QElapsedTimer pic;
            const int pictures = 20;
            pic.start();
            for (int i = 0; i < pictures; ++i)
                w.view()->repaint();
            const double msPerPicture = double(pic.nsecsElapsed()) / 1e6 / pictures;
            for (int speed : {cmd::SpeedMaximum, cmd::SpeedFull}) {
                w.command(cmd::RandomMap);
                // The machine's pace drifts when it is shared: the rate with nothing painted
                // is taken just before and just after each run, and the run compared with
                // their mean.
                const double before = batchRate(std::max(0.5, seconds / 3));
                w.command(speed);
                const qint64 gens0 = w.runGenerations();
                const qint64 paints0 = w.view()->paints();
                QElapsedTimer clock;
                w.command(cmd::Start);
                clock.start();
                spin(int(seconds * 1000));
                const double elapsed = double(clock.nsecsElapsed()) / 1e9;
                w.halt();
                const double gens = double(w.runGenerations() - gens0) / elapsed;
                const double paints = double(w.view()->paints() - paints0) / elapsed;
                const double around = (before + batchRate(std::max(0.5, seconds / 3))) / 2;
                std::printf("%5dx%-5d %-3s %-7s: %8.1f pictures/s, %9.1f generations/s (%5.1f%% of the rate "
                            "unpainted around it, %9.1f), %6.2f ms a picture\n",
                            side, side, scale == 0 ? "Fit" : "1:1", speed == cmd::SpeedFull ? "full" : "maximum",
                            paints, gens, around > 0 ? 100 * gens / around : 0.0, around, msPerPicture);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--large") == 0) {
        const double seconds = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 3;
        std::vector<int> sides;
        for (int i = 3; i < argc; ++i)
            sides.push_back(std::atoi(argv[i]));
        if (sides.empty())
            sides = {1024, 4096, 16384};
        MainWindow w;
        w.show();
        spin(500);
        return runLarge(w, seconds, sides);
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    MainWindow w;
    w.show();
    spin(500);
    arule.load("n(3323)");

    KeyLatency latency;
    w.view()->installEventFilter(&latency);
    QTimer poster;
    // Shift+Left and Shift+Right in turn: the world scrolls and comes back.
    bool left = true;
    QObject::connect(&poster, &QTimer::timeout, [&] {
        if (latency.postedAt >= 0)
            return;
        latency.postedAt = generation;
        QCoreApplication::postEvent(
            w.view(), new QKeyEvent(QEvent::KeyPress, left ? Qt::Key_Left : Qt::Key_Right, Qt::ShiftModifier));
        left = !left;
    });

    std::printf("platform: %s, refresh rate %.0f Hz; paints include those of the key presses\n",
                qPrintable(QGuiApplication::platformName()), double(w.screen()->refreshRate()));
    struct Size {
        const char* name;
        int zoom;  // 0: maximised
    };
    for (const Size& size : {Size{"1:1", 1}, Size{"2:1", 2}, Size{"maximised", 0}}) {
        if (size.zoom == 1)
            w.command(cmd::Zoom1);
        else if (size.zoom == 2)
            w.command(cmd::Zoom2);
        else {
            w.showMaximized();
            // Without a window manager nothing maximises: fill the screen by hand.
            spin(500);
            if (!w.isMaximized())
                w.setGeometry(w.screen()->availableGeometry());
        }
        spin(500);
        for (int speed : {cmd::SpeedFull, cmd::SpeedMaximum}) {
            w.command(speed);
            const qint64 gens0 = w.runGenerations();
            const qint64 paints0 = w.view()->paints();
            latency.worst = 0;
            latency.samples = 0;
            QElapsedTimer clock;
            w.command(cmd::Start);
            clock.start();
            poster.start(50);
            spin(seconds * 1000);
            poster.stop();
            const double elapsed = double(clock.nsecsElapsed()) / 1e9;
            w.halt();
            const qint64 gens = w.runGenerations() - gens0;
            const qint64 paints = w.view()->paints() - paints0;
            std::printf("%-9s (%4dx%-4d) %-7s: %8.0f generations/s, %6.0f paints/s, %8.0f painted generations/s; "
                        "keys handled within %d generation(s) (%d samples)\n",
                        size.name, w.view()->width(), w.view()->height(), speed == cmd::SpeedFull ? "full" : "maximum",
                        double(gens) / elapsed, double(paints) / elapsed, double(std::min(gens, paints)) / elapsed,
                        latency.worst, latency.samples);
            std::fflush(stdout);
        }
    }
    return 0;
}
