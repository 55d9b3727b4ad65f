// kineta-paintbench: generations and paints per second of the real main window. Runs the
// Life rule on a random world at zoom 1:1, 2:1 and maximised, at full speed and at Maximum,
// for a few seconds each, counting the generations the run loop computed and the paints,
// and checks how many generations pass between a key press being posted and the window
// handling it.
// Usage: kineta-paintbench [seconds per zoom]   (under a display, or xvfb-run)
#include <QApplication>
#include <QElapsedTimer>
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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
