// A small pool of worker threads that splits one pass over a large world into horizontal
// bands. The threads are started once and wait between passes, so a generation pays a
// wake-up, not a thread start. The caller's thread works the first band itself. Every band
// is computed exactly as it would be on one thread, so the bytes never depend on the count.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class BandPool {
public:
    static constexpr int MAX_THREADS = 256;
    // threads is clamped to 1..MAX_THREADS; 1 starts no thread at all.
    explicit BandPool(int threads);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    int threads() const { return int(workers.size()) + 1; }

    // How many bands a pass over n rows of rowCells cells each is split into: one per
    // thread, but none with fewer than MIN_BAND_CELLS cells (small worlds stay on one).
    static constexpr size_t MIN_BAND_CELLS = size_t(1) << 17;
    int bandsFor(int n, size_t rowCells) const;

    // Calls fn(band, first, last) for bands [first, last) that cover 0..n-1 in order, the
    // band count from bandsFor(n, rowCells), concurrently, and returns when all are done.
    // fn must not throw. Not reentrant: one pass at a time per pool.
    template <class Fn>
    void run(int n, size_t rowCells, Fn&& fn)
    {
        runIn(n, bandsFor(n, rowCells), fn);
    }
    // The same with the band count given (clamped to 1..threads() and to n).
    template <class Fn>
    void runIn(int n, int bands, Fn&& fn)
    {
        using F = std::remove_reference_t<Fn>;
        runBands(n, bands, const_cast<void*>(static_cast<const void*>(&fn)),
                 [](void* f, int band, int first, int last) { (*static_cast<F*>(f))(band, first, last); });
    }

private:
    using Call = void (*)(void*, int, int, int);
    void runBands(int n, int bands, void* ctx, Call call);
    void work(int index);

    std::vector<std::thread> workers;
    std::mutex m;
    std::condition_variable wake, finished;
    // The pass being worked: bands 1..bands-1 belong to workers 0..bands-2.
    void* ctx = nullptr;
    Call call = nullptr;
    int rows = 0, bands = 0;
    unsigned long pass = 0;  // counts passes; a worker wakes when it changes
    int pending = 0;         // workers still busy with the current pass
    bool stopping = false;
};

// Band b of n rows in k bands: rows [bandStart(n, k, b), bandStart(n, k, b + 1)).
constexpr int bandStart(int n, int k, int b) { return int((long long)n * b / k); }
