// kineta-cli explore run as a user would: any split of the work gives the same files, an
// interrupted run resumes to them, a kept find loads as the experiment it claims to be, and
// bad arguments are refused with a clear message.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/screen.h"
#include "engine/plane.h"
#include "explore/explorer.h"
#include "explore/family.h"
#include "explore/measure.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> listDir(const std::string& d)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(d.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Result {
    int status;
    std::string err;
};

class Explore : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kineta-explore-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string command(const std::vector<std::string>& args) const
    {
        std::string cmd = "cd " + quote(dir) + " && exec " + quote(KINETA_CLI) + " explore";
        for (const std::string& a : args)
            cmd += " " + quote(a);
        return cmd + " 2>" + quote(path(".err")) + " </dev/null >/dev/null";
    }

    Result run(const std::vector<std::string>& args) const
    {
        int rc = std::system(command(args).c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(path(".err"))};
    }

    // Every file an exploration leaves for its user, by name, with its bytes.
    std::vector<std::pair<std::string, std::string>> outputs(const std::string& out) const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* f : {"results.csv", "results.jsonl", "index.html", "explore.json"})
            files.emplace_back(f, slurp(path(out + "/" + f)));
        for (const std::string& e : listDir(path(out + "/experiments")))
            files.emplace_back("experiments/" + e, slurp(path(out + "/experiments/" + e)));
        return files;
    }

    void expectSame(const std::string& a, const std::string& b) const
    {
        auto fa = outputs(a), fb = outputs(b);
        ASSERT_EQ(fa.size(), fb.size()) << a << " vs " << b;
        for (size_t i = 0; i < fa.size(); ++i) {
            EXPECT_EQ(fa[i].first, fb[i].first);
            EXPECT_FALSE(fa[i].second.empty()) << a << "/" << fa[i].first;
            EXPECT_TRUE(fa[i].second == fb[i].second) << fa[i].first << " differs between " << a << " and " << b;
        }
    }

    std::string dir;
};

// Small enough for CI, large enough that every class and some kept finds appear.
const std::vector<std::string> FAMILY = {"--family", "nluky", "--count", "80", "--generations", "80", "--seed", "3"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Explore, AnySplitOfTheWorkGivesTheSameFiles)
{
    ASSERT_EQ(run(with(FAMILY, {"--jobs", "1", "--out", "one"})).status, 0);
    ASSERT_EQ(run(with(FAMILY, {"--jobs", "4", "--out", "four"})).status, 0);
    ASSERT_EQ(run(with(FAMILY, {"--jobs", "2", "--shard", "1/2", "--out", "s1"})).status, 0);
    ASSERT_EQ(run(with(FAMILY, {"--jobs", "3", "--shard", "2/2", "--out", "s2"})).status, 0);
    Result m = run({"--merge", "s2", "s1", "--out", "merged"});
    ASSERT_EQ(m.status, 0) << m.err;
    expectSame("one", "four");
    expectSame("one", "merged");

    const std::string csv = slurp(path("one/results.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 81);
    EXPECT_EQ(csv.rfind("k,rule,name,class,", 0), 0u);
    // The compared files hold the window measures and the second looks too.
    EXPECT_NE(csv.find(",aperiodic_share,strobe_period,steady_activity,compression,first_class,second_class,"),
              std::string::npos);
    EXPECT_NE(slurp(path("one/results.jsonl")).find("\"second_class\":"), std::string::npos);
    // A shard holds its own candidates only.
    const std::string s1 = slurp(path("s1/results.csv"));
    EXPECT_EQ(std::count(s1.begin(), s1.end(), '\n'), 41);
    for (const char* cls : {",dies,", ",complex,"})
        EXPECT_NE(csv.find(cls), std::string::npos) << cls;
    // Every kept find is a complex or chaotic row, and each has its experiment and thumbnail.
    const auto experiments = listDir(path("one/experiments"));
    ASSERT_FALSE(experiments.empty());
    const std::string html = slurp(path("one/index.html"));
    size_t kept = 0;
    for (size_t at = 0; (at = html.find("data:image/png;base64,", at)) != std::string::npos; ++at)
        ++kept;
    EXPECT_EQ(kept, experiments.size());
    size_t complexOrChaotic = 0;
    std::istringstream rows(csv);
    for (std::string line; std::getline(rows, line);) {
        // The class is the fourth field (the first run's class is further on).
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 4; ++i)
            std::getline(fields, field, ',');
        complexOrChaotic += field == "complex" || field == "chaotic";
    }
    EXPECT_EQ(experiments.size(), complexOrChaotic);

    // Merging refuses what is not a whole exploration.
    Result half = run({"--merge", "s1", "--out", "half"});
    EXPECT_EQ(half.status, 1);
    EXPECT_NE(half.err.find("shards missing"), std::string::npos) << half.err;
    ASSERT_EQ(run({"--family", "nluky", "--count", "80", "--generations", "81", "--seed", "3", "--shard", "2/2",
                   "--out", "other"}).status, 0);
    Result mixed = run({"--merge", "s1", "other", "--out", "mixed"});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("holds another exploration"), std::string::npos) << mixed.err;
}

