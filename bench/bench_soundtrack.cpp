// The soundtrack's timing on the real timer thread: a track of 800 one-tick delays (3.2 s
// at 4 ms a tick) played by the player, alone and with every processor kept busy. Reports
// when the last event went out against when it was due, and the worst lateness of any
// event; late wake-ups must not add up over the track.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/timerthread.h"
#include "platform/miditimer.h"
#include "sound/trackplay.h"
#include "tunebox/tunebox.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stamps every message with the time it was sent.
class StampingDevice : public MidiOutDevice {
public:
    // An Out keeps only a bare pointer to its device and writes into that device's lock and times,
    // so the device must outlive every Out that it opened.
    class Out : public MidiOut {
    public:
        explicit Out(StampingDevice* d) : d(d) {}
        void shortMsg(uint32_t) override
        {
            std::lock_guard<std::mutex> g(d->lock);
            d->times.push_back(Clock::now());
        }
        StampingDevice* d;
    };
    MidiOut* open() override { return new Out(this); }
    std::mutex lock;
    std::vector<Clock::time_point> times;
};

class Ended : public NoticeWindow {
public:
    // Whatever notice arrives counts as the end of the track; the arguments are not looked at. The
    // flag is atomic because the benchmark's thread polls it while the notice may come from the
    // timer's thread.
    bool post(uint32_t, uintptr_t, intptr_t) override
    {
        done = true;
        return true;
    }
    std::atomic<bool> done{false};
};

std::vector<uint8_t> oneTickSteps(int n)
{
    std::vector<uint8_t> t;
    // Each event is four bytes: delta time, note on, note, velocity. The first delta is 0 and the
    // others 1, so event k is due k ticks after the start. The mask keeps the note a valid data
    // byte: event 128 uses note 0 again.
    for (int i = 0; i < n; ++i)
        t.insert(t.end(), {uint8_t(i == 0 ? 0 : 1), 0x90, uint8_t(i & 0x7F), 0x40});
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    return t;
}

void BM_OneTickDelays(benchmark::State& state)
{
    // hardware_concurrency may return 0 when the count is unknown; the maximum then still gives
    // one load thread.
    const int busy = int(state.range(0)) ? int(std::max(1u, std::thread::hardware_concurrency())) : 0;
    constexpr int STEPS = 800;
    constexpr int QUANT = 4;
    const std::vector<uint8_t> body = oneTickSteps(STEPS);
    const std::vector<uint8_t> eot = {0x00, 0xFF, 0x2F, 0x00};
    double endLate = 0, worst = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> load;
        for (int i = 0; i < busy; ++i)
            load.emplace_back([&stop] {
                // volatile keeps the compiler from dropping the counting, so the thread really
                // occupies a processor until stop is set.
                volatile uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed))
                    x = x + 1;
            });
        TimerThread timer;
        TimerService* previousTimer = setTimerService(&timer);
        StampingDevice device;
        MidiOutDevice* previousDevice = setMidiOutDevice(&device);
        Ended window;
        // Four tracks are passed, but only track 1 has notes; the others hold just an end-of-track
        // event.
        uint8_t* tab[4] = {const_cast<uint8_t*>(eot.data()), const_cast<uint8_t*>(body.data()),
                           const_cast<uint8_t*>(eot.data()), const_cast<uint8_t*>(eot.data())};
        uint32_t len[4] = {uint32_t(eot.size()), uint32_t(body.size()), uint32_t(eot.size()), uint32_t(eot.size())};
        trackPlay rec{};
        midiOutOpen(&rec.tp_mHandle);
        rec.tp_hwnd = &window;
        rec.tp_quant = QUANT;
        rec.tp_res = 1;
        rec.tp_tracktab = tab;
        rec.tp_tracklen = len;
        rec.tp_ntracks = 4;
        rec.tp_track = tab[1];
        rec.tp_trackend = tab[1] + len[1];
        rec.tp_first = 1;
        rec.tp_quit = QUITASKED | QUITCLOSING;  // play it once, as a closing track
        // The start is stamped right before the first tick, which is called directly instead of
        // waiting for the timer. Event k is therefore due at t0 + 4k ms, the last of the 800 at
        // 3196 ms.
        const Clock::time_point t0 = Clock::now();
        TIMERTICK(0, 0, reinterpret_cast<uintptr_t>(&rec), 0, 0);
        while (!window.done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
        for (std::thread& t : load)
            t.join();
        midiOutClose(rec.tp_mHandle);
        setMidiOutDevice(previousDevice);
        setTimerService(previousTimer);
        // Starting from 0 means that an early event cannot make the worst lateness negative.
        worst = 0;
        for (size_t k = 0; k < device.times.size(); ++k) {
            const double late = std::chrono::duration<double, std::milli>(device.times[k] - t0).count() -
                                double(QUANT) * double(k);
            worst = std::max(worst, late);
        }
        endLate = device.times.empty() ? 0
                                       : std::chrono::duration<double, std::milli>(device.times.back() - t0).count() -
                                             double(QUANT) * (STEPS - 1);
    }
    state.counters["end_late_ms"] = endLate;
    state.counters["worst_late_ms"] = worst;
}
BENCHMARK(BM_OneTickDelays)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
