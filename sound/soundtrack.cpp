// The soundtrack's state and the window's steps around the player.
#include "sound/soundtrack.h"

#include <cstdio>
#include <new>
#include <string>

#include "engine/randtab.h"
#include "platform/generationwatch.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "sound/midifile.h"
#include "tunebox/tunebox.h"

namespace {

// Chooses the next track after each generation while a soundtrack plays.
class TrackChoiceWatcher : public GenerationWatcher {
public:
    void generationChanged() override { soundtrackTrackChoice(); }
} trackChoiceWatcher;

}  // namespace

Boolean haveMIDI = False;
Boolean soundPlay = False;
Boolean soundPlaying = False;
uint16_t closeplay = 0;
const int16_t quant = 4;
const int16_t res = 1;
trackPlay* tp = nullptr;
MidiOutHandle mHandle = nullptr;

namespace {
NoticeWindow* noticeWindow = nullptr;
}

Boolean soundtrackCreate(NoticeWindow* window)
{
    noticeWindow = window;
    MidiOutHandle h;
    // This handle serves the test alone; soundtrackStart opens another one for playing. If the
    // open fails, haveMIDI keeps its False and creation still goes on to the record.
    if (midiOutOpen(&h)) {
        haveMIDI = True;
        midiOutClose(h);
    }
    tp = new (std::nothrow) trackPlay{};
    return tp ? True : False;
}

void soundtrackDestroy()
{
    if (soundPlaying)
        return;  // the player still uses them; the window waits for its notice first
    if (soundPlay) {
        unloadTracks();
        soundPlay = False;
    }
    delete tp;
    tp = nullptr;
    noticeWindow = nullptr;
}

void closeSoundtrack()
{
    if (soundPlaying)
        return;
    unloadTracks();
    soundPlay = False;
}

Boolean loadSoundtrack(const char* path)
{
    // The record is needed too, since its table pointers are set below; tp is null when
    // soundtrackCreate found no memory.
    if (soundPlaying || !tp)
        return False;
    closeSoundtrack();
    std::string why;
    std::FILE* fp = openRegularFile(path, &why);
    if (!fp) {
        showMessage("Soundtrack file open failed");
        reportFileFailure(path, why);
        return False;
    }
    char reason[256] = "";
    // By now the previous soundtrack has been freed and soundPlay is False, so a failed load
    // leaves no soundtrack rather than the old one.
    if (!loadTracks(fp, reason, sizeof reason)) {
        showMessagef("Soundtrack load failed: %s.", reason);
        std::fclose(fp);
        return False;
    }
    tp->tp_tracktab = tracktab;
    tp->tp_tracklen = tracklen;
    tp->tp_ntracks = mh.ntrks;
    soundPlay = True;
    std::fclose(fp);
    slapdash();
    return True;
}

Boolean soundtrackStart()
{
    if (!soundPlay || !tp)
        return True;
    // The running play still holds its output, timer period and watcher, so nothing is opened or
    // begun a second time. Storing 0 drops both bits of tp_quit.
    if (soundPlaying) {
        tp->tp_quit.store(0);
        return True;
    }
    if (!midiOutOpen(&mHandle)) {
        showMessage("MIDI output open failed");
        return False;
    }
    // The opening is the last track but one: of 4 tracks it is track 2, track 3 is the closing and
    // track 1 the only body track.
    int opening = mh.ntrks - 2;
    tp->tp_mh = mh;
    tp->tp_mHandle = mHandle;
    tp->tp_track = tracktab[opening];
    tp->tp_trackend = tracktab[opening] + tracklen[opening];
    tp->tp_hwnd = noticeWindow;
    tp->tp_levt = 0;
    tp->tp_first = 1;
    tp->tp_quant = quant;
    tp->tp_res = res;
    tp->tp_transpose = 0;
    tp->tp_wait = 0;
    tp->tp_quit.store(0);
    soundPlaying = True;
    setGenerationWatcher(GenerationEvent::GenerationMade, &trackChoiceWatcher);
    timeBeginPeriod(uint16_t(tp->tp_res));
    // The first tick is called directly, with the record passed as an integer, so the fields above
    // must be filled before this line.
    TIMERTICK(0, 0, reinterpret_cast<uintptr_t>(tp), 0, 0);
    return True;
}

void soundtrackHalt()
{
    // Or-ing the bit in keeps QUITCLOSING if the player has already set it.
    if (soundPlaying)
        tp->tp_quit.fetch_or(QUITASKED);
}

Boolean soundtrackEndOfPlay()
{
    if (soundPlaying) {
        // Must name the same period that soundtrackStart gave to timeBeginPeriod.
        timeEndPeriod(uint16_t(tp->tp_res));
        soundPlaying = False;
        setGenerationWatcher(GenerationEvent::GenerationMade, nullptr);
        midiOutClose(mHandle);
        mHandle = nullptr;
        tp->tp_mHandle = nullptr;
    }
    return closeplay ? True : False;
}

Boolean soundtrackCloseRequest()
{
    if (!soundPlaying)
        return False;
    soundtrackHalt();
    closeplay = 1;
    return True;
}

void soundtrackTrackChoice()
{
    // The body tracks number ntrks - 3, which is the divisor below, so it has to be at least 1.
    if (!soundPlaying || !tp || mh.ntrks <= 3)
        return;
    uint32_t r1 = kineta::random();
    // With 6 tracks the remainder is 0 to 2 and the request 1 to 3, which leaves out track 0, the
    // opening (4) and the closing (5). A draw of 10 gives 1 + 10 % 3 = 2.
    tp->tp_trackreq.store(int16_t(1 + r1 % uint32_t(mh.ntrks - 3)));
    uint32_t r2 = kineta::random();
    tp->tp_transreq.store(r2 % 2 == 0 ? 12 : 0);
}
