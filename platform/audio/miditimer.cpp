// The installed multimedia services and the calls that go through them.
#include "platform/miditimer.h"

#include <atomic>

namespace {
// Atomic because calls may come from the timer thread while another thread installs a service.
std::atomic<TimerService*> installedTimer{nullptr};
std::atomic<MidiOutDevice*> installedMidi{nullptr};
}  // namespace

// Swapping and fetching the old pointer is one step; the caller keeps the result to put it back
// later.
TimerService* setTimerService(TimerService* service) { return installedTimer.exchange(service); }
TimerService* timerService() { return installedTimer.load(); }

uint32_t timeSetEvent(uint16_t delay, uint16_t resolution, TimerCallback callback, uintptr_t user)
{
    // Read once, so the null test and the call see the same object even if the service is swapped
    // between them. The pointer does not keep the object alive: its owner must outlast running
    // calls.
    TimerService* t = installedTimer.load();
    if (!t || !callback)
        return 0;
    return t->setEvent(delay, resolution, callback, user);
}

uint64_t timeGetTime()
{
    TimerService* t = installedTimer.load();
    return t ? t->currentTime() : 0;
}

void timeBeginPeriod(uint16_t period)
{
    // Goes to whichever service is installed now, so a begin and its end balance only if no swap
    // falls between them.
    if (TimerService* t = installedTimer.load())
        t->beginPeriod(period);
}

void timeEndPeriod(uint16_t period)
{
    if (TimerService* t = installedTimer.load())
        t->endPeriod(period);
}

MidiOutDevice* setMidiOutDevice(MidiOutDevice* device) { return installedMidi.exchange(device); }
MidiOutDevice* midiOutDevice() { return installedMidi.load(); }

bool midiOutOpen(MidiOutHandle* handle)
{
    MidiOutDevice* d = installedMidi.load();
    *handle = d ? d->open() : nullptr;
    return *handle != nullptr;
}

void midiOutClose(MidiOutHandle handle) { delete handle; }

void midiOutShortMsg(MidiOutHandle handle, uint32_t message)
{
    if (handle)
        handle->shortMsg(message);
}

bool midiOutSounding(MidiOutHandle handle) { return handle && handle->sounding(); }

bool postMessage(NoticeWindow* window, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    return window && window->post(msg, wParam, lParam);
}
