// KINETA: the desktop program. Everything lives in the kinetashell library; this only
// makes the application and its main window and runs the event loop.
#include <QApplication>

#include "shell/mainwindow.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installPlatformServices();
    MainWindow w;
    w.show();
    return app.exec();
}
