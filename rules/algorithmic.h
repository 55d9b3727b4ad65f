// The tables of the algorithmic rules as plain functions of their numbers, for callers that
// build many tables side by side (the rule explorer's worker threads) without the global
// rule object. rule::load builds its tables through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

// One-bit totalistic: bit (live neighbours + own plane 0) of code decides plane 0; with
// history an alive cell also sets plane 1.
void buildTotalisticTable(uint8_t* table, int16_t code, bool history);
// NLUKY from its decimal digits (N = value / 10000 mod 128, then L, U, K, Y).
void buildNlukyTable(uint8_t* table, int32_t value);
// The name each family gives its rule ("Tot-H-976", "NLUKY-1-2-2-3-2").
void totalisticName(char* out, size_t size, int16_t code, bool history);
void nlukyName(char* out, size_t size, int32_t value);

// What an algorithmic name such as "th(976)", "n(12232)" or "r(68)" asks for.
struct AlgorithmicName {
    char family = 0;       // 'T', 'N' or 'R'
    int32_t value = 0;     // code, NLUKY number or sparseness
    bool history = false;  // totalistic only
};
// False when the name has no "(" and ")", an unknown family or a number that cannot be read.
bool parseAlgorithmicName(const char* name, AlgorithmicName& out);
