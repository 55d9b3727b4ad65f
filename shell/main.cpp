// KINETA: the desktop program. Everything lives in the kinetashell library; this only
// reads the command line, makes the application, the platform services and the main
// window, opens the files named and runs the loop.
#include <QApplication>
#include <QTimer>

#include <csignal>

#include "shell/cmdline.h"
#include "shell/mainwindow.h"
#include "shell/openfiles.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    // --help and --version answer without a display.
    if (const int rc = earlyOption(argc, argv); rc >= 0)
        return rc;
    // A save past the file-size limit then fails with its message instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QStringList files;
    if (!fileArguments(app.arguments(), files))
        return 2;
    QCoreApplication::setOrganizationName(QStringLiteral("Kineta"));
    QCoreApplication::setApplicationName(QStringLiteral("Kineta Workshop"));
    PlatformServices services;
    MainWindow w;
    w.restoreSettings();
    w.show();
    // Once the window is on the screen, so that their messages and questions sit on it.
    if (!files.isEmpty())
        openFilesWhenShown(&w, files);
    return app.exec();
}
