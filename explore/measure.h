// One worker's world for the rule explorer: a private pair of planes and a table, run for a
// fixed number of generations by calling the engine's kernels directly (never through the
// program's global world), measured as it runs and classed at the end. One Runner per
// thread; nothing in it is shared, so any number of them run side by side.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geometry.h"
#include "engine/plane.h"

class BandPool;

enum class ExploreWorld { Eight, Sum8, Sum4 };

struct RunSettings {
    int generations = 1000;
    ExploreWorld world = ExploreWorld::Eight;
    bool wrap = true;  // the sum worlds always wrap
    Geometry size;     // the world's size (planes laid out by it); default 320 x 200
    // Threads one generation of a world of another size is split over (in bands, the same
    // bytes for any count; worlds too small to split stay on one).
    int threads = 1;
};

enum class RuleClass { Dies, Fixed, Periodic, Chaotic, Complex };
const char* className(RuleClass c);

// Thresholds of the classes, chosen on the labelled set (tests/explore/labelled/; the guide's
// "Measures and classes" shows them with a member of each class).
namespace classify {
// A run without a world cycle whose window cells are all but this share quiet or oscillating
// (each with its own period up to LOCAL_PERIOD_MAX) is periodic: oscillation everywhere.
constexpr double APERIODIC_MIN = 0.002;
// Chaotic: at least this share of the window's cells aperiodic...
constexpr double CHAOTIC_APERIODIC = 0.2;
// ...and either at least this steady activity or at least this compression ratio.
constexpr double CHAOTIC_ACTIVITY = 0.15;
constexpr double CHAOTIC_COMPRESSION = 0.6;
// The aperiodic share from which a find's score no longer grows with it.
constexpr double SCORE_APERIODIC = 0.02;
}  // namespace classify

constexpr int MAX_PERIOD = 1000;
constexpr int SAMPLE_EVERY = 25;    // generations between entropy samples
constexpr int SAMPLE_ROW_STEP = 8;  // a sample reads every eighth row (8000 cells at 320 x 200)
constexpr int STAT_EVERY = 20;      // generations between activity / plane-0 counts
constexpr int SERIES_POINTS = 32;   // plane-0 population points kept for the plot
constexpr int STATE_POINTS = 8;     // points of the per-state populations: i * G / 8, i = 1..8
// A snapshot of the world is taken every SNAPSHOT_EVERY generations and compared with every
// later generation for MAX_PERIOD generations: a cycle is seen at most SNAPSHOT_EVERY
// generations plus one period after it began.
constexpr int SNAPSHOT_EVERY = 64;
// The last window: the WINDOW generations up to G, of the cells on every WINDOW_ROW_STEP-th
// row (WINDOW_CELLS of them). Each cell's own sequence there is looked at for a period up to
// LOCAL_PERIOD_MAX; the change maps of its last CHANGE_MAPS generations are compressed.
constexpr int WINDOW = 256;
constexpr int WINDOW_ROW_STEP = 10;
constexpr int WINDOW_ROWS = WORLD_H / WINDOW_ROW_STEP;
constexpr int WINDOW_CELLS = WINDOW_ROWS * WORLD_W;
constexpr int LOCAL_PERIOD_MAX = 128;
constexpr int CHANGE_MAPS = 64;
// In a world of another size the window takes every WINDOW_ROW_STEP-th row the same way
// (the first WINDOW_ROW_STEP / 2 rows down), or fewer rows, evenly spread, where those would
// hold more than WINDOW_CELLS_MAX cells: its frames stay within 256 x 128K bytes a run.
constexpr int WINDOW_CELLS_MAX = 1 << 17;

// Which rows of a world of geometry g the last window keeps: rows first, first + step, ...
// (visible rows, 0-based), count of them. At 320 x 200: 5, 10, WINDOW_ROWS.
struct WindowRows {
    int first = 0, step = 1, count = 0;
    size_t cells = 0;   // count * width
    size_t stride = 0;  // bytes a frame takes: cells rounded up to whole eight-cell words
};
WindowRows windowRows(const Geometry& g);
// Bytes one Runner of these settings holds (its planes, snapshots and window frames), for
// a front end that sizes its workers to the memory there is.
size_t runnerBytes(const RunSettings& s);

// One state's population at the STATE_POINTS points of the run.
struct StateSeries {
    uint8_t state = 0;
    std::array<uint32_t, STATE_POINTS> n{};
    bool operator==(const StateSeries&) const = default;
};

