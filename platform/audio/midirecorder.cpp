// Test stand-ins for the timer, the MIDI output and the notice window.
#include "platform/midirecorder.h"

#include <algorithm>
#include <chrono>

// Stands in for the timer, the MIDI output and the notice window, and records what callers do with
// them. VirtualClockTimer queues armed events and fires them on the caller's thread when runFor or
// runUntilIdle advances its clock. RecordingMidiDevice stamps messages with that clock when it was
// given one, and RecordingNoticeWindow logs posts and lets a thread wait for them. The timer and
// the device install themselves on construction and restore their predecessor on destruction.
VirtualClockTimer::VirtualClockTimer() : previous(setTimerService(this)) {}

VirtualClockTimer::~VirtualClockTimer() { setTimerService(previous); }

uint32_t VirtualClockTimer::setEvent(uint16_t delay, uint16_t resolution, TimerCallback callback, uintptr_t user)
{
    if (failArms > 0) {
        --failArms;
        arms.push_back({clock, delay, resolution, 0});
        return 0;
    }
    uint32_t id = nextId++;
    // 0 is the answer for a refused arm, so the counter skips it when it wraps.
    if (nextId == 0)
        nextId = 1;
    arms.push_back({clock, delay, resolution, id});
    // Due times count from the current clock, even a late one: with lateBy 5, an event due at 120
    // runs at 125, and arming 20 from its callback gives 145.
    queue.push_back({clock + delay, armed++, id, callback, user});
    return id;
}

void VirtualClockTimer::beginPeriod(uint16_t)
{
    ++periodDepth;
    ++periodCalls;
}
void VirtualClockTimer::endPeriod(uint16_t) { --periodDepth; }

bool VirtualClockTimer::runNext(uint64_t until)
{
    if (queue.empty())
        return false;
    auto next = std::min_element(queue.begin(), queue.end(), [](const Due& a, const Due& b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    if (next->at > until)
        return false;
    // Copied and removed before the call, because the callback may arm another event and so change
    // the queue.
    Due d = *next;
    queue.erase(next);
    clock = std::max(clock, d.at + lateBy);
    d.callback(d.id, 0, d.user, 0, 0);
    return true;
}

void VirtualClockTimer::runFor(uint64_t ms)
{
    uint64_t until = clock + ms;
    while (runNext(until)) {
    }
    clock = std::max(clock, until);
}

bool VirtualClockTimer::runUntilIdle(uint64_t limit)
{
    uint64_t until = clock + limit;
    while (runNext(until)) {
    }
    // False when events remain beyond the limit, as with a callback that keeps re-arming. Unlike
    // runFor, this leaves the clock where the last event put it.
    return queue.empty();
}

class RecordingMidiDevice::Out : public MidiOut {
public:
    explicit Out(RecordingMidiDevice* d) : device(d) {}
    ~Out() override { device->closed(); }
    void shortMsg(uint32_t message) override { device->record(message); }
    bool sounding() override { return device->clock && device->clock->now() < device->soundsUntil; }

private:
    RecordingMidiDevice* device;
};

RecordingMidiDevice::RecordingMidiDevice(const VirtualClockTimer* c) : previous(setMidiOutDevice(this)), clock(c) {}

RecordingMidiDevice::~RecordingMidiDevice() { setMidiOutDevice(previous); }

MidiOut* RecordingMidiDevice::open()
{
    if (!available)
        return nullptr;
    std::lock_guard<std::mutex> g(lock);
    ++openCount;
    return new Out(this);
}

void RecordingMidiDevice::record(uint32_t message)
{
    std::lock_guard<std::mutex> g(lock);
    log.push_back({clock ? clock->now() : 0, message});
}

void RecordingMidiDevice::closed()
{
    std::lock_guard<std::mutex> g(lock);
    ++closeCount;
}

std::vector<RecordingMidiDevice::Sent> RecordingMidiDevice::sent() const
{
    std::lock_guard<std::mutex> g(lock);
    return log;
}

std::vector<uint32_t> RecordingMidiDevice::messages() const
{
    std::lock_guard<std::mutex> g(lock);
    std::vector<uint32_t> m;
    for (const Sent& s : log)
        m.push_back(s.message);
    return m;
}

void RecordingMidiDevice::clear()
{
    std::lock_guard<std::mutex> g(lock);
    log.clear();
}

int RecordingMidiDevice::opens() const
{
    std::lock_guard<std::mutex> g(lock);
    return openCount;
}

int RecordingMidiDevice::closes() const
{
    std::lock_guard<std::mutex> g(lock);
    return closeCount;
}

bool RecordingNoticeWindow::post(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> g(lock);
        log.push_back({msg, wParam, lParam});
    }
    arrived.notify_all();
    return true;
}

std::vector<RecordingNoticeWindow::Notice> RecordingNoticeWindow::notices() const
{
    std::lock_guard<std::mutex> g(lock);
    return log;
}

bool RecordingNoticeWindow::waitFor(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> g(lock);
    // The condition looks at the whole log, so notices posted before the call count too; false
    // means the time ran out with fewer than count.
    return arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return log.size() >= count; });
}
