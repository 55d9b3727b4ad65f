// The candidate rules of an exploration. A family (all NLUKY rules, the totalistic codes,
// seeded random rules, a digit-range spec such as n(1XXX3), or a list file of rule names
// and rule files) and the pure map from (family, seed, k) to candidate k's name and table,
// so that any split of the work over threads, shards or machines meets the same rules.
// A Family owns the tables of the rule files and rule strings its list names, each distinct
// table once however often the list names it; it is read-only once parsed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Family {
    enum Kind { Nluky, Totalistic, TotalisticHistory, Random, Names };
    Kind kind = Nluky;
    std::string spec;                 // as the user gave it
    std::vector<int16_t> sparseness;  // Random: the sparseness values, candidate k uses k mod size
    // Names: one entry per rule, an algorithmic name, a rule string or a rule file; the table
    // of a rule file or rule string is tables[tableOf[entry]] (NO_TABLE for an algorithmic
    // name, built when its candidate runs).
    static constexpr uint32_t NO_TABLE = UINT32_MAX;
    std::vector<std::string> entries;
    std::vector<uint32_t> tableOf;
    std::vector<std::vector<uint8_t>> tables;
    // A list file: hashes of its bytes and of every table it stands for, in entry order, so
    // that a resumed run can tell that its inputs changed.
    bool fromList = false;
    uint64_t listHash = 0, tablesHash = 0;

    // Number of distinct candidates; 0 = unbounded (random rules).
    uint64_t size() const;
};

// A list file holds at most this many bytes, and names at most MAX_LIST_RULES rules and
// MAX_LIST_TABLES distinct tables (64 KiB each).
constexpr uint64_t MAX_LIST_BYTES = uint64_t(64) << 20;
constexpr size_t MAX_LIST_RULES = 2000000;
constexpr size_t MAX_LIST_TABLES = 16384;

// Parses --family: nluky, totalistic, totalistic-history, random, a range spec (n(...),
// t(...), th(...), r(...) whose positions are digits, X for any digit, or [a-b] / [abc]),
// or the name of a list file. A line of a list is a rule file when that name exists beside
// the list, else an algorithmic name or a rule string (B36/S23, 23/3/8, MAP...). False with
// a message in error.
bool parseFamily(const std::string& spec, Family& family, std::string& error);

// The family element that candidate k of count (count <= size) stands for: k itself when
// the whole family is explored, else a seeded permutation, so that a count smaller than the
// family is a sample spread over all of it.
uint64_t candidateElement(const Family& family, uint64_t count, uint64_t seed, uint64_t k);

// Builds element e's 65536-byte table; name receives the name that rebuilds it (an
// algorithmic name, a file, or r(S)#e for seeded random rules), display the rule's own name.
void buildCandidate(const Family& family, uint64_t seed, uint64_t element, uint8_t* table, std::string& name,
                    std::string& display);

// A 64-bit FNV-1a hash of bytes, continued from h: what the manifest records of its inputs.
uint64_t fnv64(const void* data, size_t n, uint64_t h = 1469598103934665603ull);

// The seeded 64-bit mixer every reproducible choice of the explorer is made with.
uint64_t splitmix64(uint64_t x);

// A random rule as the Random Rule command builds it (16 states by neighbour count, entry 0
// kept 0), its bytes drawn from (seed, element) instead of the program's random sources.
void buildSeededRandomTable(uint8_t* table, int sparseness, uint64_t seed, uint64_t element);
