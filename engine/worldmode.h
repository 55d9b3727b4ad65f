// The world-mode settings: program-wide values that select the kernel and the
// per-generation inputs. All are 0 at start; the step reads them, commands, dialogs and
// rule requests write them. At most one of oned, oned2, oned4, margn, laplace, custom is set.
#pragma once

#include <cstdint>

#include "engine/boolean.h"

extern Boolean oned;     // one-dimensional, eight neighbours of 1 bit
extern Boolean oned2;    // one-dimensional, four neighbours of 2 bits
extern Boolean oned4;    // one-dimensional, two neighbours of 4 bits
extern Boolean margn;    // sum of the eight neighbours
extern Boolean laplace;  // sum of the four orthogonal neighbours
extern Boolean custom;   // world type "User Evaluator" chosen (reported, not read by the step)
extern Boolean owncode;  // a bound user evaluator computes every generation

extern int16_t stotmask;    // neighbour mask of the sum kernels / evaluator auxiliary value
extern int16_t plane1;      // plane-1 input: 0 none, bit 3 random, else a fixed pattern
extern int16_t randens;     // density threshold of random plane-1 bits (0 = one half)
extern int16_t plrandmask;  // planes (state form) that get fresh random bits each generation
extern int16_t irandmask;   // planes (state form) of the initial random fill
extern int16_t irandens;    // density of the initial random fill (0 to 255)
extern int64_t generation;  // generations since the last reset (64 bits: it never wraps)
extern uint32_t nrand;      // RANDBIT's shift-register state

// Puts every setting above back to its start value (all 0).
void resetWorldMode();
