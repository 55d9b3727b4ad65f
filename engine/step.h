// The engine half of a generation: the per-generation inputs (plane-1 pattern or random
// bits, fresh random planes) applied to the old plane, then the one kernel the world-mode
// settings select, from the old plane into the new. Swapping, counting and painting are
// the caller's. Reads the world-mode globals; writes nrand; allocates nothing.
#pragma once

#include <cstdint>

#include "engine/boolean.h"
#include "engine/randtab.h"

// Computes a generation with the bound user evaluator; ctx is the caller's.
using EvaluatorFn = void (*)(void* ctx, uint8_t* oldp, uint8_t* newp, Boolean torus, int16_t aux);

// oldp, newp: whole planes; ltab: the rule's 64K table; rt: the step's own random table,
// pointed at the old plane's visible block for the random-plane fill. With owncode set the
// evaluator computes the generation (given torus and stotmask); a null evaluator leaves
// the choice to the built-in kernels.
void stepPlanes(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, Boolean torus, randtab& rt, EvaluatorFn evaluator,
                void* ctx);
