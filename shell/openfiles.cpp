#include "shell/openfiles.h"

#include <QFileInfo>

#include "platform/messages.h"
#include "shell/commands.h"
#include "shell/filecommands.h"
#include "shell/mainwindow.h"
#include "shell/soundcommands.h"
#include "sound/soundtrack.h"

namespace {

struct FileKind {
    const char* extension;  // lower case, without the dot
    int command;
};

// One row per extension; a new format is one more row.
const FileKind kinds[] = {
    {"jc", cmd::LoadRule},        // rules and experiments alike
    {"jcp", cmd::LoadPattern},
    {"bmp", cmd::LoadPattern},
    {"jcc", cmd::LoadPalette},
    {"jco", cmd::LoadEvaluator},
    {"mid", cmd::LoadSoundTrack},
    {"midi", cmd::LoadSoundTrack},
};

}  // namespace

int loadCommandFor(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const FileKind& k : kinds)
        if (ext == QLatin1String(k.extension))
            return k.command;
    return 0;
}

bool openFile(MainWindow* w, const QString& path)
{
    const int id = loadCommandFor(path);
    const QByteArray shown = QFileInfo(path).fileName().toLocal8Bit();
    if (id == 0) {
        showMessagef("%s\nThis kind of file cannot be opened: Kineta Workshop opens rules and experiments (.jc), "
                     "patterns (.jcp, .bmp), colour palettes (.jcc), user evaluators (.jco) and sound tracks (.mid).",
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
    fileCommandOn(w, id, path);
    return true;
}

void openFiles(MainWindow* w, const QStringList& paths)
{
    for (const QString& p : paths)
        openFile(w, p);
}