struct Measures {
    RuleClass cls = RuleClass::Complex;
    int32_t period = 0;         // 1 fixed, 2..1000 periodic, 0 none found
    int32_t transient = -1;     // first generation of the cycle (or of the fixed world)
    int32_t diedAt = -1;        // first generation of an empty world that stays empty
    int32_t generations = 0;    // generations actually computed (a fixed world stops early)
    double pop0 = 0;            // fraction of cells with plane 0 set at the end
    double pop0Mean = 0;        // its mean over the settled half of the run
    double activity = 0;        // mean fraction of cells changed per generation, settled half
    double stateEntropy = 0;    // Shannon entropy of the states (bits), mean over settled samples
    double inputEntropy = 0;    // entropy of the table entries used (bits), mean over settled samples
    double inputEntropySd = 0;  // its standard deviation over those samples
    int32_t states = 0;         // distinct states in the final world
    // The last window (WINDOW generations up to G): the shares of its cells that stay the
    // same, that repeat with a period of their own from 2 to LOCAL_PERIOD_MAX, and the rest;
    double quietShare = 0;
    double oscillatingShare = 0;
    double aperiodicShare = 0;
    // the period from 1 to LOCAL_PERIOD_MAX that most cells repeat with, and the share of
    // cells that differ from their state that many generations before (activity without the
    // strobes: a world flipping as a whole has none);
    int32_t strobePeriod = 1;
    double steadyActivity = 0;
    // zlib's compressed size over the size of the window's last CHANGE_MAPS change maps (one
    // bit a cell: changed since the generation before); 0 when nothing changed.
    double compression = 0;
    double score = 0;                                     // ranking of complex finds, higher first: (the share of the
                                                          // settled activity left in the last tenth of the run)^2
                                                          // * quietShare * min(1, aperiodicShare / SCORE_APERIODIC)
    std::array<int32_t, SERIES_POINTS + 1> pop0Series{};  // at generation i * G / SERIES_POINTS
    std::array<uint32_t, 256> stateCounts{};              // world at generation G, by state value
    std::vector<StateSeries> stateSeries;                 // every state present at one of the state points, by value
};

class Runner {
public:
    explicit Runner(const RunSettings& settings);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Runs table from start (a whole plane of the settings' size; its visible cells are
    // used). With measure false
    // only the generations are computed (the bare run the benchmark compares against).
    Measures run(const uint8_t* table, const uint8_t* start, bool measure = true);
    // The world at generation G of the last run (whole plane, border not meaningful).
    const uint8_t* world() const { return cur; }
    int generations() const { return s.generations; }
    void setGenerations(int g) { s.generations = g; }

private:
    struct Scratch;
    void step(const uint8_t* table);
    void kernel(uint8_t* from, uint8_t* to, const uint8_t* table) const;
    int cycleStart(int at, int period, const uint8_t* table);
    RunSettings s;
    Geometry geo;
    size_t bytes;     // of a plane
    uint8_t* planes;  // both planes in one block
    uint8_t* cur;
    uint8_t* next;
    std::unique_ptr<Scratch> scratch;
    std::unique_ptr<BandPool> pool;  // only for threads > 1 off the default size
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
bool worldStats(StatsPath path, const uint8_t* now, const uint8_t* before, WorldStats& out,
                const Geometry& g = Geometry());

// The first visible row (1..height) in which the two worlds differ, looking from row from
// on and wrapping round; 0 when they are the same. Starting where the last difference was
// makes most comparisons of busy worlds stop at once.
int differingRow(const uint8_t* a, const uint8_t* b, int from, const Geometry& g = Geometry());
// Whether two worlds' visible cells are the same. hint is the offset of an eight-cell word
// where they differed last time, looked at first; it is moved to where they differ now.
bool sameWorld(const uint8_t* a, const uint8_t* b, size_t& hint, const Geometry& g = Geometry());

// Classes a run from its measures (the run loop calls it; exposed for the tests).
RuleClass classOf(const Measures& m);

// The window measures of w frames (2 <= w <= WINDOW) of cells cells each, oldest first,
// frame t at frames + t * stride (stride >= cells, a multiple of 8; the bytes past cells
// zero in every frame): quietShare, oscillatingShare, aperiodicShare,
// strobePeriod, steadyActivity and compression of m (the run loop calls it on the cells it
// keeps of the last window; exposed for the tests). A cell is quiet when it keeps one state
// through the window, oscillating when its sequence s repeats with a period q from 2 to
// min(LOCAL_PERIOD_MAX, w / 2) (s[t] = s[t - q] wherever both are in the window). The
// strobe period P is the q from 1 to that bound for which most cells have a period that
// divides q (the smallest such q on a tie); the steady activity is the share of the cells
// and generations t of the window's last w - min(LOCAL_PERIOD_MAX, w / 2) whose state
// differs from that at t - P.
void windowMeasures(const uint8_t* frames, int w, Measures& m, size_t cells = WINDOW_CELLS,
                    size_t stride = WINDOW_CELLS);
