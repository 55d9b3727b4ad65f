#include "shell/soundcommands.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>

#include "shell/commands.h"
#include "shell/filecommands.h"
#include "shell/mainwindow.h"
#include "sound/soundtrack.h"
#include "sound/trackplay.h"

namespace {

const QEvent::Type noticeType = QEvent::Type(QEvent::registerEventType());

class NoticeEvent : public QEvent {
public:
    explicit NoticeEvent(uint32_t m) : QEvent(noticeType), msg(m) {}
    uint32_t msg;
};

// Notices come from the player's timer thread; a posted event brings them to the window's.
class QtNoticeWindow : public NoticeWindow {
public:
    explicit QtNoticeWindow(MainWindow* w) : window(w) {}
    bool post(uint32_t msg, uintptr_t, intptr_t) override
    {
        QCoreApplication::postEvent(window, new NoticeEvent(msg));
        return true;
    }

private:
    MainWindow* window;
};

QtNoticeWindow* notices = nullptr;

}  // namespace

int noticeEventType() { return int(noticeType); }

int noticeMessage(const QEvent* e) { return int(static_cast<const NoticeEvent*>(e)->msg); }

void soundStartup(MainWindow* w)
{
    notices = new QtNoticeWindow(w);
    // Without the shared record there is simply no soundtrack; the world runs silently.
    soundtrackCreate(notices);
}

void soundShutdown()
{
    const bool playerStillRuns = soundPlaying;
    soundtrackDestroy();
    // A player that still runs may post once more; its window object must stay valid.
    if (!playerStillRuns) {
        delete notices;
        notices = nullptr;
    }
}

bool soundStart() { return soundtrackStart(); }

void soundHalt() { soundtrackHalt(); }

bool soundCanLoad() { return haveMIDI && !soundPlaying; }

bool soundCanClose() { return soundPlay && haveMIDI && !soundPlaying; }

bool soundMayClose() { return !soundtrackCloseRequest(); }

bool soundNotice(int msg)
{
    if (uint32_t(msg) != ENDOFPLAY)
        return false;
    return soundtrackEndOfPlay();
}

void loadSoundTrack(MainWindow* w)
{
    // The loaded soundtrack goes first, also when the dialog is then cancelled.
    if (soundPlay)
        closeSoundtrack();
    const QString chosen = askFileName(w, *fileDialogSpec(cmd::LoadSoundTrack), QString());
    if (chosen.isEmpty())
        return;
    loadSoundtrack(QFile::encodeName(chosen).constData());
}

void loadSoundTrackFile(const QString& path)
{
    if (soundPlay)
        closeSoundtrack();
    loadSoundtrack(QFile::encodeName(path).constData());
}

void closeSoundTrack() { closeSoundtrack(); }
