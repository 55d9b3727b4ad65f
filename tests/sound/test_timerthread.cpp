// The real timer thread: callbacks run once each, in due order, never two at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/timerthread.h"

namespace {

// Waits until done() holds, checking every millisecond, for at most 10 s (a loaded machine
// may be slow; a correct timer never needs that long). True when it held.
template <class Done>
bool waitUntil(Done done)
{
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the callbacks leave behind: lock guards order, running counts callbacks inside record, and
// overlapped stays true once two were inside together.
struct Log {
    std::mutex lock;
    std::vector<uintptr_t> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
};
Log* logp;

void record(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t)
{
    // fetch_add returns the count before the addition, so anything but 0 means another callback is
    // still inside. The sleep below holds each one long enough for an overlap to show.
    if (logp->running.fetch_add(1) != 0)
        logp->overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        std::lock_guard<std::mutex> g(logp->lock);
        logp->order.push_back(user);
    }
    logp->running.fetch_sub(1);
}

TEST(TimerThread, RunsEachCallbackOnceInDueOrderOneAtATime)
{
    Log log;
    logp = &log;
    {
        TimerThread t;
        const uint16_t delays[] = {60, 10, 40, 10, 30};
        for (uintptr_t i = 0; i < 5; ++i)
            EXPECT_NE(t.setEvent(delays[i], 1, record, i), 0u);
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> g(log.lock);
            // running is checked too because a callback adds its entry to order before it leaves.
            return log.order.size() == 5 && log.running == 0;
        }));
        EXPECT_EQ(t.pending(), 0u);
        t.beginPeriod(1);
        t.endPeriod(1);
        EXPECT_EQ(t.periodsHeld(), 0);
    }
    // Indexes sorted by delay: 10 (1), 10 (3), 30 (4), 40 (2), 60 (0). The two equal delays run in
    // the order they were set.
    EXPECT_EQ(log.order, (std::vector<uintptr_t>{1, 3, 4, 2, 0}));
    EXPECT_FALSE(log.overlapped);
}

TEST(TimerThread, WaitsAtLeastTheDelay)
{
    static std::atomic<int64_t> firedAt{0};
    // Taken before the event is set, so the measured wait cannot come out shorter than the real
    // one.
    auto start = std::chrono::steady_clock::now();
    {
        TimerThread t;
        t.setEvent(
            50, 1,
            [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
                firedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            },
            0);
        EXPECT_TRUE(waitUntil([] { return firedAt != 0; }));
    }
    ASSERT_NE(firedAt.load(), 0);
    auto waited = std::chrono::steady_clock::duration(firedAt.load()) - start.time_since_epoch();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 50);
}

}  // namespace