TEST_F(Explore, KeepLimitsTheFindsToTheBestRanked)
{
    ASSERT_EQ(run(with(FAMILY, {"--out", "all"})).status, 0);
    ASSERT_EQ(run(with(FAMILY, {"--keep", "3", "--out", "three"})).status, 0);
    EXPECT_EQ(slurp(path("all/results.csv")), slurp(path("three/results.csv")));
    const auto three = listDir(path("three/experiments"));
    ASSERT_EQ(three.size(), 3u);
    // The first three rows of the full gallery are the three kept.
    const std::string all = slurp(path("all/index.html"));
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        at = all.find("href=\"experiments/", at);
        ASSERT_NE(at, std::string::npos);
        at += 18;
        const std::string name = all.substr(at, all.find('"', at) - at);
        EXPECT_NE(std::find(three.begin(), three.end(), name), three.end()) << name;
    }
}

TEST_F(Explore, InterruptedRunsResumeToTheSameFiles)
{
    // Random rules boil for the whole run, so every candidate takes its full time and the
    // interruption lands part way; each takes a (short) second look.
    const std::vector<std::string> big = {"--family", "random", "--count", "150", "--generations", "150",
                                          "--verify-generations", "150", "--jobs", "1"};
    ASSERT_EQ(run(with(big, {"--out", "whole"})).status, 0);

    // Ctrl+C part way: the rows so far are kept and the results files hold just those.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command(with(big, {"--out", "cut"})).c_str(), nullptr);
        _exit(127);
    }
    struct stat st{};
    for (int i = 0; i < 2000 && !(stat(path("cut/rows.part").c_str(), &st) == 0 && st.st_size > 2000); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    int rc = 0;
    waitpid(pid, &rc, 0);
    ASSERT_TRUE(WIFEXITED(rc));
    if (WEXITSTATUS(rc) == 130) {
        const std::string csv = slurp(path("cut/results.csv"));
        const long rows = std::count(csv.begin(), csv.end(), '\n') - 1;
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, 150);
        EXPECT_NE(slurp(path(".err")).find("the same command resumes"), std::string::npos);
    } else {
        ADD_FAILURE() << "the run ended with " << WEXITSTATUS(rc) << " before it could be interrupted";
    }
    // A record cut off in the middle of a row (the power went) resumes too.
    {
        std::string part = slurp(path("cut/rows.part"));
        ASSERT_GT(part.size(), 100u);
        std::ofstream(path("cut/rows.part"), std::ios::binary) << part.substr(0, part.size() - 37);
    }
    Result resumed = run(with(big, {"--out", "cut"}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("resuming:"), std::string::npos);
    expectSame("whole", "cut");
    EXPECT_NE(slurp(path("whole/results.jsonl")).find("\"second_class\":"), std::string::npos);

    // A record with a row no candidate of this exploration makes is refused, not believed.
    {
        std::string part = slurp(path("cut/rows.part"));
        const std::string first = part.substr(0, part.find('\n'));
        std::string forged = first;
        forged.replace(forged.find("\"element\":"), 11, "\"element\":9");
        std::ofstream(path("cut/rows.part"), std::ios::binary | std::ios::app) << forged << "\n";
        Result bad = run(with(big, {"--out", "cut"}));
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find("not a candidate of this exploration"), std::string::npos) << bad.err;
        std::ofstream(path("cut/rows.part"), std::ios::binary) << part;
    }

    // The same folder with other parameters is refused, and left alone.
    Result other = run({"--family", "random", "--count", "150", "--generations", "151", "--out", "cut"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("holds another exploration"), std::string::npos) << other.err;
    expectSame("whole", "cut");
}

