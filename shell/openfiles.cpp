#include "shell/openfiles.h"

#include <QFile>
#include <QFileInfo>

#include "interop/pattern.h"
#include "world/foreignpattern.h"
#include "platform/elfkind.h"
#include "platform/messages.h"
#include "platform/question.h"
#include "shell/commands.h"
#include "shell/filecommands.h"
#include "shell/mainwindow.h"
#include "shell/soundcommands.h"
#include "sound/soundtrack.h"

#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/readfile.h"

namespace {

struct FileKind {
    const char* extension;  // lower case, without the dot
    int command;
};

// One row per extension; a new format is one more row.
const FileKind kinds[] = {
    {"jc", cmd::LoadRule},  // rules and experiments alike
    {"jcp", cmd::LoadPattern},
    {"bmp", cmd::LoadPattern},
    {"jcc", cmd::LoadPalette},
    {"jco", cmd::LoadEvaluator},  // a plug-in library is asked about first
    {"mid", cmd::LoadSoundTrack},
    {"midi", cmd::LoadSoundTrack},
    // Other programs' patterns.
    {"rle", cmd::LoadPattern},
    {"cells", cmd::LoadPattern},
    {"lif", cmd::LoadPattern},
    {"life", cmd::LoadPattern},
    {"mc", cmd::LoadPattern},
    {"png", cmd::LoadPattern},
};

// A plug-in library is native code: a file handed over by a file manager or a drop is
// asked about first, as a library that a rule names is.
bool mayLoadEvaluator(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Read as the load reads it: a named pipe or a device is refused, never waited on.
    std::string why;
    const FileBytes bytes = readRegularFile(name.constData(), &why);
    if (!bytes)
        return true;  // the load itself reports the file
    if (isLibraryHeader(bytes->data(), std::min(bytes->size(), ELF_KIND_HEADER)) != True)
        return true;
    char question[1024];
    std::snprintf(question, sizeof question,
                  "The file %s is a user evaluator library, which runs as native code. Load it?", name.constData());
    return askYesNo(question, "User Evaluator") == True;
}

}  // namespace

int loadCommandFor(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const FileKind& k : kinds)
        if (ext == QLatin1String(k.extension))
            return k.command;
    // An RLE or macrocell file whatever its name, as Load Pattern reads it by content.
    const QByteArray name = QFile::encodeName(path);
    if (QFileInfo(path).isFile() && isForeignPatternFile(name.constData()))
        return cmd::LoadPattern;
    return 0;
}

bool openFile(MainWindow* w, const QString& path)
{
    const int id = loadCommandFor(path);
    const QByteArray shown = QFileInfo(path).fileName().toLocal8Bit();
    if (id == 0) {
        showMessagef("%s\nThis kind of file cannot be opened: Kineta Workshop opens rules and experiments (.jc), "
                     "patterns (.jcp, .bmp; .rle, .cells, .lif, .mc, .png of other programs), colour palettes (.jcc), "
                     "user evaluators (.jco) and sound tracks (.mid).",
                     shown.constData());
        return false;
    }
    // Every Load command stops the run first.
    w->halt();
    if (id == cmd::LoadSoundTrack) {
        // As the menu grays Load Sound Track, a soundtrack is refused while one plays or
        // when there is no MIDI output.
        if (!soundCanLoad()) {
            showMessagef("%s\nThe sound track cannot be loaded: %s.", shown.constData(),
                         soundPlaying ? "a sound track is playing" : "no MIDI output was found");
            return true;
        }
        loadSoundTrackFile(path);
        return true;
    }
    if (id == cmd::LoadEvaluator && !mayLoadEvaluator(path))
        return true;
    fileCommandOn(w, id, path);
    return true;
}

void openFiles(MainWindow* w, const QStringList& paths)
{
    // Never in the middle of a generation: that would load into a world the generation
    // then puts back. The generation is given up first, as for every command.
    w->afterGeneration([w, paths] {
        for (const QString& p : paths)
            openFile(w, p);
    });
}

void openFilesWhenShown(MainWindow* w, const QStringList& paths)
{
    // Messages about the files sit over the window, so it must be on the screen first.
    auto* timer = new QTimer(w);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, w, [w, paths, timer, tries] {
        const QWindow* win = w->windowHandle();
        if ((!win || !win->isExposed()) && ++*tries < 200)
            return;
        timer->stop();
        timer->deleteLater();
        openFiles(w, paths);
    });
    timer->start(10);
}
