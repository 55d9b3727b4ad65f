/*
 * Turns the arguments of the explore command into an ExploreOptions, then prints the manifest or
 * runs the exploration, and maps the result to an exit status. Parsing helpers report a bad
 * argument by throwing Bad, which ends up as one message and status 2 before any work has begun.
 * During the work a ConsoleObserver receives problems, notes and progress and writes them to
 * standard error. Ctrl+C travels through a shared flag: the signal handler sets it, and the
 * observer hands it on when the exploration asks whether it is cancelled.
 */
#include "cli/explore.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/geometry.h"
#include "explore/explorer.h"

namespace {

// At file scope because a signal handler gets no context argument. It stays true once set, until
// exploreCommand clears it before the next run.
std::atomic<bool> interrupted{false};

// Has C linkage because it is handed to std::signal. It may interrupt the program anywhere, so it
// must not print, allocate or lock; storing the flag and resetting its own signal is all it does.
extern "C" void onInterrupt(int)
{
    interrupted.store(true);
    // A second Ctrl+C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

// Formats seconds as H:MM:SS, with hours free to grow past two digits: 3725.4 rounds to 3725 and
// gives 1:02:05.
std::string hms(double s)
{
    // Rounding comes before the split into fields, so 59.6 carries over to 0:01:00 and never shows
    // as 60 seconds.
    long t = std::lround(s);
    char b[32];
    std::snprintf(b, sizeof b, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
    return b;
}

// The batch tool's side of an exploration: messages and a progress bar on stderr (redrawn
// four times a second on a terminal, a line every 30 seconds in a log), Ctrl+C to stop.
class ConsoleObserver : public ExploreObserver {
public:
    void problem(const std::string& text) override { std::fprintf(stderr, "kineta-cli explore: %s\n", text.c_str()); }
    void note(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool cancelled() override { return interrupted.load(); }
    void progress(const ExploreProgress& p) override
    {
        const auto now = std::chrono::steady_clock::now();
        const double shownAgo = std::chrono::duration<double>(now - lastShown).count();
        // Reports may arrive far more often than they should be shown. A finished report or a
        // change of stage always passes; others wait until the interval since the last shown line
        // has gone by.
        if (!p.finished && p.stage == shown && shownAgo < (tty ? 0.25 : 30))
            return;
        shown = p.stage;
        lastShown = now;
        const int width = 30;
        // A total of zero counts as a full bar, which also avoids dividing by it. Otherwise the
        // fraction is cut down: 50 of 200 gives 7.5, so 7 marks. With done no larger than total,
        // fill stays within 0 to width.
        const int fill = p.total ? int(double(p.done) * width / double(p.total)) : width;
        char line[240];
        // Both strings must be at least width characters long: the format prints the first fill
        // characters of one and the first width - fill of the other.
        const char* bar = "##############################";
        const char* dots = "..............................";
        if (p.stage == ExploreProgress::Stage::Candidates) {
            // The rate and the bar cover this run's work only, while the counts shown add
            // p.already to both sides. With done 100, total 600, already 400 and 50 seconds, the
            // line reads 500/1000 at 2.0 candidates/s with 0:04:10 left, and the bar has 5 marks.
            // Without a rate yet, the time left is "?".
            const double rate = p.seconds > 0 ? double(p.done) / p.seconds : 0;
            std::snprintf(line, sizeof line, "[%.*s%.*s] %llu/%llu  %.1f candidates/s  %s left  (%d thread%s)", fill,
                          bar, width - fill, dots, static_cast<unsigned long long>(p.done) + p.already,
                          static_cast<unsigned long long>(p.total) + p.already, rate,
                          rate > 0 ? hms(double(p.total - p.done) / rate).c_str() : "?", p.threads,
                          p.threads == 1 ? "" : "s");
        } else {
            std::snprintf(line, sizeof line, "gallery [%.*s%.*s] %llu/%llu finds", fill, bar, width - fill, dots,
                          static_cast<unsigned long long>(p.done), static_cast<unsigned long long>(p.total));
        }
        // On a terminal the line is redrawn in place: return to the start, print, erase what a
        // longer earlier line left behind, and end the line only when finished. In a log each
        // report is a line of its own, left out while nothing is done.
        if (tty)
            std::fprintf(stderr, "\r%s\033[K%s", line, p.finished ? "\n" : "");
        else if (p.done || p.finished)
            std::fprintf(stderr, "%s\n", line);
    }

private:
    // Tests descriptor 2, the stream the progress goes to, so redirecting standard output does not
    // change the style.
    const bool tty = isatty(2);
    ExploreProgress::Stage shown = ExploreProgress::Stage::Candidates;
    // Starts at construction, so the first candidate report also waits out the interval unless it
    // is already the finished one.
    std::chrono::steady_clock::time_point lastShown = std::chrono::steady_clock::now();
};

// The defaults and ranges quoted here are plain text, so a change to a limit in the parser or to a
// default must be repeated here.
const char* exploreHelp = "usage: kineta-cli explore [OPTION]... --out DIR\n"
                          "       kineta-cli explore --merge DIR... --out DIR\n"
                          "\n"
                          "Runs many candidate rules from one start, measures and classes each run (dies, fixed,\n"
                          "periodic, chaotic, complex) and writes DIR/results.csv, DIR/results.jsonl, an experiment\n"
                          "per kept find in DIR/experiments and the gallery DIR/index.html. Candidate k is a pure\n"
                          "function of the family, the seed and k, so threads, shards and clusters agree; the same\n"
                          "--out resumes an interrupted run.\n"
                          "\n"
                          "  --family F         nluky (default), totalistic, totalistic-history, random, a range such\n"
                          "                     as n(1XXX3), t(9XX), th([0-3]XX) or r(6X) (X any digit, [a-b] a set),\n"
                          "                     or a list file of rule names and rule files, one a line\n"
                          "  --count N          explore N candidates (a seeded sample of a larger family); default\n"
                          "                     the whole family\n"
                          "  --generations G    generations per candidate (default 1000)\n"
                          "  --seed S           seed of the soup, the sample and the random rules (default 1)\n"
                          "  --soup PERCENT     start from a seeded soup with PERCENT of the cells alive (default 50)\n"
                          "  --pattern FILE     start from a pattern file instead\n"
                          "  --world TYPE       2d (default), sum8 or sum4\n"
                          "  --wrap on|off      wrap the 2d world at its edges (default on)\n"
                          "  --size WxH         run every candidate on a world of W x H cells (8 to 16384 a side;\n"
                          "                     default 320x200); finds of other sizes are kept as the rule (K.jc)\n"
                          "                     and the final world as an RLE pattern (K.rle)\n"
                          "  --jobs J           worker threads (default: the cores this process may run on, as\n"
                          "                     taskset and the cgroup's CPU quota allow)\n"
                          "  --shard I/N        take only candidates k with k mod N = I - 1 (I from 1 to N)\n"
                          "  --keep N           keep at most N finds as experiments and in the gallery (default all\n"
                          "                     complex and chaotic ones)\n"
                          "  --no-gallery       write the results files only\n"
                          "  --verify-generations V\n"
                          "                     generations of the second look at each complex or chaotic find, from\n"
                          "                     a second soup (seed + 1; a --pattern start again); default four times\n"
                          "                     --generations; the find takes that run's class\n"
                          "  --no-verify        no second look: the first run's class stands\n"
                          "  --merge DIR...     merge the folders of all shards of one exploration into --out\n"
                          "  --print-manifest   check the inputs and print the explore.json this exploration writes\n"
                          "                     (what a resumed run must agree with), without running; no --out\n"
                          "\n"
                          "DIR is a new or empty folder, or the folder of an earlier run of the same exploration\n"
                          "(which then resumes); any other folder is refused and left alone.\n";

// Thrown while parsing and caught in exploreCommand. It has no standard base class, so it must not
// be thrown outside that try block.
struct Bad {
    std::string message;
};

// Reads a whole decimal number with both bounds included. Empty text, trailing characters as in
// "12x", and values out of range all throw Bad naming the option.
long long number(const std::string& opt, const char* text, long long lo, long long hi)
{
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || errno == ERANGE || v < lo || v > hi)
        throw Bad{opt + ": '" + text + "' is not a number from " + std::to_string(lo) + " to " + std::to_string(hi)};
    return v;
}

}  // namespace

// Here argv[0] is already the first option, not a program name. Returns 0 when done, 1 on failure,
// 2 for a usage error and 130 when interrupted.
int exploreCommand(int argc, char** argv)
{
    ExploreOptions o;
    bool printManifest = false;
    try {
        for (int i = 0; i < argc; ++i) {
            const std::string opt = argv[i];
            // Takes the next argument as the value, whatever it looks like, and moves the loop's
            // own index past it so that it is not read again as an option.
            auto arg = [&]() -> const char* {
                if (i + 1 >= argc)
                    throw Bad{opt + " needs a value"};
                return argv[++i];
            };
            // Acts as soon as it is reached: an error earlier on the line wins, and what follows
            // is not looked at.
            if (opt == "--help" || opt == "-h") {
                std::fputs(exploreHelp, stdout);
                return 0;
            } else if (opt == "--family") {
                o.family = arg();
            } else if (opt == "--count") {
                o.count = uint64_t(number(opt, arg(), 1, 1000000000000LL));
            } else if (opt == "--generations") {
                o.run.generations = int(number(opt, arg(), 1, 1000000));
            } else if (opt == "--seed") {
                o.seed = uint64_t(number(opt, arg(), 0, INT64_MAX));
            } else if (opt == "--soup") {
                o.soup = int(number(opt, arg(), 0, 100));
            } else if (opt == "--pattern") {
                o.pattern = arg();
            } else if (opt == "--world") {
                std::string w = arg();
                if (w == "2d")
                    o.run.world = ExploreWorld::Eight;
                else if (w == "sum8")
                    o.run.world = ExploreWorld::Sum8;
                else if (w == "sum4")
                    o.run.world = ExploreWorld::Sum4;
                else
                    throw Bad{"--world: unknown world type '" + w + "' (2d, sum8 or sum4)"};
            } else if (opt == "--wrap") {
                std::string w = arg();
                if (w != "on" && w != "off")
                    throw Bad{"--wrap: give on or off, not '" + w + "'"};
                o.run.wrap = w == "on";
            } else if (opt == "--size") {
                std::string why;
                const auto g = parseWorldSize(arg(), &why);
                if (!g)
                    throw Bad{"--size: " + why};
                o.run.size = *g;
            } else if (opt == "--jobs") {
                o.jobs = int(number(opt, arg(), 1, 4096));
            } else if (opt == "--shard") {
                std::string s = arg();
                size_t slash = s.find('/');
                if (slash == std::string::npos)
                    throw Bad{"--shard: give I/N, for instance 2/8, not '" + s + "'"};
                // N is read first because it is the upper bound for I, so 9/8 is refused. An empty
                // side, as in "3/", fails in number. The shard is stored counting from 1.
                o.shards = int(number(opt, s.substr(slash + 1).c_str(), 1, 1000000));
                o.shard = int(number(opt, s.substr(0, slash).c_str(), 1, o.shards));
            } else if (opt == "--out") {
                o.out = arg();
            } else if (opt == "--keep") {
                o.keep = number(opt, arg(), 0, INT64_MAX);
            } else if (opt == "--print-manifest") {
                printManifest = true;
            } else if (opt == "--verify-generations") {
                o.verifyGenerations = int(number(opt, arg(), 1, 4000000));
                // Naming a length also switches the second look back on, so of this option and
                // --no-verify the later one decides.
                o.verify = true;
            } else if (opt == "--no-verify") {
                o.verify = false;
            } else if (opt == "--no-gallery") {
                o.gallery = false;
            } else if (opt == "--merge") {
                // Takes folders up to the next argument that starts with two dashes. Giving the
                // option again adds to the list.
                while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                    o.merge.push_back(argv[++i]);
                if (o.merge.empty())
                    throw Bad{"--merge needs the shard folders"};
            } else {
                throw Bad{"unknown argument '" + opt + "'"};
            }
        }
        // Rules between options are checked after the loop, so they hold in whatever order the
        // options were given.
        if (printManifest && (!o.out.empty() || !o.merge.empty()))
            throw Bad{"--print-manifest runs nothing: give it without --out or --merge"};
        if (o.out.empty() && !printManifest)
            throw Bad{"give the results folder with --out DIR"};
        if (o.run.world != ExploreWorld::Eight && !o.run.wrap)
            throw Bad{"--wrap off: the neighbour-sum worlds always wrap"};
    } catch (const Bad& b) {
        std::fprintf(stderr, "kineta-cli explore: %s\nTry 'kineta-cli explore --help'.\n", b.message.c_str());
        return 2;
    }
    ConsoleObserver console;
    if (printManifest) {
        std::string text;
        // Problems go to standard error through the observer, which keeps standard output for the
        // manifest alone.
        if (!explorationManifest(o, text, console))
            return 1;
        std::fputs(text.c_str(), stdout);
        // Flushing here lets a failed write, for instance on a full disk, show in the exit status.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Ctrl+C stops after the candidates in hand; exit status 130 as for an interrupted program.
    interrupted.store(false);
    // The flag is cleared before the handler goes in; the other order could wipe out a Ctrl+C that
    // came in between.
    auto previous = std::signal(SIGINT, onInterrupt);
    const ExploreOutcome outcome = runExploration(o, console);
    // Puts back the caller's handler, also when the first Ctrl+C has already switched the signal
    // to its default action.
    std::signal(SIGINT, previous);
    // 130 is 128 plus 2, the number of SIGINT; an outcome that is neither done nor cancelled gives
    // 1.
    return outcome == ExploreOutcome::Done ? 0 : outcome == ExploreOutcome::Cancelled ? 130 : 1;
}
