// The kind test for user evaluator files: a file is a loadable library exactly when it
// starts with the ELF header of a shared object for the machine this program runs on;
// every other file is an own-code module. Pure: looks only at the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/boolean.h"

// How many leading bytes of a file the test needs.
inline constexpr size_t ELF_KIND_HEADER = 20;

// ELF magic, this build's word size (class), little- or big-endian as this build, type
// ET_DYN and this build's machine. Fewer than ELF_KIND_HEADER bytes: not a library.
Boolean isLibraryHeader(const uint8_t* head, size_t length);
