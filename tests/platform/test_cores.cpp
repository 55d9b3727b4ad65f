// The cores a process may use: its affinity mask, within its cgroup's CPU quota.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <thread>

#include "platform/cores.h"

namespace {

TEST(UsableCores, QuotasRoundUpToWholeCores)
{
    struct Case {
        const char* text;
        int cores;  // worked out by hand: quota / period, rounded up; 0 for no limit
    } cpuMax[] = {
        {"max 100000", 0},      {"100000 100000", 1}, {"100001 100000", 2},  {"150000 100000", 2},
        {"200000 100000", 2},   {"1 100000", 1},      {"350000 50000\n", 7}, {"", 0},
        {"100000", 0},          {"abc 100000", 0},    {"100000 0", 0},       {"-5 100000", 0},
        {"100000 100000 7", 0},
    };
    for (const Case& c : cpuMax)
        EXPECT_EQ(coresOfCpuMax(c.text), c.cores) << "'" << c.text << "'";
    struct V1 {
        const char *quota, *period;
        int cores;
    } v1[] = {{"-1", "100000", 0}, {"250000", "100000", 3}, {"100000", "100000", 1}, {"x", "100000", 0}};
    for (const V1& c : v1)
        EXPECT_EQ(coresOfCfsQuota(c.quota, c.period), c.cores) << c.quota << " " << c.period;
}

TEST(UsableCores, FollowTheAffinityMask)
{
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int allowed = CPU_COUNT(&mine);
    const int all = usableCores();
    EXPECT_GE(all, 1);
    EXPECT_LE(all, allowed);
    // A thread bound to one core of the mask, as taskset -c N binds a process, has one.
    int first = 0;
    while (!CPU_ISSET(first, &mine))
        ++first;
    int one = 0;
    std::thread t([&] {
        cpu_set_t single;
        CPU_ZERO(&single);
        CPU_SET(first, &single);
        if (sched_setaffinity(0, sizeof single, &single) == 0)
            one = usableCores();
    });
    t.join();
    EXPECT_EQ(one, 1);
}

}  // namespace
