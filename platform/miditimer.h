// The multimedia services of the soundtrack: one-shot timers with a timer period, a MIDI
// output opened through the "MIDI mapper" (whichever back end is installed), and the
// notice a player posts to a window. They live in the small shared library kinetamm, so
// that the program and the player library see the same installed services; the installed
// objects are owned by whoever installed them. Every call is safe from the timer thread.
#pragma once

#include <cstdint>

// ---- one-shot timers ---------------------------------------------------------------

// Called once per armed timer with its id, msg 0, the user value and two zeros.
using TimerCallback = void (*)(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

class TimerService {
public:
    virtual ~TimerService() = default;
    // Arms a one-shot timer: the callback runs once, delay ms from now, on the service's
    // thread, never two callbacks at a time. Returns the timer's id, 0 when none was armed.
    virtual uint32_t setEvent(uint16_t delay, uint16_t resolution, TimerCallback callback, uintptr_t user) = 0;
    // The service's clock in ms, which setEvent's delays count on: a caller that keeps
    // its own due times arms each one against it, so late callbacks do not add up.
    virtual uint64_t currentTime() const = 0;
    // Requests and releases a timer resolution; requests nest.
    virtual void beginPeriod(uint16_t period) = 0;
    virtual void endPeriod(uint16_t period) = 0;
};

// Installs the timer service (null: none) and returns the previous one.
TimerService* setTimerService(TimerService* service);
TimerService* timerService();

// The calls, through the installed service. Without one no timer is armed (0) and the
// period calls do nothing.
uint32_t timeSetEvent(uint16_t delay, uint16_t resolution, TimerCallback callback, uintptr_t user);
// The installed service's clock in ms; 0 without one.
uint64_t timeGetTime();
void timeBeginPeriod(uint16_t period);
void timeEndPeriod(uint16_t period);

// ---- MIDI output -------------------------------------------------------------------

// An open MIDI output. Short messages pack status, first and second data byte into the
// low three bytes; a back end ignores what it cannot send.
class MidiOut {
public:
    virtual ~MidiOut() = default;
    virtual void shortMsg(uint32_t message) = 0;
    // Notes still sound (a synth's release after their note-offs); a player keeps the
    // output open until this is false before it says it has finished.
    virtual bool sounding() { return false; }
};

using MidiOutHandle = MidiOut*;

// The "MIDI mapper": opens the output the user's setting chose. Null when it cannot.
class MidiOutDevice {
public:
    virtual ~MidiOutDevice() = default;
    virtual MidiOut* open() = 0;
};

// Installs the MIDI device (null: none) and returns the previous one.
MidiOutDevice* setMidiOutDevice(MidiOutDevice* device);
MidiOutDevice* midiOutDevice();

// Opens the mapper's output into *handle; false (and *handle null) when there is none.
bool midiOutOpen(MidiOutHandle* handle);
// Closes an output opened by midiOutOpen; null is ignored.
void midiOutClose(MidiOutHandle handle);
void midiOutShortMsg(MidiOutHandle handle, uint32_t message);
bool midiOutSounding(MidiOutHandle handle);

// ---- window notices ----------------------------------------------------------------

// A window that takes notices from other threads: post queues the message for the
// window's own thread and returns at once (the desktop program posts a Qt event).
class NoticeWindow {
public:
    virtual ~NoticeWindow() = default;
    virtual bool post(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
};

// Posts to the window; false when there is no window.
bool postMessage(NoticeWindow* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
