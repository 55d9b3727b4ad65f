// The timer-driven track player.
#include "tunebox/tunebox.h"

#include "platform/miditimer.h"
#include "sound/trackplay.h"

namespace {

enum midi_command {
    NoteOff = 0x80,
    NoteOn = 0x90,
    PolyphonicKeyPressure = 0xA0,
    ControlChange = 0xB0,
    ChannelMode = 0xB8,
    ProgramChange = 0xC0,
    ChannelPressure = 0xD0,
    PitchBend = 0xE0,
    SystemExclusive = 0xF0,
    SystemCommon = 0xF0,
    SystemRealTime = 0xF8,
    SystemStop = 0xFC,
    FileMetaEvent = 0xFF,
};

enum midifile_meta_event {
    TextMetaEvent = 1,
    TrackTitleMetaEvent = 3,
    EndTrackMetaEvent = 0x2F,
    SetTempoMetaEvent = 0x51,
    TimeSignatureMetaEvent = 0x58,
    KeySignatureMetaEvent = 0x59,
    SequencerSpecificMetaEvent = 0x7F,
};

constexpr uint16_t MAXDELAY = 0xFFFF;  // what one timer can wait
// After the last track the output stays open while notes still sound, this long at most,
// looking every RELEASE_POLL ms.
constexpr uint64_t RELEASE_MS = 2000;
constexpr uint16_t RELEASE_POLL = 20;

// Every read is checked against the track's end: running out ends the track.
struct cursor {
    const uint8_t* p;
    const uint8_t* end;

