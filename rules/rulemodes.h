// Applying a loaded rule's requests to the world (world type, wrap, auxiliary and random
// inputs, textures, initial fill, requested and embedded pattern, palette and evaluator),
// and the world type code the current settings amount to. Keeps no state.
#pragma once

#include <cstdint>

// fname is the name the rule was loaded from: requested files are looked for in its
// directory, embedded parts in the file itself. Each load reports its own failures.
void rulemodes(const char* fname);

// 0/1 two-dimensional, 2/3 oned, 4/5 oned2, 8/9 oned4, 10 sum of 8, 11 sum of 4,
// 12/13 user evaluator; the odd codes wrap (10 and 11 always do).
int16_t currentWorldType();
