// kineta-screenshot: the real program's windows on the screen, saved as a PNG picture of
// the part of the screen they cover: the world after some generations at zoom 2:1, the
// dashboard and the bit plane editor open beside it.
// Usage: kineta-screenshot OUT.png [rule]   (under a display, or xvfb-run)
//        kineta-screenshot --large FIT.png ZOOM.png: a 4096 x 4096 Life soup after some
//        generations, the whole window at Fit and a region of it at 4:1.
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
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/worldops.h"

#include <cstring>

namespace {
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

int large(const char* fitFile, const char* zoomFile)
{
    MainWindow w;
    w.show();
    w.setWindowSize(1024, 768);
    w.resizeTo(*Geometry::of(4096, 4096));
    arule.load("n(3323)");
    planeRandom(0x80, 50);  // plane 0: a soup of live and dead cells
    for (int i = 0; i < 200; ++i)
        generationStep();
    spin(300);
    bool ok = w.grab().save(QString::fromLocal8Bit(fitFile), "PNG");
    // A region at 4:1, the view on the middle of the world's upper left quarter.
    w.setWindowSize(800, 500);
    w.view()->setScale(4);
    w.view()->scrollBy(-w.view()->width() * 4, -w.view()->height() * 4);
    spin(300);
    ok = w.grab().save(QString::fromLocal8Bit(zoomFile), "PNG") && ok;
    if (!ok)
        std::fprintf(stderr, "cannot write the pictures\n");
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--large") == 0)
        return large(argv[2], argv[3]);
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