    bool byte(uint8_t& b)
    {
        if (p >= end)
            return false;
        b = *p++;
        return true;
    }
    bool vlq(uint32_t& v)
    {
        uint8_t b;
        if (!byte(b))
            return false;
        v = b & 0x7Fu;
        while (b & 0x80) {
            if (!byte(b))
                return false;
            v = v * 128 + (b & 0x7Fu);
        }
        return true;
    }
    bool skip(uint32_t n)
    {
        if (uint64_t(end - p) < n)
            return false;
        p += n;
        return true;
    }
};

uint32_t shortmsg(uint8_t status, uint8_t b1, uint8_t b2 = 0)
{
    return uint32_t(status) | uint32_t(b1) << 8 | uint32_t(b2) << 16;
}

// Sends the events of the current track that are due now. Returns the ticks until the
// next one (tp_track then points just after that delta), or 0 when the track has ended.
// With recall set the delta before the first event has just been waited for.
uint32_t playtrack(trackPlay* tp, int recall)
{
    cursor c{tp->tp_track, tp->tp_trackend};
    for (;;) {
        uint32_t delta = 0;
        if (recall)
            recall = 0;
        else if (!c.vlq(delta))
            return 0;
        if (delta != 0) {
            tp->tp_track = c.p;
            return delta;
        }
        if (c.p >= c.end)
            return 0;
        uint8_t status;
        if (*c.p & 0x80) {
            status = *c.p++;
            tp->tp_levt = status;
        } else {
            status = uint8_t(tp->tp_levt);
        }
        uint8_t channel = status & 0x0F;
        uint8_t b1, b2;
        switch (status & 0xF0) {
        case NoteOff:
        case NoteOn:
        case PolyphonicKeyPressure:
            if (!c.byte(b1) || !c.byte(b2))
                return 0;
            if (channel != 9 && channel != 15)
                b1 = uint8_t(b1 + tp->tp_transpose);
            midiOutShortMsg(tp->tp_mHandle, shortmsg(status, b1, b2));
            break;
        case ControlChange:
        case PitchBend:
            if (!c.byte(b1) || !c.byte(b2))
                return 0;
            midiOutShortMsg(tp->tp_mHandle, shortmsg(status, b1, b2));
            break;
        case ProgramChange:
        case ChannelPressure:
            if (!c.byte(b1))
                return 0;
            midiOutShortMsg(tp->tp_mHandle, shortmsg(status, b1));
            break;
        case SystemCommon: {
            uint32_t length;
            if (status == FileMetaEvent) {
                uint8_t type;
                if (!c.byte(type) || !c.vlq(length) || !c.skip(length))
                    return 0;
                if (type == EndTrackMetaEvent)
                    return 0;
                // Tempo, signatures, texts: the tick length is fixed, nothing to do.
            } else if (status == SystemExclusive || status == 0xF7) {
                // Not sent: a synth's private settings do not belong to the soundtrack.
                if (!c.vlq(length) || !c.skip(length))
                    return 0;
            } else {
                // Not expected in a file; step over the data bytes they have on the wire.
                uint32_t data = (status == 0xF2) ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
                if (!c.skip(data))
                    return 0;
            }
            break;
        }
        default:
            // Running status with no status seen yet: nothing to repeat; go on with the
            // next delta time.
            break;
        }
    }
}

// Arms the timer for the next part of the wait until tp_due (a delay can be longer than
// one timer waits). The delay is counted from the clock, not from the last callback, so a
// late callback shortens the next wait instead of pushing every later event back.
// Everything is written before arming: once armed, the callback may already run.
bool armwait(trackPlay* tp)
{
    const uint64_t now = timeGetTime();
    const uint64_t wait = tp->tp_due > now ? tp->tp_due - now : 0;
    uint16_t delay = wait > MAXDELAY ? MAXDELAY : uint16_t(wait);
    tp->tp_wait = wait - delay;
    if (timeSetEvent(delay, uint16_t(tp->tp_res), TIMERTICK, reinterpret_cast<uintptr_t>(tp)) != 0)
        return true;
    // What follows is timed from now, not from a wait that never happened.
    tp->tp_wait = 0;
    tp->tp_due = now;
    return false;
}

void starttrack(trackPlay* tp, int index, int16_t transpose)
{
    tp->tp_track = tp->tp_tracktab[index];
    tp->tp_trackend = tp->tp_track + tp->tp_tracklen[index];
    tp->tp_transpose = transpose;
}

void timerTick(uint32_t id, uint32_t, uintptr_t dwUser, uintptr_t, uintptr_t)
{
    auto* tp = reinterpret_cast<trackPlay*>(dwUser);
    // The program's own call at Start (no timer id): the first events are due now.
    if (id == 0) {
        tp->tp_due = timeGetTime();
        tp->tp_releaseEnd = 0;
    }
    if (tp->tp_releaseEnd != 0) {
        // Play is over; the notes still sounding are let ring out (or the program has
        // taken the stop back: then a body track follows after all).
        const uint64_t now = timeGetTime();
        if (tp->tp_quit.load() == 0 && tp->tp_ntracks > 0) {
            tp->tp_releaseEnd = 0;
            tp->tp_due = now;
            starttrack(tp, tp->tp_trackreq.load(), tp->tp_transreq.load());
        } else {
            if (midiOutSounding(tp->tp_mHandle) && now < tp->tp_releaseEnd &&
                timeSetEvent(RELEASE_POLL, uint16_t(tp->tp_res), TIMERTICK, reinterpret_cast<uintptr_t>(tp)) != 0)
                return;
            tp->tp_releaseEnd = 0;
            postMessage(tp->tp_hwnd, ENDOFPLAY, 0, 0);
            return;
        }
    }
    bool play = true;
    if (tp->tp_wait != 0) {
        // The rest of a long delay.
        if (armwait(tp))
            return;
        play = false;
    }
    bool startedHere = false;
    for (;;) {
        if (play) {
            uint32_t t = playtrack(tp, tp->tp_first == 0);
            tp->tp_first = 0;
            if (t != 0) {
                uint64_t quant = tp->tp_quant > 0 ? uint64_t(tp->tp_quant) : 0;
                tp->tp_due += uint64_t(t) * quant;
                if (armwait(tp))
                    return;
                // No timer: the track ends here.
            }
        }
        play = true;

        // The track has ended.
        tp->tp_first = 1;
        tp->tp_wait = 0;
        if (tp->tp_ntracks <= 0)
            break;
        // A stop request is taken (QUITCLOSING set) only if the program has not taken it
        // back meanwhile.
        uint16_t quit = tp->tp_quit.load();
        bool stop = false, closing = false;
        while (!stop && !closing && (quit & (QUITASKED | QUITCLOSING))) {
            if (quit & QUITCLOSING)
                stop = true;
            else if (tp->tp_quit.compare_exchange_weak(quit, uint16_t(quit | QUITCLOSING)))
                closing = true;
        }
        if (stop)
            break;
        if (closing)
            starttrack(tp, tp->tp_ntracks - 1, 0);
        else
            starttrack(tp, tp->tp_trackreq.load(), tp->tp_transreq.load());

        if (startedHere) {
            // The track begun in this call played no time at all: start the next one a
            // tick later, or tracks without events would spin here for ever.
            tp->tp_due += tp->tp_quant > 0 ? uint64_t(tp->tp_quant) : 1;
            if (armwait(tp))
                return;
            break;
        }
        startedHere = true;
    }
    if (midiOutSounding(tp->tp_mHandle)) {
        // Everything is written before arming: once armed, the callback may already run.
        tp->tp_releaseEnd = timeGetTime() + RELEASE_MS;
        if (timeSetEvent(RELEASE_POLL, uint16_t(tp->tp_res), TIMERTICK, reinterpret_cast<uintptr_t>(tp)) != 0)
            return;
        tp->tp_releaseEnd = 0;
    }
    postMessage(tp->tp_hwnd, ENDOFPLAY, 0, 0);
}

}  // namespace

extern "C" void TIMERTICK(uint32_t wID, uint32_t wMsg, uintptr_t dwUser, uintptr_t dw1, uintptr_t dw2)
{
    timerTick(wID, wMsg, dwUser, dw1, dw2);
}

extern "C" int WEP(int) { return 1; }
