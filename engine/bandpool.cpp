/*
 * Runs one callback over bands of rows on persistent threads. runBands publishes the pass under
 * the mutex, wakes the workers, does band 0 itself and waits until pending reaches 0; worker i
 * takes band i + 1.
 */
#include "engine/bandpool.h"

#include <algorithm>

BandPool::BandPool(int threads)
{
    const int n = std::clamp(threads, 1, MAX_THREADS);
    workers.reserve(size_t(n - 1));
    for (int i = 0; i + 1 < n; ++i)
        workers.emplace_back([this, i] { work(i); });
}

BandPool::~BandPool()
{
    {
        std::lock_guard<std::mutex> lock(m);
        // Set under the mutex, so a worker between testing its condition and falling asleep cannot
        // miss the wake-up.
        stopping = true;
    }
    wake.notify_all();
    for (auto& t : workers)
        t.join();
}

int BandPool::bandsFor(int n, size_t rowCells) const
{
    // 1024 x 1024 cells allow 1048576 / 131072 = 8 bands; 320 x 200 gives 0, raised to 1.
    const size_t cells = size_t(std::max(n, 0)) * rowCells;
    const size_t most = std::max<size_t>(1, cells / MIN_BAND_CELLS);
    return int(std::min<size_t>(size_t(threads()), most));
}

void BandPool::runBands(int n, int k, void* c, Call f)
{
    if (n <= 0)
        return;
    k = std::clamp(k, 1, std::min(threads(), n));
    if (k == 1) {
        f(c, 0, 0, n);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        ctx = c;
        call = f;
        rows = n;
        bands = k;
        pending = k - 1;
        ++pass;
    }
    wake.notify_all();
    f(c, 0, 0, bandStart(n, k, 1));
    std::unique_lock<std::mutex> lock(m);
    finished.wait(lock, [this] { return pending == 0; });
}

void BandPool::work(int index)
{
    unsigned long seen = 0;
    const int band = index + 1;
    for (;;) {
        void* c;
        Call f;
        int n, k;
        {
            std::unique_lock<std::mutex> lock(m);
            wake.wait(lock, [&] { return stopping || pass != seen; });
            if (stopping)
                return;
            // Recorded before the band test, so a worker without a band sleeps until the next pass
            // instead of spinning; pending does not count it.
            seen = pass;
            if (band >= bands)
                continue;  // this pass has fewer bands than the pool has threads
            c = ctx;
            f = call;
            n = rows;
            k = bands;
        }
        f(c, band, bandStart(n, k, band), bandStart(n, k, band + 1));
        std::lock_guard<std::mutex> lock(m);
        if (--pending == 0)
            finished.notify_one();
    }
}
