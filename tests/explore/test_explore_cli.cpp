// kineta-cli explore run as a user would: any split of the work gives the same files, an
// interrupted run resumes to them, a kept find loads as the experiment it claims to be, and
// bad arguments are refused with a clear message.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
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

// Runs the command-line tool through the shell inside a temporary folder made for each test, then
// judges it by exit status, error text and the files it leaves. The fixture builds the command
// line, runs it and compares whole result folders byte by byte. Within a test, later runs often
// reuse folders made by earlier ones, so the order of the runs matters. Reading a file that cannot
// be opened gives an empty string, which is why the folder comparison also insists on content.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Makes one shell word of any text. A single quote inside closes the quoted part, adds an escaped
// quote and opens a new part, so it's becomes 'it'\''s'.
std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Names starting with a dot are left out, and a folder that cannot be opened gives an empty list.
// Sorting is needed because readdir promises no order and expectSame pairs entries by position.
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

// The exit code, or -1 if the process did not exit normally, with what it wrote to standard error.
struct Result {
    int status;
    std::string err;
};

class Explore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/kineta-explore-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // prefix: a program that runs kineta-cli (timeout, prlimit, taskset), words already quoted.
    std::string command(const std::vector<std::string>& args, const std::string& prefix = "") const
    {
        // KINETA_TEST_CLI runs these cases against another build of the program.
        const char* cli = std::getenv("KINETA_TEST_CLI");
        std::string cmd = "cd " + quote(dir) + " && exec " + prefix + quote(cli ? cli : KINETA_CLI) + " explore";
        for (const std::string& a : args)
            cmd += " " + quote(a);
        return cmd + " 2>" + quote(path(".err")) + " </dev/null >/dev/null";
    }

    Result run(const std::vector<std::string>& args, const std::string& prefix = "") const
    {
        int rc = std::system(command(args, prefix).c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(path(".err"))};
    }

    // Every file an exploration leaves for its user, by name, with its bytes.
    std::vector<std::pair<std::string, std::string>> outputs(const std::string& out) const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* f : {"results.csv", "results.jsonl", "index.html", "explore.json"})
            files.emplace_back(f, slurp(path(out + "/" + f)));
        for (const char* sub : {"experiments", "thumbnails"})
            for (const std::string& e : listDir(path(out + "/" + sub)))
                files.emplace_back(std::string(sub) + "/" + e, slurp(path(out + "/" + sub + "/" + e)));
        return files;
    }

    // The length is asserted first so that the loop can index both lists. Two missing files would
    // compare equal, hence the check for content, and comparing inside EXPECT_TRUE keeps whole
    // files out of the failure message.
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

// The first list is taken by value, so FAMILY itself stays unchanged between runs.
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
    for (size_t at = 0; (at = html.find("data-src=\"thumbnails/", at)) != std::string::npos; ++at)
        ++kept;
    EXPECT_EQ(kept, experiments.size());
    EXPECT_EQ(listDir(path("one/thumbnails")).size(), experiments.size());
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
                   "--out", "other"})
                  .status,
              0);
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
    EXPECT_EQ(listDir(path("three/thumbnails")).size(), 3u);  // the finds that missed the cut are gone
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
    const std::vector<std::string> big = {
        "--family", "random", "--count", "150", "--generations", "150", "--verify-generations", "150", "--jobs", "1"};
    ASSERT_EQ(run(with(big, {"--out", "whole"})).status, 0);

    // Ctrl+C part way: the rows so far are kept and the results files hold just those.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command(with(big, {"--out", "cut"})).c_str(), nullptr);
        _exit(127);
    }
    struct stat st {};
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
                   "--out", "o"})
                  .status,
              0);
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
        EXPECT_EQ(int(r.world()), 1);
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
    // The count has 20 digits and is larger than the greatest 64-bit value, 18446744073709551615,
    // so it cannot be read as a number.
    std::ofstream(path("forged/explore.json")) << "{\"shard\": \"1/1\", \"count\": \"99999999999999999999\"}\n";
    std::ofstream(path("forged/results.jsonl")) << "";
    // Comes after the writing, because a file with mode 0 could no longer be opened for it by an
    // ordinary user.
    chmod(path("unreadable.txt").c_str(), 0);
    const bool root = geteuid() == 0;  // root reads any file
    // Status 2 goes with arguments that are wrong in themselves or missing, such as shard 3 of 2.
    // Status 1 goes with those that fail once the family, pattern or folder is looked at. The text
    // in says has to appear somewhere in the error output.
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
        // The messages print the first two arguments, so a new case needs at least two.
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << " " << c.args[1] << ": " << r.err;
    }
    // Kept out of the table because the file mode does not stop root, for whom the list would be
    // read.
    if (!root) {
        Result r = run({"--family", "unreadable.txt", "--out", "o"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot read list file unreadable.txt"), std::string::npos) << r.err;
    }
    // Nothing was run, so no results were written anywhere.
    EXPECT_FALSE(std::ifstream(path("o/results.csv")).good());
}

}  // namespace

