// Opening files named on the command line, dropped on the window or handed over by a file
// manager: each file goes to the Load command of its kind, chosen by its extension, with
// that command's messages and questions, in the order given.
#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

// The Load command that opens a file of this name (by its extension, any case; an RLE or
// macrocell file also by its content), or 0 when no command takes files of that kind.
int loadCommandFor(const QString& path);
// Opens one file as its Load command would; a kind no command takes gets a message naming
// the file. False when the kind is unknown.
bool openFile(MainWindow* w, const QString& path);
// Opens them in turn; while a generation is being computed, once it has ended.
void openFiles(MainWindow* w, const QStringList& paths);
// The same once the window is on the screen (the command line's files).
void openFilesWhenShown(MainWindow* w, const QStringList& paths);
