// The exploration as a whole: candidates of a family run on worker threads (one Runner
// each), the rows recorded as they come so that an interrupted run resumes, then the results
// files and the gallery of the kept finds. Shards (--shard I/N) take every N-th candidate;
// merging shard folders gives the same files as one run. The start world is one seeded soup
// or a pattern file, the same for every candidate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explore/measure.h"
#include "explore/results.h"

struct ExploreOptions {
    std::string family = "nluky";
    uint64_t count = 0;        // 0: the whole family
    RunSettings run;
    uint64_t seed = 1;
    int soup = 50;             // percent of cells alive (plane 0) in the seeded soup
    std::string pattern;       // a pattern file as the start instead of the soup
    int jobs = 0;              // worker threads; 0: every core
    int shard = 1, shards = 1; // this run takes candidates k with k mod shards == shard - 1
    std::string out;
    int64_t keep = -1;         // experiments kept at most; -1: every complex and chaotic find
    bool gallery = true;       // write the experiments and index.html at the end
    // The second look: a find the first run calls complex or chaotic is run again from a
    // second start (the soup of seed + 1, or the pattern again) for verifyGenerations
    // (0: four times the generations) and takes that run's class.
    bool verify = true;
    int verifyGenerations = 0;
    std::vector<std::string> merge;  // shard folders to merge into out instead of running
};

// Runs (or merges) and reports on stderr; returns 0 when done, 1 on an error, 130 when
// interrupted (the rows so far are kept; the same command resumes).
int runExploration(const ExploreOptions& o);

// The seeded soup: each visible cell has plane 0 set with probability percent / 100.
void seededSoup(uint8_t* plane, uint64_t seed, int percent);

// The generations of the second look for these options; 0 when there is none.
int secondLookGenerations(const ExploreOptions& o);
// Takes the second look at a row whose first run (row.m) is in: when that run calls it
// complex or chaotic, runs table from second with longer (set to its generations) and
// gives the row that run's class and score. Rows of other classes are left as they are.
void secondLook(Runner& longer, const uint8_t* table, const uint8_t* second, ResultRow& row);
