#include "cli/explore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "explore/explorer.h"

namespace {

const char* exploreHelp =
    "usage: kineta-cli explore [OPTION]... --out DIR\n"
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
    "  --jobs J           worker threads (default: every core)\n"
    "  --shard I/N        take only candidates k with k mod N = I - 1 (I from 1 to N)\n"
    "  --keep N           keep at most N finds as experiments and in the gallery (default all\n"
    "                     complex and chaotic ones)\n"
    "  --no-gallery       write the results files only\n"
    "  --verify-generations V\n"
    "                     generations of the second look at each complex or chaotic find, from\n"
    "                     a second soup (seed + 1; a --pattern start again); default four times\n"
    "                     --generations; the find takes that run's class\n"
    "  --no-verify        no second look: the first run's class stands\n"
    "  --merge DIR...     merge the folders of all shards of one exploration into --out\n";

struct Bad {
    std::string message;
};

long long number(const std::string& opt, const char* text, long long lo, long long hi)
{
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || errno == ERANGE || v < lo || v > hi)
        throw Bad{opt + ": '" + text + "' is not a number from " + std::to_string(lo) + " to " + std::to_string(hi)};
    return v;
}

}  // namespace

int exploreCommand(int argc, char** argv)
{
    ExploreOptions o;
    try {
        for (int i = 0; i < argc; ++i) {
            const std::string opt = argv[i];
            auto arg = [&]() -> const char* {
                if (i + 1 >= argc)
                    throw Bad{opt + " needs a value"};
                return argv[++i];
            };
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
            } else if (opt == "--jobs") {
                o.jobs = int(number(opt, arg(), 1, 4096));
            } else if (opt == "--shard") {
                std::string s = arg();
                size_t slash = s.find('/');
                if (slash == std::string::npos)
                    throw Bad{"--shard: give I/N, for instance 2/8, not '" + s + "'"};
                o.shards = int(number(opt, s.substr(slash + 1).c_str(), 1, 1000000));
                o.shard = int(number(opt, s.substr(0, slash).c_str(), 1, o.shards));
            } else if (opt == "--out") {
                o.out = arg();
            } else if (opt == "--keep") {
                o.keep = number(opt, arg(), 0, INT64_MAX);
            } else if (opt == "--verify-generations") {
                o.verifyGenerations = int(number(opt, arg(), 1, 4000000));
                o.verify = true;
            } else if (opt == "--no-verify") {
                o.verify = false;
            } else if (opt == "--no-gallery") {
                o.gallery = false;
            } else if (opt == "--merge") {
                while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                    o.merge.push_back(argv[++i]);
                if (o.merge.empty())
                    throw Bad{"--merge needs the shard folders"};
            } else {
                throw Bad{"unknown argument '" + opt + "'"};
            }
        }
        if (o.out.empty())
            throw Bad{"give the results folder with --out DIR"};
        if (o.run.world != ExploreWorld::Eight && !o.run.wrap)
            throw Bad{"--wrap off: the neighbour-sum worlds always wrap"};
    } catch (const Bad& b) {
        std::fprintf(stderr, "kineta-cli explore: %s\nTry 'kineta-cli explore --help'.\n", b.message.c_str());
        return 2;
    }
    return runExploration(o);
}
