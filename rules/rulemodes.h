// Applying a loaded rule's requests to the world (world type, wrap, auxiliary and random
// inputs, textures, initial fill, requested and embedded pattern, palette and evaluator),
// and the world type code the current settings amount to. Keeps no state.
#pragma once

#include "engine/worldtype.h"

// fname is the name the rule was loaded from: requested files are looked for in its
// directory, embedded parts in the file itself. Each load reports its own failures.
void rulemodes(const char* fname);

// The world type the current settings amount to (never None).
WorldType currentWorldType();
