// Shared pieces of the fuzz harnesses: the input written to a scratch file (the readers
// take file names), messages swallowed, and the global objects the readers work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes data to this process's scratch file and returns its name.
const char* scratchFile(const uint8_t* data, size_t size);
// The same, with prefix bytes put in front (for readers at an offset).
const char* scratchFileWithPrefix(const uint8_t* data, size_t size, size_t prefix);
// Installs a message sink that keeps nothing (called once).
void quietMessages();
