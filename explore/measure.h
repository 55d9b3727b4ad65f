// One worker's world for the rule explorer: a private pair of planes and a table, run for a
// fixed number of generations by calling the engine's kernels directly (never through the
// program's global world), measured as it runs and classed at the end. One Runner per
// thread; nothing in it is shared, so any number of them run side by side.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

enum class ExploreWorld { Eight, Sum8, Sum4 };

struct RunSettings {
    int generations = 1000;
    ExploreWorld world = ExploreWorld::Eight;
    bool wrap = true;  // the sum worlds always wrap
};

enum class RuleClass { Dies, Fixed, Periodic, Chaotic, Complex };
const char* className(RuleClass c);

// Thresholds of the classes, chosen on the starter library's rules (docs/guide.md, "Measures
// and classes", shows them there).
namespace classify {
// Input entropy (bits) from which an aperiodic run counts as chaotic, if it also varies
// little over time...
constexpr double CHAOTIC_ENTROPY = 6.0;
// ...its standard deviation over the settled samples staying below this (bits).
constexpr double CHAOTIC_SD = 0.09;
}  // namespace classify

constexpr int MAX_PERIOD = 1000;
constexpr int SAMPLE_EVERY = 25;   // generations between entropy samples
constexpr int SAMPLE_ROW_STEP = 8; // a sample reads every eighth row (8000 cells)
constexpr int STAT_EVERY = 20;     // generations between activity / plane-0 counts
constexpr int SERIES_POINTS = 32;  // plane-0 population points kept for the plot
constexpr int STATE_POINTS = 8;    // points of the per-state populations: i * G / 8, i = 1..8
// A snapshot of the world is taken every SNAPSHOT_EVERY generations and compared with every
// later generation for MAX_PERIOD generations: a cycle is seen at most SNAPSHOT_EVERY
// generations plus one period after it began.
constexpr int SNAPSHOT_EVERY = 64;

// One state's population at the STATE_POINTS points of the run.
struct StateSeries {
    uint8_t state = 0;
    std::array<uint16_t, STATE_POINTS> n{};
    bool operator==(const StateSeries&) const = default;
};

struct Measures {
    RuleClass cls = RuleClass::Complex;
    int32_t period = 0;     // 1 fixed, 2..1000 periodic, 0 none found
    int32_t transient = -1; // first generation of the cycle (or of the fixed world)
    int32_t diedAt = -1;    // first generation of an empty world that stays empty
    int32_t generations = 0;// generations actually computed (a fixed world stops early)
    double pop0 = 0;        // fraction of cells with plane 0 set at the end
    double pop0Mean = 0;    // its mean over the settled half of the run
    double activity = 0;    // mean fraction of cells changed per generation, settled half
    double stateEntropy = 0;// Shannon entropy of the states (bits), mean over settled samples
    double inputEntropy = 0;// entropy of the table entries used (bits), mean over settled samples
    double inputEntropySd = 0; // its standard deviation over those samples
    int32_t states = 0;     // distinct states in the final world
    double score = 0;       // ranking, higher is more complex: inputEntropySd * (1 - activity)
                            // * the share of that activity left in the last tenth of the run
    std::array<int32_t, SERIES_POINTS + 1> pop0Series{}; // at generation i * G / SERIES_POINTS
    std::array<uint32_t, 256> stateCounts{};             // world at generation G, by state value
    std::vector<StateSeries> stateSeries; // every state present at one of the state points, by value
};

class Runner {
public:
    explicit Runner(const RunSettings& settings);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Runs table from start (a whole plane; its visible cells are used). With measure false
    // only the generations are computed (the bare run the benchmark compares against).
    Measures run(const uint8_t* table, const uint8_t* start, bool measure = true);
    // The world at generation G of the last run (whole plane, border not meaningful).
    const uint8_t* world() const { return cur; }

private:
    struct Scratch;
    void step(const uint8_t* table);
    void kernel(uint8_t* from, uint8_t* to, const uint8_t* table) const;
    int cycleStart(int at, int period, const uint8_t* table);
    RunSettings s;
    uint8_t* planes;  // both planes in one block
    uint8_t* cur;
    uint8_t* next;
    std::unique_ptr<Scratch> scratch;
};

// What the run loop counts of a generation, against the one before: cells changed and
// plane-0 population (every STAT_EVERY generations and at the series points).
// Exposed for the tests, which hold every instruction-set path to the portable one.
struct WorldStats {
    uint32_t changed = 0;
    uint32_t pop0 = 0;
};
enum class StatsPath { Portable, Sse2, Avx2 };
// False when this machine has no such path.
bool worldStats(StatsPath path, const uint8_t* now, const uint8_t* before, WorldStats& out);

// The first visible row (1..WORLD_H) in which the two worlds differ, looking from row from
// on and wrapping round; 0 when they are the same. Starting where the last difference was
// makes most comparisons of busy worlds stop at once.
int differingRow(const uint8_t* a, const uint8_t* b, int from);
// Whether two worlds' visible cells are the same. hint is the offset of an eight-cell word
// where they differed last time, looked at first; it is moved to where they differ now.
bool sameWorld(const uint8_t* a, const uint8_t* b, size_t& hint);

// Classes a run from its measures (the run loop calls it; exposed for the tests).
RuleClass classOf(const Measures& m);
