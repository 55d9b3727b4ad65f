/*
 * Takes the core count from the affinity mask and lowers it to the tightest CPU quota found in the
 * cgroup files. Quota texts go through the two public parsers, which share one strict number check
 * and one rounding step. A file that cannot be read gives an empty text, which the parsers turn
 * into 0, no limit. Nothing is cached, so each call asks the system again.
 */
#include "platform/cores.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A whole positive number, nothing else around it but white space.
bool wholeNumber(const std::string& text, long long& v)
{
    std::istringstream in(text);
    std::string word, rest;
    // A sign fails the digit test, so -1 is refused here; at most 18 digits always fit a long
    // long.
    if (!(in >> word) || (in >> rest) || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 18)
        return false;
    v = std::atoll(word.c_str());
    return v > 0;
}

int quotaCores(long long quota, long long period)
{
    // Rounds up: 150000 over 100000 gives 2 cores, 50000 gives 1. The cap keeps the result within
    // int.
    return int(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return in ? line : std::string();
}

int affinityCores()
{
#ifdef __EMSCRIPTEN__
    return int(std::thread::hardware_concurrency());
#else
    // Masks grow with the machine; start at the usual size and double as the kernel asks.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(size_t(cpus));
        if (!set)
            break;
        const size_t size = CPU_ALLOC_SIZE(size_t(cpus));
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int n = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return n;
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            break;
    }
    return int(std::thread::hardware_concurrency());
#endif
}

// The smallest quota along the process's cgroups and their parents; 0 for none.
int cgroupCores()
{
    std::ifstream in("/proc/self/cgroup");
    int best = 0;
    auto take = [&best](int n) {
        // 0 stands for no limit, so it must not win as the smallest.
        if (n > 0 && (best == 0 || n < best))
            best = n;
    };
    for (std::string line; std::getline(in, line);) {
        // Only the first two colons separate fields; later ones belong to the path.
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string hierarchy = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        const bool v2 = hierarchy == "0" && controllers.empty();
        // The added commas make cpu match as a whole name, so cpuset or cpuacct alone does not
        // count.
        const bool v1 = ("," + controllers + ",").find(",cpu,") != std::string::npos;
        if (!v2 && !v1)
            continue;
        const std::string base = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        // A parent's quota binds its children too, so /a/b is followed by /a and then the root,
        // where the walk ends.
        while (true) {
            const std::string d = base + (path == "/" ? "" : path);
            if (v2)
                take(coresOfCpuMax(firstLine(d + "/cpu.max")));
            else
                take(coresOfCfsQuota(firstLine(d + "/cpu.cfs_quota_us"), firstLine(d + "/cpu.cfs_period_us")));
            if (path.empty() || path == "/")
                break;
            const size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    return best;
}

}  // namespace

int coresOfCpuMax(const std::string& text)
{
    std::istringstream in(text);
    std::string quota, period, rest;
    if (!(in >> quota >> period) || (in >> rest))
        return 0;
    long long q = 0, p = 0;
    if (!wholeNumber(quota, q) || !wholeNumber(period, p))
        return 0;  // "max": no limit
    return quotaCores(q, p);
}

int coresOfCfsQuota(const std::string& quota, const std::string& period)
{
    long long q = 0, p = 0;
    if (!wholeNumber(quota, q) || !wholeNumber(period, p))
        return 0;  // -1: no limit
    return quotaCores(q, p);
}

int usableCores()
{
    int n = affinityCores();
    const int quota = cgroupCores();
    // A quota can only lower the count, unless the count itself is unknown (0).
    if (quota > 0 && (n <= 0 || quota < n))
        n = quota;
    return std::max(1, n);
}

unsigned long long usableMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? (unsigned long long)(pages) * (unsigned long long)(page) : 0;
}