TEST_F(Explore, KeptFindsAreExperimentsOfTheirFinalWorld)
{
    ASSERT_EQ(run({"--family", "n(1XX2X)", "--count", "30", "--generations", "50", "--seed", "8", "--keep", "2",
                   "--out", "o"}).status, 0);
    const std::string csv = slurp(path("o/results.csv"));
    const auto experiments = listDir(path("o/experiments"));
    ASSERT_EQ(experiments.size(), 2u);
    Family f;
    std::string error;
    ASSERT_TRUE(parseFamily("n(1XX2X)", f, error));
    std::vector<uint8_t> start(PLANE_SIZE), table(65536);
    seededSoup(start.data(), 8, 50);
    for (const std::string& e : experiments) {
        const uint64_t k = std::stoull(e);
        std::string name, display;
        buildCandidate(f, 8, candidateElement(f, 30, 8, k), table.data(), name, display);
        RunSettings s;
        s.generations = 50;
        Runner runner(s);
        runner.run(table.data(), start.data());
        // What Load Rule reads: the same table, the wrapped 2-d world, and the world as it ended.
        rule r;
        ASSERT_TRUE(r.load(path("o/experiments/" + e).c_str()));
        EXPECT_EQ(0, std::memcmp(r.ltab(), table.data(), 65536));
        EXPECT_EQ(r.world(), 1);
        ASSERT_GT(r.repat(), 0);
        map m;
        ASSERT_TRUE(m.load(path("o/experiments/" + e).c_str(), r.repat()));
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                ASSERT_EQ(m.oldv()[cellOffset(x, y)], runner.world()[cellOffset(x, y)]) << e << " " << x << "," << y;
        EXPECT_NE(csv.find("\n" + std::to_string(k) + "," + name + ","), std::string::npos) << name;
    }
}

