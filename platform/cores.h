// The processor cores this process may use: its affinity mask (what taskset and a batch
// system's CPU binding set), within the CPU quota of its cgroup (a container's or a
// systemd slice's limit), for front ends that size their worker threads.
#pragma once

#include <string>

// At least 1.
int usableCores();

// The machine's physical memory in bytes; 0 when it cannot be told.
unsigned long long usableMemory();

// The whole cores a cgroup quota allows: cgroup v2's cpu.max ("QUOTA PERIOD" or "max
// PERIOD") rounded up; 0 for no limit or a text that is not a quota.
int coresOfCpuMax(const std::string& text);
// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (quota -1: no limit).
int coresOfCfsQuota(const std::string& quota, const std::string& period);
