// trackPlay: the record shared by the program and the player library. The program fills
// it at load and at Start and owns it; between Start and the end-of-play notice the
// player's timer thread reads and updates the playing fields. While the player runs the
// program writes only tp_quit, tp_trackreq and tp_transreq, hence their atomics; the
// player reads those only at track boundaries. Nothing the player uses is freed or moved
// until the notice has arrived.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/miditimer.h"
#include "sound/midifile.h"

// Posted to tp_hwnd, with both parameters 0, when the player has stopped.
constexpr uint32_t ENDOFPLAY = 1025;

// Bits of tp_quit.
constexpr uint16_t QUITASKED = 1;    // program: stop after the current track
constexpr uint16_t QUITCLOSING = 2;  // player: the closing track is under way

struct trackPlay {
    mhead tp_mh;                       // copy of the soundtrack's header; not used by the player
    MidiOutHandle tp_mHandle;          // where the events are sent
    const uint8_t* tp_track;           // next event of the current track
    const uint8_t* tp_trackend;        // first byte after the current track
    NoticeWindow* tp_hwnd;             // receives the end-of-play notice
    int16_t tp_levt;                   // last status byte seen (running status)
    int16_t tp_first;                  // 1: the next call begins a track and reads a delta first
    int16_t tp_quant;                  // milliseconds per MIDI tick
    int16_t tp_res;                    // timer resolution in milliseconds
    int16_t tp_transpose;              // semitones added to the current track's notes
    uint64_t tp_wait;                  // ms of the current delay still to wait after the armed timer
    uint64_t tp_due;                   // when the current delay ends, on the timer service's clock
    uint64_t tp_releaseEnd;            // non-zero: play is over, the notes' release lasts until then
    uint8_t* const* tp_tracktab;       // the track table
    const uint32_t* tp_tracklen;       // the tracks' lengths
    int16_t tp_ntracks;                // number of tracks
    std::atomic<uint16_t> tp_quit;     // QUITASKED / QUITCLOSING
    std::atomic<int16_t> tp_trackreq;  // body track to play next
    std::atomic<int16_t> tp_transreq;  // its transposition
};
