// Takes every address below 4 GiB that the kernel hands out for 32-bit mappings, so that a
// plug-in's context (which must live there) cannot be obtained; nothing else is touched.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class LowMemoryTaken {
public:
    LowMemoryTaken()
    {
#if defined(MAP_32BIT) && defined(MAP_FIXED_NOREPLACE)
        // The kernel places 32-bit mappings in [1 GiB, 2 GiB) from a random start, so the
        // whole range is filled explicitly, around whatever already lives there.
        take(uintptr_t(1) << 30, uintptr_t(1) << 30, size_t(16) << 20);
#endif
    }
    ~LowMemoryTaken()
    {
        for (auto& [p, len] : taken)
            munmap(p, len);
    }
    LowMemoryTaken(const LowMemoryTaken&) = delete;
    LowMemoryTaken& operator=(const LowMemoryTaken&) = delete;

private:
    // Takes [from, from + len) in pieces of chunk bytes, smaller pieces where one is in use.
    void take(uintptr_t from, uintptr_t len, size_t chunk)
    {
        for (uintptr_t at = from; at < from + len; at += chunk) {
            void* want = reinterpret_cast<void*>(at);
            void* p = mmap(want, chunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                           -1, 0);
            if (p == want)
                taken.emplace_back(p, chunk);
            else if (p != MAP_FAILED)
                munmap(p, chunk);  // an old kernel took the address as a mere hint
            else if (chunk > 4096)
                take(at, chunk, chunk / 16);
        }
    }

    std::vector<std::pair<void*, size_t>> taken;
};
