// The program's side of the soundtrack: what is loaded, whether the player runs, the
// record shared with it, and what the window does around it: the start-up MIDI test,
// Load / Close Sound Track, Start, halt, the end-of-play notice, closing the window and
// the track choice after each generation. Everything here runs on the window thread; the
// player touches only tp, the tracks and the output, until its notice has been handled.
#pragma once

#include <cstdint>

#include "engine/boolean.h"
#include "platform/miditimer.h"
#include "sound/trackplay.h"

extern Boolean haveMIDI;       // a MIDI output could be opened at start-up
extern Boolean soundPlay;      // a soundtrack is loaded
extern Boolean soundPlaying;   // the player is playing it (until its notice arrives)
extern uint16_t closeplay;     // a close request waits for the end-of-play notice
extern const int16_t quant;    // milliseconds per MIDI tick
extern const int16_t res;      // timer resolution in milliseconds
extern trackPlay* tp;          // the record shared with the player
extern MidiOutHandle mHandle;  // the open output while playing

// Window creation: the MIDI test (the mapper's output opened and closed at once sets
// haveMIDI) and the zero-filled record. window receives the end-of-play notices. False
// when there is no memory for the record.
Boolean soundtrackCreate(NoticeWindow* window);
// Window destruction: frees a loaded soundtrack and the record; nothing while the player
// still runs (the window waits for its notice before it goes).
void soundtrackDestroy();

// Close Sound Track, and the first step of Load Sound Track: frees the soundtrack.
// Does nothing while the player runs.
void closeSoundtrack();
// Load Sound Track with the chosen name: reads the file into the track table and hands
// it to the record. Reports "Soundtrack file open failed" or "Soundtrack load failed";
// refuses (False) while the player runs.
Boolean loadSoundtrack(const char* path);

// Start: with a soundtrack loaded, opens the output, fills the record and plays the
// opening track's first events; while the player is still stopping, takes the stop
// request back instead. False only when the output cannot be opened ("MIDI output open
// failed" reported): there is no sound, and the caller decides whether the world runs.
Boolean soundtrackStart();
// halt: asks the player to finish the current track, play the closing one and stop.
void soundtrackHalt();
// The end-of-play notice (ENDOFPLAY) arrived: releases the timer period and the output.
// True when a close request waits for it: post the close message again.
Boolean soundtrackEndOfPlay();
// A close request: asks the player to stop as halt does; True when the player still
// runs (closeplay set), so the window must stay until the notice.
Boolean soundtrackCloseRequest();

// After each generation while playing (the soundtrack watches GenerationMade from Start to
// the end of play): the body track to play next, 1 + (r1 mod (n - 3)),
// and its transposition, 12 when r2 is even, else 0 (r1, r2: two draws of the shared
// generator; n: the soundtrack's tracks).
void soundtrackTrackChoice();
