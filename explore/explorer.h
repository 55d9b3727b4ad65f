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

struct ExploreOptions {
    std::string family = "nluky";
    uint64_t count = 0;        // 0: the whole family
    RunSettings run;
    uint64_t seed = 1;
    int soup = 50;             // percent of cells alive (plane 0) in the seeded soup
    std::string pattern;       // a pattern file as the start instead of the soup
    int jobs = 0;              // worker threads; 0: the cores this process may use
    int shard = 1, shards = 1; // this run takes candidates k with k mod shards == shard - 1
    std::string out;
    int64_t keep = -1;         // experiments kept at most; -1: every complex and chaotic find
    bool gallery = true;       // write the experiments and index.html at the end
    std::vector<std::string> merge;  // shard folders to merge into out instead of running
};

// Runs (or merges) and reports on stderr; returns 0 when done, 1 on an error, 130 when
// interrupted (the rows so far are kept; the same command resumes).
int runExploration(const ExploreOptions& o);

// The explore.json a run with these options writes (what a resumed run, a merge or a driver
// that reuses shards must agree with): its inputs are read and checked, nothing is run or
// written. False, the reason reported, when they are not an exploration.
bool explorationManifest(const ExploreOptions& o, std::string& text);

// The seeded soup: each visible cell has plane 0 set with probability percent / 100.
void seededSoup(uint8_t* plane, uint64_t seed, int percent);
