// kineta-screenshot: the real program's windows on the screen, saved as a PNG picture of
// the part of the screen they cover: the world after some generations at zoom 2:1, the
// dashboard and the bit plane editor open beside it.
// Usage: kineta-screenshot OUT.png [rule]   (under a display, or xvfb-run)
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "rules/rule.h"
#include "shell/bitplanedialog.h"
#include "shell/commands.h"
#include "shell/dashboard.h"
#include "shell/mainwindow.h"
#include "world/globals.h"

namespace {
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: kineta-screenshot OUT.png [rule]\n");
        return 2;
    }
    MainWindow w;
    w.move(16, 16);
    w.show();
    w.command(cmd::Zoom2);
    // The start-up soup of plane 0 under a rule whose dying cells show a colour of their own.
    arule.load(argc > 2 ? argv[2] : "n(12232)");
    w.command(cmd::Dashboard);
    w.command(cmd::Bitplanes);
    spin(300);
    const QRect main = w.frameGeometry();
    w.dashboard()->move(main.right() + 16, main.top());
    w.bitplaneDialog()->move(main.right() + 16, w.dashboard()->frameGeometry().bottom() + 16);
    w.command(cmd::Start);
    spin(800);
    w.command(cmd::Start);
    spin(300);
    QRect area = main.united(w.dashboard()->frameGeometry()).united(w.bitplaneDialog()->frameGeometry());
    area.adjust(-16, -16, 16, 16);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                      area.height());
    if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