TEST_F(Explore, BadArgumentsAreRefusedClearly)
{
    std::ofstream(path("unreadable.txt")) << "n(3323)\n";
    mkdir(path("forged").c_str(), 0777);
    std::ofstream(path("forged/explore.json")) << "{\"shard\": \"1/1\", \"count\": \"99999999999999999999\"}\n";
    std::ofstream(path("forged/results.jsonl")) << "";
    chmod(path("unreadable.txt").c_str(), 0);
    const bool root = geteuid() == 0;  // root reads any file
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--count", "abc", "--out", "o"}, 2, "--count: 'abc' is not a number"},
        {{"--count", "0", "--out", "o"}, 2, "--count: '0' is not a number from 1"},
        {{"--generations", "-5", "--out", "o"}, 2, "--generations"},
        {{"--soup", "101", "--out", "o"}, 2, "--soup: '101'"},
        {{"--shard", "3/2", "--out", "o"}, 2, "--shard: '3' is not a number from 1 to 2"},
        {{"--shard", "0/2", "--out", "o"}, 2, "--shard: '0'"},
        {{"--shard", "2", "--out", "o"}, 2, "give I/N"},
        {{"--world", "1d8", "--out", "o"}, 2, "unknown world type '1d8'"},
        {{"--world", "sum8", "--wrap", "off", "--out", "o"}, 2, "always wrap"},
        {{"--wrap", "maybe", "--out", "o"}, 2, "give on or off"},
        {{"--frobnicate", "--out", "o"}, 2, "unknown argument '--frobnicate'"},
        {{"--family", "nluky"}, 2, "give the results folder with --out DIR"},
        {{"--jobs", "--out", "o"}, 2, "--jobs: '--out'"},
        {{"--family", "random", "--out", "o"}, 1, "give --count"},
        {{"--family", "totalistic", "--count", "2000", "--out", "o"}, 1, "the family holds only 1024 rules"},
        {{"--family", "n(1Q)", "--out", "o"}, 1, "'Q' in a range"},
        {{"--family", "missing-list.txt", "--out", "o"}, 1, "cannot read list file missing-list.txt"},
        {{"--pattern", "missing.jcp", "--count", "1", "--out", "o"}, 1, "cannot load the start pattern missing.jcp"},
        {{"--merge", "nowhere", "--out", "o"}, 1, "cannot read the exploration in nowhere"},
        {{"--merge", "forged", "--out", "o"}, 1, "forged/explore.json: not the parameters of an exploration"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << " " << c.args[1] << ": " << r.err;
    }
    if (!root) {
        Result r = run({"--family", "unreadable.txt", "--out", "o"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot read list file unreadable.txt"), std::string::npos) << r.err;
    }
    // Nothing was run, so no results were written anywhere.
    EXPECT_FALSE(std::ifstream(path("o/results.csv")).good());
}

}  // namespace

TEST_F(Explore, SecondLookCanBeSetOrTurnedOff)
{
    ASSERT_EQ(run(with(FAMILY, {"--no-gallery", "--out", "looked"})).status, 0);
    ASSERT_EQ(run(with(FAMILY, {"--no-gallery", "--no-verify", "--out", "once"})).status, 0);
    ASSERT_EQ(run(with(FAMILY, {"--no-gallery", "--verify-generations", "100", "--out", "short"})).status, 0);
    EXPECT_NE(slurp(path("looked/explore.json")).find("\"verify\": \"320\""), std::string::npos);
    EXPECT_NE(slurp(path("once/explore.json")).find("\"verify\": \"off\""), std::string::npos);
    EXPECT_NE(slurp(path("short/explore.json")).find("\"verify\": \"100\""), std::string::npos);
    // Fields of a row: class is the fourth, first_class and second_class follow the measures.
    auto rows = [&](const std::string& dir) {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(slurp(path(dir + "/results.csv")));
        std::string line;
        std::getline(in, line);
        EXPECT_NE(line.find(",first_class,second_class,second_period,"), std::string::npos) << line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream fs(line);
            for (std::string v; std::getline(fs, v, ',');)
                f.push_back(v);
            if (line.back() == ',')
                f.push_back("");
            out.push_back(f);
        }
        return out;
    };
    const auto looked = rows("looked"), once = rows("once");
    ASSERT_EQ(looked.size(), 80u);
    ASSERT_EQ(once.size(), 80u);
    const size_t first = 22, second = 23;  // after the 16 columns and the 6 window measures
    int verified = 0, changed = 0;
    for (size_t i = 0; i < looked.size(); ++i) {
        ASSERT_EQ(looked[i].size(), 37u);
        ASSERT_EQ(once[i].size(), 37u);
        // Without the second look the class is the first run's and no second figures exist.
        EXPECT_EQ(once[i][3], once[i][first]);
        EXPECT_EQ(once[i][second], "");
        // The first run is the same run either way.
        EXPECT_EQ(looked[i][first], once[i][first]);
        const bool find = looked[i][first] == "complex" || looked[i][first] == "chaotic";
        EXPECT_EQ(looked[i][second] != "", find) << i;
        if (find) {
            ++verified;
            EXPECT_EQ(looked[i][3], looked[i][second]) << i;
            changed += looked[i][3] != looked[i][first];
        }
    }
    EXPECT_GT(verified, 0);
    EXPECT_GT(changed, 0);  // at 80 generations some finds have not settled yet
}
