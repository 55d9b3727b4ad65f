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

#include <cstdio>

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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return true;  // the load itself reports the file
    const QByteArray head = f.read(qint64(ELF_KIND_HEADER));
    if (isLibraryHeader(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size())) != True)
        return true;
    const QByteArray name = QFile::encodeName(path);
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
    for (const QString& p : paths)
        openFile(w, p);
}
