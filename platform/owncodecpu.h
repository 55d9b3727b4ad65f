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
    virtual bool begin(OwnCodeModule* module, uint8_t* oldPlane, uint8_t* newPlane, const uint8_t* table) = 0;
    virtual bool callRow(OwnCodeModule* module, uint16_t bp, uint16_t di, uint8_t cl) = 0;
    virtual void end(OwnCodeModule* module) = 0;
};

// Installs the processor (null: none) and returns the previous one.
OwnCodeCpu* setOwnCodeCpu(OwnCodeCpu* cpu);
OwnCodeCpu* ownCodeCpu();
