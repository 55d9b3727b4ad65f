// KINETA: the desktop program. Everything lives in the kinetashell library; this only
// makes the application, the platform services and the main window and runs the loop.
#include <QApplication>

#include <csignal>

#include "shell/mainwindow.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    // A save past the file-size limit then fails with its message instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    PlatformServices services;
    MainWindow w;
    w.show();
    return app.exec();
}
