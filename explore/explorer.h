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
    uint64_t count = 0;  // 0: the whole family
    RunSettings run;
    uint64_t seed = 1;
    int soup = 50;              // percent of cells alive (plane 0) in the seeded soup
    std::string pattern;        // a pattern file as the start instead of the soup
    int jobs = 0;               // worker threads; 0: the cores this process may use
    int shard = 1, shards = 1;  // this run takes candidates k with k mod shards == shard - 1
    std::string out;
    int64_t keep = -1;    // experiments kept at most; -1: every complex and chaotic find
    bool gallery = true;  // write the experiments and index.html at the end
    // The second look: a find the first run calls complex or chaotic is run again from a
    // second start (the soup of seed + 1, or the pattern again) for verifyGenerations
    // (0: four times the generations) and takes that run's class.
    bool verify = true;
    int verifyGenerations = 0;
    std::vector<std::string> merge;  // shard folders to merge into out instead of running
};

// How far an exploration has come, for a front end to show.
struct ExploreProgress {
    enum class Stage { Candidates, Gallery };
    Stage stage = Stage::Candidates;
    uint64_t done = 0, total = 0;  // of this stage; Candidates: of this run's share
    uint64_t already = 0;          // Candidates: rows kept from an earlier run, not in done or total
    double seconds = 0;            // since the stage began
    int threads = 1;
    bool finished = false;  // the stage's last report
};

// What a front end hears of an exploration and how it stops one: the batch tool prints and
// stops on Ctrl+C, a binding or a cluster driver does as it likes. The explorer itself prints
// nothing, installs no signal handler and never ends the process. Every call comes on the
// thread that called runExploration, never from a worker thread.
class ExploreObserver {
public:
    virtual ~ExploreObserver() = default;
    // Why something was refused or failed; the exploration then ends as Failed.
    virtual void problem(const std::string& text) = 0;
    // What the user should know: a resumed run, the class counts, where an interrupted run's
    // rows are kept.
    virtual void note(const std::string& text) = 0;
    // About four times a second while candidates run (and once at the end of each stage).
    virtual void progress(const ExploreProgress&) {}
    // Asked about fifty times a second; true stops the run after the candidates in hand (no
    // new one starts once it has said so): their rows are kept,
    // the results files written, and the same options resume.
    virtual bool cancelled() { return false; }
};

enum class ExploreOutcome { Done, Failed, Cancelled };

// Runs (or merges) the exploration, telling observer how it goes.
ExploreOutcome runExploration(const ExploreOptions& o, ExploreObserver& observer);

// The explore.json a run with these options writes (what a resumed run, a merge or a driver
// that reuses shards must agree with): its inputs are read and checked, nothing is run or
// written. False, the reason reported, when they are not an exploration.
bool explorationManifest(const ExploreOptions& o, std::string& text, ExploreObserver& observer);

// The seeded soup: each visible cell has plane 0 set with probability percent / 100. The
// plane is a whole plane of geometry g; cell (x, y) draws from (seed, y * width + x).
void seededSoup(uint8_t* plane, uint64_t seed, int percent, const Geometry& g = Geometry());

// The generations of the second look for these options; 0 when there is none.
int secondLookGenerations(const ExploreOptions& o);
// Takes the second look at a row whose first run (row.m) is in: when that run calls it
// complex or chaotic, runs table from second with longer (set to its generations) and
// gives the row that run's class and score. Rows of other classes are left as they are.
void secondLook(Runner& longer, const uint8_t* table, const uint8_t* second, ResultRow& row);
