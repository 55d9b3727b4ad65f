// MIDI soundtracks: the loader, then the player walking every loaded track to its end on
// a virtual clock, into a recording MIDI output.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/harness.h"
#include "platform/midirecorder.h"
#include "sound/midifile.h"
#include "sound/trackplay.h"
#include "tunebox/tunebox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), true);
    (void)once;
    std::FILE* f = std::fopen(scratchFile(data, size), "rb");
    if (!f)
        return 0;
    int ok = loadTracks(f);
    std::fclose(f);
    if (!ok)
        return 0;

    VirtualClockTimer timer;
    RecordingMidiDevice device(&timer);
    RecordingNoticeWindow window;
    MidiOutHandle out = nullptr;
    midiOutOpen(&out);
    for (int t = 0; t < mh.ntrks; ++t) {
        trackPlay rec{};
        rec.tp_mHandle = out;
        rec.tp_hwnd = &window;
        rec.tp_quant = 4;
        rec.tp_res = 1;
        rec.tp_tracktab = tracktab;
        rec.tp_tracklen = tracklen;
        rec.tp_ntracks = mh.ntrks;
        // Played as the closing track, so the player stops at its end.
        rec.tp_quit = QUITASKED | QUITCLOSING;
        rec.tp_track = tracktab[t];
        rec.tp_trackend = tracktab[t] + tracklen[t];
        rec.tp_first = 1;
        TIMERTICK(0, 0, reinterpret_cast<uintptr_t>(&rec), 0, 0);
        timer.runUntilIdle();
        device.clear();
    }
    midiOutClose(out);
    unloadTracks();
    return 0;
}
