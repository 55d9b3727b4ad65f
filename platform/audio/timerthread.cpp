// One-shot timers on a thread of their own.
#include "platform/audio/timerthread.h"

#include <algorithm>

namespace {
template <class D>
bool later(const D& a, const D& b)
{
    // The standard heap functions keep the greatest element in front; with "later" as the order,
    // that is the earliest timer, and among equal times the one armed first.
    return a.at != b.at ? a.at > b.at : a.order > b.order;
}
}  // namespace

// The worker is the last member declared, so the lock, queue and start time exist before its
// thread uses them.
TimerThread::TimerThread() : worker([this] { run(); }) {}

TimerThread::~TimerThread()
{
    {
        std::lock_guard<std::mutex> g(lock);
        stopping = true;
    }
    changed.notify_all();
    // Waits for a callback in progress, so a callback must not destroy its own service.
    worker.join();
}

uint32_t TimerThread::setEvent(uint16_t delay, uint16_t, TimerCallback callback, uintptr_t user)
{
    if (!callback)
        return 0;
    uint32_t id;
    {
        std::lock_guard<std::mutex> g(lock);
        if (stopping)
            return 0;
        id = nextId++;
        if (nextId == 0)
            nextId = 1;
        // Counted from the whole ms the clock shows, so that a delay taken from
        // currentTime ends on the ms it was meant for.
        const clock::time_point base = start + std::chrono::milliseconds(currentTime());
        // Armed 5.7 ms after the start with a delay of 10, the timer is due at 15 ms, not 15.7.
        queue.push_back({base + std::chrono::milliseconds(delay), armed++, id, callback, user});
        std::push_heap(queue.begin(), queue.end(), later<Due>);
    }
    // The new timer may be due before the one the worker is waiting for, so it must look again.
    changed.notify_all();
    return id;
}

uint64_t TimerThread::currentTime() const
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count());
}

void TimerThread::beginPeriod(uint16_t)
{
    std::lock_guard<std::mutex> g(lock);
    ++periods;
}

void TimerThread::endPeriod(uint16_t)
{
    std::lock_guard<std::mutex> g(lock);
    --periods;
}

int TimerThread::periodsHeld() const
{
    std::lock_guard<std::mutex> g(lock);
    return periods;
}

size_t TimerThread::pending() const
{
    std::lock_guard<std::mutex> g(lock);
    return queue.size();
}

void TimerThread::run()
{
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
        if (stopping)
            return;
        if (queue.empty()) {
            changed.wait(g);
            continue;
        }
        // A copy, since the queue can reallocate while the wait has the lock released.
        clock::time_point at = queue.front().at;
        if (clock::now() < at) {
            changed.wait_until(g, at);
            continue;
        }
        std::pop_heap(queue.begin(), queue.end(), later<Due>);
        Due d = queue.back();
        queue.pop_back();
        // Released so that the callback can itself call setEvent, which takes this lock.
        g.unlock();
        d.callback(d.id, 0, d.user, 0, 0);
        g.lock();
    }
}
