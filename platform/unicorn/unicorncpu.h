// The own-code processor on the Unicorn engine: each bound module gets its own emulated
// 16-bit x86 in real mode whose whole memory is the module block (a private page-aligned
// copy, read/write/execute), the old and new planes (read/write, never executable; the new
// plane reached through a store window), the lookup table (read only) and a return stub.
// Nothing else exists for the module, so a stray access or jump is a clean fault, never a
// touch of the program. The planes and the table are used in place (no copying); a mapping
// is dropped as soon as begin is given other blocks, so the module never sees memory the
// program has let go. Every row call starts from the same clean processor (registers,
// flags, mode and the emulator's interrupt state restored from a snapshot taken when the
// module was made). A generation may spend its time budget in the emulator (processor
// time of the emulating thread, which on an idle machine is the time on the clock): a
// watchdog thread stops the emulation once it is spent, whatever the code does to itself, and
// after GENERATION_QUIET_MS every GENERATION_PUMP_MS so that the waiting thread can call
// generationWait between two stretches. Faults and runaways halt the run with a message;
// the engine stays usable afterwards.
#pragma once

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "platform/owncodecpu.h"

class UnicornCpu : public OwnCodeCpu {
public:
    // budgetMs: emulated time one generation may take (0: the default).
    explicit UnicornCpu(uint32_t budgetMs = DEFAULT_MODULE_BUDGET_MS);
    // Closes the engines of any modules still made; uninstall it first.
    ~UnicornCpu() override;
    UnicornCpu(const UnicornCpu&) = delete;
    UnicornCpu& operator=(const UnicornCpu&) = delete;

    OwnCodeModule* makeExecutable(uint8_t* block, size_t blockSize) override;
    void release(OwnCodeModule* module) override;
    bool begin(OwnCodeModule* module, uint8_t* oldPlane, uint8_t* newPlane, const uint8_t* table) override;
    bool callRow(OwnCodeModule* module, uint16_t bp, uint16_t di, uint8_t cl) override;
    bool end(OwnCodeModule* module) override;

    uint32_t budgetMs() const { return budget; }

private:
    void watch();

    uint32_t budget;
    std::set<OwnCodeModule*> modules;
    OwnCodeModule* waiting = nullptr;  // the module whose call is inside generationWait
    bool givenUp = false;              // this generation was given up

    // The watchdog: stops the engine in target at the earlier of the two times.
    std::mutex mu;
    std::condition_variable cv;
    void* target = nullptr;  // the uc_engine running a call, null between calls
    std::chrono::steady_clock::time_point budgetAt, pumpAt;
    bool generationOn = false;  // between begin and end
    // The emulating thread's processor-time clock, its reading when the generation began
    // (moved on by the time spent in generationWait), and the budget.
    clockid_t targetClock = CLOCK_MONOTONIC;
    std::chrono::steady_clock::duration targetStart{}, allowedTime{};
    int fired = 0;
    bool quit = false;
    std::thread watchdog;
};
