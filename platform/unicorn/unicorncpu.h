// The own-code processor on the Unicorn engine: each bound module gets its own emulated
// 16-bit x86 in real mode whose whole memory is the module block (a private page-aligned
// copy, read/write/execute), the old and new planes (read/write, never executable; the new
// plane reached through a store window), the lookup table (read only) and a return stub.
// Nothing else exists for the module, so a stray access or jump is a clean fault, never a
// touch of the program. The planes and the table are used in place (no copying); a mapping
// is dropped as soon as begin is given other blocks, so the module never sees memory the
// program has let go. Faults and runaways halt the run with a message; the engine stays
// usable afterwards.
#pragma once

#include <cstdint>
#include <set>

#include "platform/owncodecpu.h"

class UnicornCpu : public OwnCodeCpu {
public:
    // Translation blocks a module may run in one generation before it counts as a module
    // that never returns. A real row routine needs a few thousand per generation.
    static constexpr uint64_t DEFAULT_BLOCK_BUDGET = uint64_t(1) << 24;

    explicit UnicornCpu(uint64_t blockBudget = DEFAULT_BLOCK_BUDGET);
    // Closes the engines of any modules still made; uninstall it first.
    ~UnicornCpu() override;
    UnicornCpu(const UnicornCpu&) = delete;
    UnicornCpu& operator=(const UnicornCpu&) = delete;

    OwnCodeModule* makeExecutable(uint8_t* block, size_t blockSize) override;
    void release(OwnCodeModule* module) override;
    bool begin(OwnCodeModule* module, uint8_t* oldPlane, uint8_t* newPlane, const uint8_t* table) override;
    bool callRow(OwnCodeModule* module, uint16_t bp, uint16_t di, uint8_t cl) override;
    void end(OwnCodeModule* module) override;

private:
    uint64_t budget;
    std::set<OwnCodeModule*> modules;
};
