// Driver of own-code user evaluators: prepares the old plane's border ring (wrapped
// copies or zeros) and runs the module's row routine once per row through the installed
// OwnCodeCpu. Rows the module could not compute keep their current cells, so a missing
// processor or a faulting module leaves the world standing instead of showing scratch.
#pragma once

#include <cstdint>

#include "engine/boolean.h"
#include "platform/owncodecpu.h"

// Row r (1..200) is run with BP = DI = offset of (r, 1) and CL = the low byte of aux.
// block is the module's block; the processor already knows it from makeExecutable.
// False when the generation was given up while it ran (the run was stopped): the new
// plane is then of no use, and the caller keeps the world as it was.
Boolean OWNC(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, OwnCodeModule* entry, uint8_t* block, Boolean wrap,
             int16_t aux);
