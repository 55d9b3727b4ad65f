// The processor that runs own-code modules: 16-bit x86 row routines, executed in a
// sandbox. The engine's driver prepares the border and calls the routine once per row;
// how the code really runs (an emulator) lives behind this interface. None installed
// means own-code modules cannot be run on this build.
#pragma once

#include <cstddef>
#include <cstdint>

// An executable view of a module block (256 zero bytes, then the image); made and
// released by the processor, it is the module entry the rule object keeps.
struct OwnCodeModule;

class OwnCodeCpu {
public:
    virtual ~OwnCodeCpu() = default;
    // Makes the executable view of block[0 .. blockSize); null when that is impossible.
    virtual OwnCodeModule* makeExecutable(uint8_t* block, size_t blockSize) = 0;
    virtual void release(OwnCodeModule* module) = 0;
    // One generation: begin gives the processor the two planes (65536 bytes each) and the
    // 65536-byte table, callRow runs the row routine once with BP and DI the offset of
    // (row, column 1) and CL the auxiliary byte, end closes the generation. callRow
    // returns false when the module faulted or ran away; the driver then stops the sweep.
    // end returns false when the generation was given up (generationWait said so): the
    // new plane is then of no use and the world must stay as it was.
    virtual bool begin(OwnCodeModule* module, uint8_t* oldPlane, uint8_t* newPlane, const uint8_t* table) = 0;
    virtual bool callRow(OwnCodeModule* module, uint16_t bp, uint16_t di, uint8_t cl) = 0;
    virtual bool end(OwnCodeModule* module) = 0;
};

// The time one generation of a module may take in the emulator, in milliseconds of
// processor time: a heavy module runs slowly but runs, one that never returns is stopped
// after it.
constexpr uint32_t DEFAULT_MODULE_BUDGET_MS = 1000;
constexpr uint32_t MAX_MODULE_BUDGET_MS = 3600000;

// The budget set by KINETA_MODULE_BUDGET (milliseconds, 1 to MAX_MODULE_BUDGET_MS), else
// the default; a value that is no such number is reported on the diagnostic stream.
uint32_t moduleBudgetFromEnvironment();
// Reads a budget in milliseconds; false when text is no whole number in range.
bool parseModuleBudget(const char* text, uint32_t& ms);
// The budget as people read it: "1 s", "1.5 s", "250 ms".
void formatModuleBudget(uint32_t ms, char* out, size_t size);

// Installs the processor (null: none) and returns the previous one.
OwnCodeCpu* setOwnCodeCpu(OwnCodeCpu* cpu);
OwnCodeCpu* ownCodeCpu();
