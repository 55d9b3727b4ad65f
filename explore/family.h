// The candidate rules of an exploration. A family (all NLUKY rules, the totalistic codes,
// seeded random rules, a digit-range spec such as n(1XXX3), or a list file of rule names
// and rule files) and the pure map from (family, seed, k) to candidate k's name and table,
// so that any split of the work over threads, shards or machines meets the same rules.
// A Family owns the tables of the rule files its list names; it is read-only once parsed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Family {
    enum Kind { Nluky, Totalistic, TotalisticHistory, Random, Names };
    Kind kind = Nluky;
    std::string spec;                 // as the user gave it
    std::vector<int16_t> sparseness;  // Random: the sparseness values, candidate k uses k mod size
    // Names: one entry per rule, an algorithmic name or a rule file; a rule file's table is
    // in tables[entry] (empty for a name).
    std::vector<std::string> entries;
    std::vector<std::vector<uint8_t>> tables;

    // Number of distinct candidates; 0 = unbounded (random rules).
    uint64_t size() const;
};

// Parses --family: nluky, totalistic, totalistic-history, random, a range spec (n(...),
// t(...), th(...), r(...) whose positions are digits, X for any digit, or [a-b] / [abc]),
// or the name of a list file. False with a message in error.
bool parseFamily(const std::string& spec, Family& family, std::string& error);

// The family element that candidate k of count (count <= size) stands for: k itself when
// the whole family is explored, else a seeded permutation, so that a count smaller than the
// family is a sample spread over all of it.
uint64_t candidateElement(const Family& family, uint64_t count, uint64_t seed, uint64_t k);

// Builds element e's 65536-byte table; name receives the name that rebuilds it (an
// algorithmic name, a file, or r(S)#e for seeded random rules), display the rule's own name.
void buildCandidate(const Family& family, uint64_t seed, uint64_t element, uint8_t* table,
                    std::string& name, std::string& display);

// The seeded 64-bit mixer every reproducible choice of the explorer is made with.
uint64_t splitmix64(uint64_t x);

// A random rule as the Random Rule command builds it (16 states by neighbour count, entry 0
// kept 0), its bytes drawn from (seed, element) instead of the program's random sources.
void buildSeededRandomTable(uint8_t* table, int sparseness, uint64_t seed, uint64_t element);