// ---- The explorer's files: whose they are, what they may be, what they cost --------------

namespace {

// Bytes of every file under d, by path relative to d, so that a test can show that nothing
// of a folder was touched.
void snapshotTree(const std::string& d, const std::string& rel, std::map<std::string, std::string>& out)
{
    for (const std::string& n : listDir(d + rel)) {
        struct stat st {};
        const std::string p = rel + "/" + n;
        if (lstat((d + p).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            snapshotTree(d, p, out);
        else
            out[p] = slurp(d + p);
    }
}

std::map<std::string, std::string> tree(const std::string& d)
{
    std::map<std::string, std::string> out;
    snapshotTree(d, "", out);
    return out;
}

// No second look: these tests are about the files, and a dozen candidates need every find
// the first run makes to fill a gallery of three.
const std::vector<std::string> SMALL = {"--family", "nluky", "--count", "12", "--generations", "40",
                                        "--seed",   "3",     "--jobs",  "2",  "--no-verify"};
const std::string TIMEOUT = "timeout -s KILL 60 ";

}  // namespace

TEST_F(Explore, TheResultsFolderIsItsOwnOrANewOne)
{
    // Two shards to merge, and a folder of the user's with files an explorer could make.
    ASSERT_EQ(run(with(SMALL, {"--shard", "1/2", "--out", "s1"})).status, 0);
    ASSERT_EQ(run(with(SMALL, {"--shard", "2/2", "--out", "s2"})).status, 0);
    mkdir(path("mine").c_str(), 0777);
    mkdir(path("mine/experiments").c_str(), 0777);
    std::ofstream(path("mine/index.html")) << "<p>my page</p>\n";
    std::ofstream(path("mine/experiments/3.jc")) << "my experiment";
    std::ofstream(path("mine/experiments/best.jc")) << "my best";
    std::ofstream(path("mine/results.csv")) << "a,b\n";
    const auto before = tree(path("mine"));
    for (const auto& args :
         {with(SMALL, {"--out", "mine"}), std::vector<std::string>{"--merge", "s1", "s2", "--out", "mine"}}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("mine holds files and no exploration"), std::string::npos) << r.err;
        EXPECT_EQ(tree(path("mine")), before) << args[0];
    }
    // A file that is not an exploration's manifest does not make the folder one.
    std::ofstream(path("mine/explore.json")) << "{\"name\": \"my settings\"}\n";
    Result r = run(with(SMALL, {"--out", "mine"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not the manifest of an exploration"), std::string::npos) << r.err;
    unlink(path("mine/explore.json").c_str());
    // --out naming a file is refused too, and the file stays.
    std::ofstream(path("afile")) << "keep me";
    r = run(with(SMALL, {"--out", "afile"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path("afile")), "keep me");

    // An empty folder is as good as a new one, for a run and for a merge.
    mkdir(path("empty").c_str(), 0777);
    mkdir(path("empty2").c_str(), 0777);
    ASSERT_EQ(run(with(SMALL, {"--keep", "3", "--out", "empty"})).status, 0);
    ASSERT_EQ(run({"--merge", "s1", "s2", "--out", "empty2"}).status, 0);

    // The explorer's own folder: the same exploration again rewrites its gallery (fewer kept
    // finds drop their old experiments) and leaves what the user put there alone.
    const auto kept3 = listDir(path("empty/experiments"));
    ASSERT_EQ(kept3.size(), 3u);
    std::ofstream(path("empty/experiments/my-edit.jc")) << "mine";
    std::ofstream(path("empty/notes.txt")) << "notes";
    ASSERT_EQ(run(with(SMALL, {"--keep", "1", "--out", "empty"})).status, 0);
    const auto kept1 = listDir(path("empty/experiments"));
    ASSERT_EQ(kept1.size(), 2u);
    EXPECT_NE(std::find(kept3.begin(), kept3.end(), kept1[0]), kept3.end()) << kept1[0];
    EXPECT_EQ(kept1[1], "my-edit.jc");
    EXPECT_EQ(slurp(path("empty/experiments/my-edit.jc")), "mine");
    EXPECT_EQ(slurp(path("empty/notes.txt")), "notes");
    // Merging again into the merged folder is fine; into another exploration's folder it is not.
    EXPECT_EQ(run({"--merge", "s1", "s2", "--out", "empty2"}).status, 0);
    ASSERT_EQ(
        run({"--family", "nluky", "--count", "12", "--generations", "41", "--seed", "3", "--out", "other"}).status, 0);
    const auto other = tree(path("other"));
    r = run({"--merge", "s1", "s2", "--out", "other"});
    EXPECT_EQ(r.status, 1);
    // "other" looked again at its finds for four times its generations; the shards did not.
    EXPECT_NE(r.err.find("other holds another exploration (generations 41 there, 40 here; verify " +
                         std::to_string(4 * 41) + " there, off here)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tree(path("other")), other);
}

TEST_F(Explore, EveryInputThatIsNotARegularFileIsRefusedAtOnce)
{
    // Good inputs to put each special file among: a shard to merge, a manifest and a list.
    ASSERT_EQ(run(with(SMALL, {"--out", "good"})).status, 0);
    const std::string manifest = slurp(path("good/explore.json"));
    std::ofstream(path("list.txt")) << "n(3323)\nrule.jc\n";
    struct Kind {
        const char* name;
        const char* says;
    } kinds[] = {{"fifo", "is not a regular file"}, {"folder", "is a folder"}, {"zero", "is not a regular file"}};
    auto make = [&](const std::string& where, const std::string& kind) {
        const std::string p = path(where);
        std::system(("rm -rf " + quote(p)).c_str());
        if (kind == "fifo")
            ASSERT_EQ(mkfifo(p.c_str(), 0666), 0);
        else if (kind == "folder")
            ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0);
    };
    // Each input: where the special file goes, the folders it needs around it, and the run.
    struct Input {
        const char* name;
        std::string special;
        std::vector<std::string> args;
        const char* forge = nullptr;  // sed script for the shard's explore.json
    } inputs[] = {
        {"--family list", "list", {"--family", "list", "--out", "o"}},
        {"a rule file of the list", "rule.jc", {"--family", "list.txt", "--out", "o"}},
        {"--pattern", "start", {"--pattern", "start", "--count", "1", "--out", "o"}},
        {"the folder's explore.json", "o/explore.json", with(SMALL, {"--out", "o"})},
        {"the folder's rows.part", "o/rows.part", with(SMALL, {"--out", "o"})},
        {"a shard's explore.json", "m/explore.json", {"--merge", "m", "--out", "merged"}},
        {"a shard's results.jsonl", "m/results.jsonl", {"--merge", "m", "--out", "merged"}},
        // A shard's manifest is data: what it names is read with the same care.
        {"a family a shard names", "fam", {"--merge", "m", "--out", "merged"}, "s/\"nluky\"/\"fam\"/"},
        {"a start a shard names", "start", {"--merge", "m", "--out", "merged"}, "s/\"soup 50%\"/\"pattern start\"/"},
    };
    for (const Input& in : inputs)
        for (const Kind& k : kinds) {
            std::system(("rm -rf " + quote(path("o")) + " " + quote(path("m")) + " " + quote(path("merged"))).c_str());
            mkdir(path("o").c_str(), 0777);
            std::ofstream(path("o/explore.json")) << manifest;
            std::system(("cp -r " + quote(path("good")) + " " + quote(path("m"))).c_str());
            make(in.special, k.name);
            if (in.forge) {
                const std::string sed = "sed -i '" + std::string(in.forge) + "' " + quote(path("m/explore.json"));
                ASSERT_EQ(std::system(sed.c_str()), 0);
            }
            const auto t0 = std::chrono::steady_clock::now();
            Result r = run(in.args, TIMEOUT);
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            EXPECT_EQ(r.status, 1) << in.name << " as " << k.name << ": " << r.err;
            EXPECT_NE(r.err.find(k.says), std::string::npos) << in.name << " as " << k.name << ": " << r.err;
            EXPECT_LT(secs, 30) << in.name << " as " << k.name << " was waited on";
            EXPECT_FALSE(std::ifstream(path("merged/results.csv")).good()) << in.name;
            std::system(("rm -rf " + quote(path(in.special))).c_str());
        }
}

TEST_F(Explore, ListFilesCostWhatTheyHold)
{
    // One rule file named 200,000 times is read once: the run fits in 512 MiB of address
    // space, where a table per line would take 13 GB.
    {
        std::ofstream l(path("many.txt"));
        for (int i = 0; i < 200000; ++i)
            l << KINETA_SOURCE_DIR << "/library/life.jc\n";
    }
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer reserves terabytes of address space up front: bound the resident memory
    // instead (its own shadow memory included).
    const std::string bound = "env ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=1024\" ";
#else
    const std::string bound = "prlimit --as=536870912 ";
#endif
    Result r = run(
        {"--family", "many.txt", "--count", "2", "--generations", "5", "--jobs", "1", "--no-gallery", "--out", "o"},
        TIMEOUT + bound);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = slurp(path("o/results.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
    EXPECT_NE(csv.find("/library/life.jc,life.jc,"), std::string::npos) << csv;

    // The list's size is bounded: the largest list it takes and the smallest it refuses.
    struct Case {
        uint64_t bytes;
        int status;
        const char* says;
    } cases[] = {{MAX_LIST_BYTES, 0, "candidates:"}, {MAX_LIST_BYTES + 1, 1, "is larger than 64 MiB"}};
    for (const Case& c : cases) {
        std::string text = "n(3323)\n";
        text.resize(size_t(c.bytes), '#');  // a comment to the end
        std::ofstream(path("sized.txt"), std::ios::binary) << text;
        std::system(("rm -rf " + quote(path("s"))).c_str());
        Result s = run({"--family", "sized.txt", "--generations", "5", "--no-gallery", "--out", "s"}, TIMEOUT);
        EXPECT_EQ(s.status, c.status) << c.bytes << ": " << s.err;
        EXPECT_NE(s.err.find(c.says), std::string::npos) << c.bytes << ": " << s.err;
    }
}

namespace {

// A two-state Life-like table worked out from its definition: plane 0 (bit 7) of the cell
// and the eight neighbour bits of the entry's low byte.
std::vector<uint8_t> lifeLikeTable(const std::set<int>& born, const std::set<int>& survive)
{
    std::vector<uint8_t> t(65536);
    for (int i = 0; i < 65536; ++i) {
        const int n = __builtin_popcount(unsigned(i & 0xFF));
        const bool alive = (i >> 8) & 0x80;
        t[size_t(i)] = (alive ? survive.count(n) : born.count(n)) ? 0x80 : 0;
    }
    return t;
}

}  // namespace

TEST_F(Explore, ListFilesTakeRuleStringsAsRuleNames)
{
    // A name that exists beside the list is a file (here a folder B3 holding a file S23 with
    // HighLife's table), else a rule string; the list is given by its absolute path.
    mkdir(path("B3").c_str(), 0777);
    std::system(
        ("cp " + quote(std::string(KINETA_SOURCE_DIR) + "/library/highlife.jc") + " " + quote(path("B3/S23"))).c_str());
    std::ofstream(path("rules.txt")) << "B36/S23\n 23/3   # Life as S/B\nB3/S23\nn(3323)\n";
    Family f;
    std::string error;
    ASSERT_TRUE(parseFamily(path("rules.txt"), f, error)) << error;
    ASSERT_EQ(f.size(), 4u);
    const auto highLife = lifeLikeTable({3, 6}, {2, 3}), life = lifeLikeTable({3}, {2, 3});
    struct Want {
        const char* rule;
        const std::vector<uint8_t>* table;
    } want[] = {{"B36/S23", &highLife}, {"23/3", &life}, {nullptr, &highLife}, {"n(3323)", &life}};
    std::vector<uint8_t> t(65536);
    for (uint64_t e = 0; e < 4; ++e) {
        std::string name, display;
        buildCandidate(f, 1, e, t.data(), name, display);
        EXPECT_EQ(name, want[e].rule ? std::string(want[e].rule) : path("B3/S23")) << e;
        if (e < 3) {  // n(3323) is Life on more than plane 0: its own table
            EXPECT_TRUE(t == *want[e].table) << e << " " << name;
        }
    }
    // The same through the command, and rule strings that are wrong name their line.
    Result r = run({"--family", path("rules.txt"), "--generations", "20", "--no-gallery", "--out", "o"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = slurp(path("o/results.csv"));
    EXPECT_NE(csv.find("\n0,B36/S23,B36/S23,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n1,23/3,B3/S23,"), std::string::npos) << csv;
    struct Bad {
        const char* text;
        const char* says;
    } bad[] = {
        {"B3/S23\nB9/S23\n", "bad.txt:2: 'B9/S23' is neither a file beside the list nor a rule name ("},
        {"B3/S23\n\nnothing-here.jc\n", "bad.txt:3: 'nothing-here.jc' is neither a file beside the list"},
    };
    for (const Bad& b : bad) {
        std::ofstream(path("bad.txt")) << b.text;
        Result e = run({"--family", path("bad.txt"), "--out", "x"});
        EXPECT_EQ(e.status, 1) << b.text;
        EXPECT_NE(e.err.find(b.says), std::string::npos) << e.err;
    }
}

TEST_F(Explore, ResumeRefusesChangedInputs)
{
    const std::string lib = std::string(KINETA_SOURCE_DIR) + "/library/";
    auto reset = [&] {
        std::system(("cp " + quote(lib + "highlife.jc") + " " + quote(path("mine.jc"))).c_str());
        std::ofstream(path("list.txt")) << "n(3323)\nmine.jc\nB3/S23\n";
        std::system(
            ("cd " + quote(dir) + " && " + quote(KINETA_CLI) + " --seed 8 --random-map --save-pattern start.jcp")
                .c_str());
    };
    const std::vector<std::string> listRun = {"--family", "list.txt", "--generations", "30", "--no-gallery"};
    const std::vector<std::string> patternRun = {"--family",      "n(332X)", "--pattern",   "start.jcp",
                                                 "--generations", "30",      "--no-gallery"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* change;  // shell command run in the folder between the two runs
        const char* says;
    } cases[] = {
        {"a rule file", listRun, "cp " KINETA_SOURCE_DIR "/library/life.jc mine.jc",
         "a rule file the list names has changed"},
        {"the list", listRun, "sed -i s/3323/3324/ list.txt", "the list file has changed"},
        {"the start", patternRun, "'" KINETA_CLI "' --seed 9 --random-map --save-pattern start.jcp",
         "the start world differs"},
        {"nothing", listRun, "true", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        reset();
        const std::string merged = "merged" + std::to_string(n++);
        std::system(("rm -rf " + quote(path("o")) + " " + quote(path("s"))).c_str());
        ASSERT_EQ(run(with(c.args, {"--out", "o"})).status, 0) << c.what;
        ASSERT_EQ(run(with(c.args, {"--shard", "1/1", "--out", "s"})).status, 0) << c.what;
        const auto before = tree(path("o"));
        std::system(("cd " + quote(dir) + " && " + c.change).c_str());
        Result r = run(with(c.args, {"--out", "o"}));
        Result m = run({"--merge", "s", "--out", merged});
        if (!c.says) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(m.status, 0) << m.err;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("o holds another exploration (" + std::string(c.says)), std::string::npos) << r.err;
        EXPECT_EQ(tree(path("o")), before) << c.what;
        EXPECT_EQ(m.status, 1) << c.what << ": " << m.err;
        EXPECT_NE(m.err.find("the inputs have changed since the shards ran: " + std::string(c.says)), std::string::npos)
            << m.err;
    }
}

namespace {

// Row k of a results.jsonl text, without its newline ("" when it has none).
std::string rowOf(const std::string& jsonl, uint64_t k)
{
    const std::string key = "{\"k\":" + std::to_string(k) + ",";
    const size_t at = jsonl.rfind(key, 0) == 0 ? 0 : jsonl.find("\n" + key);
    if (at == std::string::npos)
        return "";
    const size_t from = at == 0 ? 0 : at + 1;
    return jsonl.substr(from, jsonl.find('\n', from) - from);
}

// Candidate numbers of a results.jsonl text, in file order, read with the test's own scan.
std::vector<uint64_t> candidatesOf(const std::string& jsonl)
{
    std::vector<uint64_t> ks;
    std::istringstream in(jsonl);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("{\"k\":", 0) == 0)
            ks.push_back(std::stoull(line.substr(5)));
    return ks;
}

// The row with state 255 present at the end of the run: its count and its eight populations.
std::string withState255(const std::string& row)
{
    std::string r = row;
    const size_t counts = r.find("},\"state_series\":{");
    r.insert(counts, ",\"255\":7");
    r.insert(r.size() - 2, ",\"255\":[0,0,0,0,0,0,0,7]");
    return r;
}

}  // namespace

TEST_F(Explore, ResumeKeepsEachCandidateOnceWhateverItsStates)
{
    ASSERT_EQ(run(with(SMALL, {"--no-gallery", "--out", "whole"})).status, 0);
    const std::string whole = slurp(path("whole/results.jsonl"));
    std::vector<uint64_t> all(12);
    for (uint64_t k = 0; k < 12; ++k)
        all[k] = k;
    ASSERT_EQ(candidatesOf(whole), all);
    const std::string manifest = slurp(path("whole/explore.json"));
    // rows.part as a resumed run finds it, and what its results must hold.
    struct Case {
        const char* what;
        std::vector<std::string> part;  // lines, each written with its newline
        uint64_t special;               // the candidate whose row holds state 255 (12: none)
    } cases[] = {
        {"a row twice", {rowOf(whole, 0), rowOf(whole, 5), rowOf(whole, 0), rowOf(whole, 5)}, 12},
        {"state 255 in the middle", {rowOf(whole, 1), withState255(rowOf(whole, 4)), rowOf(whole, 2)}, 4},
        {"state 255 last", {rowOf(whole, 1), rowOf(whole, 2), withState255(rowOf(whole, 7))}, 7},
    };
    for (const Case& c : cases) {
        std::system(("rm -rf " + quote(path("o"))).c_str());
        mkdir(path("o").c_str(), 0777);
        std::ofstream(path("o/explore.json"), std::ios::binary) << manifest;
        {
            std::ofstream part(path("o/rows.part"), std::ios::binary);
            for (const std::string& line : c.part)
                part << line << "\n";
        }
        Result r = run(with(SMALL, {"--no-gallery", "--out", "o"}));
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        if (r.status != 0)
            continue;
        std::set<uint64_t> inPart;
        for (const std::string& line : c.part)
            inPart.insert(candidatesOf(line + "\n")[0]);
        EXPECT_NE(r.err.find("resuming: " + std::to_string(inPart.size()) + " done, " +
                             std::to_string(12 - inPart.size()) + " to go"),
                  std::string::npos)
            << c.what << ": " << r.err;
        const std::string got = slurp(path("o/results.jsonl"));
        EXPECT_EQ(candidatesOf(got), all) << c.what;
        for (uint64_t k = 0; k < 12; ++k)
            EXPECT_EQ(rowOf(got, k), k == c.special ? withState255(rowOf(whole, k)) : rowOf(whole, k))
                << c.what << ", candidate " << k;
    }

    // A finished line that is not a row is damage, last or not; only a last line without its
    // newline is a row cut off while it was written.
    std::string state256 = withState255(rowOf(whole, 3));  // one past the largest state
    for (size_t at; (at = state256.find("\"255\"")) != std::string::npos;)
        state256.replace(at, 5, "\"256\"");
    for (const std::string& tail :
         {std::string("{\"k\":3,\"class\":\"dies\"\n"), std::string("not a row\n"), state256 + "\n"}) {
        std::ofstream(path("o/rows.part"), std::ios::binary) << rowOf(whole, 1) << "\n" << tail;
        Result r = run(with(SMALL, {"--no-gallery", "--out", "o"}));
        EXPECT_EQ(r.status, 1) << tail << r.err;
        EXPECT_NE(r.err.find("o/rows.part:2: not a result row"), std::string::npos) << r.err;
    }
}

TEST_F(Explore, DefaultJobsAreTheCoresTheProcessMayUse)
{
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    int first = 0;
    while (!CPU_ISSET(first, &mine))
        ++first;
    Result r = run(with(SMALL, {"--no-gallery", "--out", "o"}), "taskset -c " + std::to_string(first) + " ");
    // SMALL gives --jobs 2; without it the bound process runs one worker thread.
    EXPECT_NE(r.err.find("(2 threads)"), std::string::npos) << r.err;
    Result d = run({"--family", "nluky", "--count", "4", "--generations", "20", "--no-gallery", "--out", "d"},
                   "taskset -c " + std::to_string(first) + " ");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.err.find("(1 thread)"), std::string::npos) << d.err;
}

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
