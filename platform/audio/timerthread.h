// The real one-shot timer service: one thread that waits for the earliest armed timer and
// runs its callback, one at a time, never with the service's lock held. Destroying it
// stops the thread; timers still armed then never run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/miditimer.h"

class TimerThread : public TimerService {
public:
    TimerThread();
    ~TimerThread() override;
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    uint32_t setEvent(uint16_t delay, uint16_t resolution, TimerCallback callback, uintptr_t user) override;
    // Whole ms since the service started.
    uint64_t currentTime() const override;
    // The thread already waits as precisely as the system allows; the periods are only
    // counted, so that a caller can see they are balanced.
    void beginPeriod(uint16_t period) override;
    void endPeriod(uint16_t period) override;

    int periodsHeld() const;
    size_t pending() const;

private:
    using clock = std::chrono::steady_clock;
    struct Due {
        clock::time_point at;
        uint64_t order;
        uint32_t id;
        TimerCallback callback;
        uintptr_t user;
    };
    void run();

    const clock::time_point start = clock::now();
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Due> queue;  // a heap, earliest first
    uint64_t armed = 0;
    uint32_t nextId = 1;
    int periods = 0;
    bool stopping = false;
    std::thread worker;
};
