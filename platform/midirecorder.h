// Stand-ins for the multimedia services, for tests: a timer on a virtual clock that runs
// due callbacks in order on the caller's thread (so nothing sleeps), a MIDI device that
// records what is sent, and a window that records the notices posted to it. The timer and
// the device install themselves for their lifetime and put the previous service back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/miditimer.h"

class VirtualClockTimer : public TimerService {
public:
    struct Arm {
        uint64_t at;  // clock when armed
        uint16_t delay;
        uint16_t resolution;
        uint32_t id;  // 0: refused
    };

    VirtualClockTimer();
    ~VirtualClockTimer() override;
    VirtualClockTimer(const VirtualClockTimer&) = delete;
    VirtualClockTimer& operator=(const VirtualClockTimer&) = delete;

    uint32_t setEvent(uint16_t delay, uint16_t resolution, TimerCallback callback, uintptr_t user) override;
    uint64_t currentTime() const override { return clock; }
    void beginPeriod(uint16_t period) override;
    void endPeriod(uint16_t period) override;

    uint64_t now() const { return clock; }
    size_t pending() const { return queue.size(); }
    // Runs, in due order, every callback due within ms from now (also those armed on the
    // way), the clock standing at each one's due time; then the clock is now + ms.
    void runFor(uint64_t ms);
    // Runs callbacks until none is pending or the next is due after limit ms from now.
    // True when nothing is left pending.
    bool runUntilIdle(uint64_t limit = 100000000);

    std::vector<Arm> arms;  // every setEvent, refused ones included
    int failArms = 0;       // this many of the next setEvent calls fail
    uint64_t lateBy = 0;    // each callback runs this many ms after its due time, as on a
                            // busy system
    int periodDepth = 0;    // beginPeriod minus endPeriod calls
    int periodCalls = 0;    // beginPeriod calls

private:
    struct Due {
        uint64_t at;
        uint64_t order;
        uint32_t id;
        TimerCallback callback;
        uintptr_t user;
    };
    bool runNext(uint64_t until);

    TimerService* previous;
    uint64_t clock = 0;
    uint64_t armed = 0;
    uint32_t nextId = 1;
    std::vector<Due> queue;
};

class RecordingMidiDevice : public MidiOutDevice {
public:
    struct Sent {
        uint64_t at;  // the clock's time, 0 without a clock
        uint32_t message;
    };

    // Stamps what is sent with clock->now() when a clock is given.
    explicit RecordingMidiDevice(const VirtualClockTimer* clock = nullptr);
    ~RecordingMidiDevice() override;
    RecordingMidiDevice(const RecordingMidiDevice&) = delete;
    RecordingMidiDevice& operator=(const RecordingMidiDevice&) = delete;

    MidiOut* open() override;

    std::vector<Sent> sent() const;
    std::vector<uint32_t> messages() const;
    void clear();
    int opens() const;
    int closes() const;

    bool available = true;     // false: open fails
    uint64_t soundsUntil = 0;  // the output says notes sound until the clock reaches this

private:
    class Out;
    friend class Out;
    void record(uint32_t message);
    void closed();

    MidiOutDevice* previous;
    const VirtualClockTimer* clock;
    mutable std::mutex lock;
    std::vector<Sent> log;
    int openCount = 0;
    int closeCount = 0;
};

class RecordingNoticeWindow : public NoticeWindow {
public:
    struct Notice {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    bool post(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    std::vector<Notice> notices() const;
    // Waits up to timeoutMs for at least count notices; true when they are there.
    bool waitFor(size_t count, int timeoutMs) const;

private:
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<Notice> log;
};
