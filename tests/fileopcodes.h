// The opcode values of rule files, whose run codes compressed patterns share, written out
// here from the file format rather than taken from the program's own enumeration, so that
// a renumbered opcode shows in the tests.
#pragma once

#include <cstdint>

namespace op {
constexpr uint8_t UNCOMP = 1;   // raw tail of the table
constexpr uint8_t RUN = 2;      // count - 1, value
constexpr uint8_t ONEB = 3;     // one value
constexpr uint8_t UNCS = 4;     // count - 1, then count values
constexpr uint8_t COPYB = 5;    // copy of an earlier page
constexpr uint8_t END = 6;      // end of the opcode stream
constexpr uint8_t LRUN = 7;     // patterns only: two-byte count - 1, value
constexpr uint8_t LUNCS = 8;    // patterns only: two-byte count - 1, then the values
constexpr uint8_t HTEXT = 64;   // horizontal texture b, n
constexpr uint8_t VTEXT = 65;   // vertical texture b, n
constexpr uint8_t RAND = 66;    // random-input planes b, n
constexpr uint8_t PAT = 67;     // pattern name
constexpr uint8_t PAL = 68;     // palette name
constexpr uint8_t EPAT = 69;    // position of the embedded pattern
constexpr uint8_t EPAL = 70;    // position of the embedded palette
constexpr uint8_t RSEED = 71;   // initial random fill b, n, density
constexpr uint8_t OCODE = 72;   // evaluator library name
constexpr uint8_t EOCODE = 73;  // position of the embedded module record
}  // namespace op
