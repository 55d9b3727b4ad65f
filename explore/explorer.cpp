#include "explore/explorer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "display/screen.h"
#include "engine/plane.h"
#include "explore/family.h"
#include "explore/gallery.h"
#include "explore/results.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int)
{
    interrupted.store(true);
    // A second Ctrl+C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

void say(const std::string& s) { std::fprintf(stderr, "kineta-cli explore: %s\n", s.c_str()); }

const char* worldName(const RunSettings& r)
{
    switch (r.world) {
    case ExploreWorld::Sum8: return "sum8";
    case ExploreWorld::Sum4: return "sum4";
    default: return "2d";
    }
}

std::string hex64(uint64_t v)
{
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

uint64_t planeHash(const uint8_t* p)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            h ^= p[cellOffset(x, y)];
            h *= 1099511628211ull;
        }
    return h;
}

// Everything the results depend on; a resumed run and the shards of a merge must agree.
struct Manifest {
    std::map<std::string, std::string> v;
    std::string text() const
    {
        std::string o = "{";
        bool first = true;
        for (const auto& [k, val] : v) {
            o += (first ? "" : ",\n ") + jsonString(k) + ": " + jsonString(val);
            first = false;
        }
        return o + "}\n";
    }
    bool parse(const std::string& t)
    {
        v.clear();
        size_t i = t.find('{');
        if (i == std::string::npos)
            return false;
        ++i;
        auto str = [&](std::string& out) {
            while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])))
                ++i;
            if (i >= t.size() || t[i] != '"')
                return false;
            ++i;
            out.clear();
            while (i < t.size() && t[i] != '"') {
                if (t[i] == '\\' && i + 1 < t.size()) {
                    ++i;
                    if (t[i] == 'u' && i + 4 < t.size()) {
                        out += char(std::strtol(t.substr(i + 1, 4).c_str(), nullptr, 16));
                        i += 5;
                        continue;
                    }
                }
                out += t[i++];
            }
            if (i >= t.size())
                return false;
            ++i;
            return true;
        };
        auto skip = [&](char c) {
            while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])))
                ++i;
            if (i < t.size() && t[i] == c) {
                ++i;
                return true;
            }
            return false;
        };
        if (skip('}'))
            return true;
        do {
            std::string k, val;
            if (!str(k) || !skip(':') || !str(val))
                return false;
            v[k] = val;
        } while (skip(','));
        return skip('}');
    }
};

struct Job {
    ExploreOptions o;
    Family family;
    uint64_t count = 0;
    std::vector<uint8_t> start;
    std::vector<uint8_t> second;  // the second look's start
    std::string startText;
    Manifest manifest;
};

bool makeDir(const std::string& d)
{
    if (::mkdir(d.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat st{};
        return ::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

bool prepareJob(const ExploreOptions& o, Job& j)
{
    j.o = o;
    std::string error;
    if (!parseFamily(o.family, j.family, error)) {
        say(error);
        return false;
    }
    const uint64_t size = j.family.size();
    if (o.count == 0 && size == 0) {
        say("the random family has no end: give --count");
        return false;
    }
    if (size && o.count > size) {
        say("--count " + std::to_string(o.count) + ": the family holds only " + std::to_string(size) + " rules");
        return false;
    }
    j.count = o.count ? o.count : size;
    j.start.assign(PLANE_SIZE, 0);
    if (!o.pattern.empty()) {
        map m;
        m.setscreen(&ascreen);
        if (!m.load(o.pattern.c_str(), 0)) {
            say("cannot load the start pattern " + o.pattern);
            return false;
        }
        std::memcpy(j.start.data(), m.oldv(), PLANE_SIZE);
        j.startText = "pattern " + o.pattern;
    } else {
        seededSoup(j.start.data(), o.seed, o.soup);
        j.startText = "soup " + std::to_string(o.soup) + "%";
    }
    // The second look starts from another soup of the same density, or the pattern again.
    if (o.pattern.empty()) {
        j.second.assign(PLANE_SIZE, 0);
        seededSoup(j.second.data(), o.seed + 1, o.soup);
    } else {
        j.second = j.start;
    }
    auto& v = j.manifest.v;
    const int verify = secondLookGenerations(o);
    v["verify"] = verify ? std::to_string(verify) : "off";
    v["family"] = o.family;
    v["count"] = std::to_string(j.count);
    v["seed"] = std::to_string(o.seed);
    v["generations"] = std::to_string(o.run.generations);
    v["start"] = j.startText;
    v["start_hash"] = hex64(planeHash(j.start.data()));
    v["world"] = worldName(o.run);
    v["wrap"] = (o.run.wrap || o.run.world != ExploreWorld::Eight) ? "on" : "off";
    v["shard"] = std::to_string(o.shard) + "/" + std::to_string(o.shards);
    return true;
}

std::string hms(double s)
{
    long t = long(s + 0.5);
    char b[32];
    std::snprintf(b, sizeof b, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
    return b;
}

// Runs the candidates of todo on jobs threads; rows go to onRow on this thread.
template <typename OnRow>
void runCandidates(const Job& j, const std::vector<uint64_t>& todo, int jobs, OnRow&& onRow, uint64_t already)
{
    std::atomic<size_t> next{0};
    std::mutex mu;
    std::condition_variable cv;
    std::vector<ResultRow> fresh;
    int running = jobs;
    std::vector<std::thread> threads;
    for (int w = 0; w < jobs; ++w)
        threads.emplace_back([&] {
            Runner runner(j.o.run);
            RunSettings longRun = j.o.run;
            longRun.generations = std::max(1, secondLookGenerations(j.o));
            Runner longer(longRun);
            std::vector<uint8_t> table(rule::TABLE_SIZE);
            while (!interrupted.load()) {
                size_t i = next.fetch_add(1);
                if (i >= todo.size())
                    break;
                ResultRow r;
                r.k = todo[i];
                r.element = candidateElement(j.family, j.count, j.o.seed, r.k);
                buildCandidate(j.family, j.o.seed, r.element, table.data(), r.rule, r.name);
                r.m = runner.run(table.data(), j.start.data());
                r.firstClass = r.m.cls;
                if (secondLookGenerations(j.o))
                    secondLook(longer, table.data(), j.second.data(), r);
                std::lock_guard<std::mutex> lock(mu);
                fresh.push_back(std::move(r));
            }
            std::lock_guard<std::mutex> lock(mu);
            --running;
            cv.notify_all();
        });

    const bool tty = isatty(2);
    const auto t0 = std::chrono::steady_clock::now();
    auto lastShown = t0;
    uint64_t done = 0;
    const uint64_t total = todo.size();
    while (true) {
        std::vector<ResultRow> batch;
        bool finished;
        {
            std::unique_lock<std::mutex> lock(mu);
            cv.wait_for(lock, std::chrono::milliseconds(250), [&] { return running == 0; });
            batch.swap(fresh);
            finished = running == 0;
        }
        done += batch.size();
        if (!batch.empty())
            onRow(batch);
        const auto now = std::chrono::steady_clock::now();
        const double secs = std::chrono::duration<double>(now - t0).count();
        const double shownAgo = std::chrono::duration<double>(now - lastShown).count();
        if ((tty && shownAgo >= 0.25) || (!tty && shownAgo >= 30) || finished) {
            const double rate = secs > 0 ? double(done) / secs : 0;
            const int width = 30;
            const int fill = total ? int(double(done) * width / double(total)) : width;
            char line[200];
            std::snprintf(line, sizeof line, "[%.*s%.*s] %llu/%llu  %.1f candidates/s  %s left",
                          fill, "##############################", width - fill, "..............................",
                          static_cast<unsigned long long>(done + already),
                          static_cast<unsigned long long>(total + already), rate,
                          rate > 0 ? hms(double(total - done) / rate).c_str() : "?");
            if (tty)
                std::fprintf(stderr, "\r%s\033[K%s", line, finished ? "\n" : "");
            else if (done || finished)
                std::fprintf(stderr, "%s\n", line);
            lastShown = now;
        }
        if (finished)
            break;
    }
    for (std::thread& t : threads)
        t.join();
}

bool clearExperiments(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return true;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".jc") == 0)
            std::remove((dir + "/" + n).c_str());
    }
    ::closedir(d);
    return true;
}

// The finds worth a look: complex first, then chaotic, each by score, at most keep of them.
std::vector<const ResultRow*> keptFinds(const std::vector<ResultRow>& rows, int64_t keep)
{
    std::vector<const ResultRow*> kept;
    for (const ResultRow& r : rows)
        if (r.m.cls == RuleClass::Complex || r.m.cls == RuleClass::Chaotic)
            kept.push_back(&r);
    std::sort(kept.begin(), kept.end(), [](const ResultRow* a, const ResultRow* b) {
        if (a->m.cls != b->m.cls)
            return a->m.cls == RuleClass::Complex;
        if (a->m.score != b->m.score)
            return a->m.score > b->m.score;
        return a->k < b->k;
    });
    if (keep >= 0 && kept.size() > size_t(keep))
        kept.resize(size_t(keep));
    return kept;
}

// Runs the kept finds again (their results are pure functions of the candidate) to get their
// final worlds, then writes each experiment and the page.
bool writeGallery(const Job& j, const std::vector<ResultRow>& rows, int jobs)
{
    const std::string expDir = j.o.out + "/experiments";
    if (!makeDir(expDir)) {
        say("cannot create " + expDir);
        return false;
    }
    clearExperiments(expDir);
    std::vector<const ResultRow*> kept = keptFinds(rows, j.o.keep);
    std::vector<KeptFind> finds;
    const int8_t world = worldRequest(j.o.run);
    const size_t BATCH = 64;
    for (size_t b = 0; b < kept.size(); b += BATCH) {
        const size_t n = std::min(BATCH, kept.size() - b);
        std::vector<std::vector<uint8_t>> planes(n), tables(n);
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < std::min<int>(jobs, int(n)); ++w)
            threads.emplace_back([&] {
                Runner runner(j.o.run);
                for (size_t i; (i = next.fetch_add(1)) < n;) {
                    const ResultRow& r = *kept[b + i];
                    tables[i].resize(rule::TABLE_SIZE);
                    std::string name, display;
                    buildCandidate(j.family, j.o.seed, r.element, tables[i].data(), name, display);
                    runner.run(tables[i].data(), j.start.data());
                    planes[i].assign(runner.world(), runner.world() + PLANE_SIZE);
                }
            });
        for (std::thread& t : threads)
            t.join();
        for (size_t i = 0; i < n; ++i) {
            const ResultRow& r = *kept[b + i];
            KeptFind f;
            f.row = &r;
            f.experiment = "experiments/" + std::to_string(r.k) + ".jc";
            if (!writeExperiment(j.o.out + "/" + f.experiment, tables[i].data(), r.name, world, planes[i].data())) {
                say("cannot write " + j.o.out + "/" + f.experiment);
                return false;
            }
            f.png = thumbnailPng(planes[i].data());
            finds.push_back(std::move(f));
        }
    }
    const auto& v = j.manifest.v;
    const std::string title = "Rule explorer: " + v.at("family") + ", " + v.at("count") + " candidates, seed " +
                              v.at("seed") + ", " + v.at("generations") + " generations from a " + v.at("start") +
                              " (" + v.at("world") + ", wrap " + v.at("wrap") + ")";
    if (!writeFileAtomically(j.o.out + "/index.html", galleryHtml(title, rows, finds))) {
        say("cannot write " + j.o.out + "/index.html");
        return false;
    }
    return true;
}

void summary(const std::vector<ResultRow>& rows)
{
    size_t c[5] = {};
    for (const ResultRow& r : rows)
        ++c[int(r.m.cls)];
    std::fprintf(stderr, "%zu candidates: dies %zu, fixed %zu, periodic %zu, chaotic %zu, complex %zu\n", rows.size(),
                 c[0], c[1], c[2], c[3], c[4]);
}

int finish(const Job& j, std::vector<ResultRow>& rows, int jobs)
{
    std::string error;
    if (!writeResults(j.o.out, rows, error)) {
        say(error);
        return 1;
    }
    summary(rows);
    if (j.o.gallery && !writeGallery(j, rows, jobs))
        return 1;
    return 0;
}

// A row read from a file must be one this exploration makes: its candidate in range and
// standing for the family element that k gives.
bool rowBelongs(const Job& j, const ResultRow& r)
{
    return r.k < j.count && r.element == candidateElement(j.family, j.count, j.o.seed, r.k);
}

int merge(const ExploreOptions& o, int jobs)
{
    std::vector<ResultRow> rows;
    Manifest common;
    std::set<int> seen;
    int shards = 0;
    for (const std::string& dir : o.merge) {
        std::string text, error;
        Manifest m;
        if (!readFile(dir + "/explore.json", text) || !m.parse(text)) {
            say("cannot read the exploration in " + dir + " (explore.json)");
            return 1;
        }
        std::string shard = m.v["shard"];
        int i = 0, n = 0;
        if (std::sscanf(shard.c_str(), "%d/%d", &i, &n) != 2 || i < 1 || i > n) {
            say(dir + ": bad shard '" + shard + "'");
            return 1;
        }
        m.v.erase("shard");
        if (seen.empty()) {
            common = m;
            shards = n;
        } else if (m.v != common.v || n != shards) {
            say(dir + " holds another exploration than " + o.merge[0]);
            return 1;
        }
        if (!seen.insert(i).second) {
            say(dir + ": shard " + shard + " given twice");
            return 1;
        }
        if (!readRows(dir + "/results.jsonl", rows, error)) {
            say(error);
            return 1;
        }
    }
    if (int(seen.size()) != shards) {
        say("shards missing: " + std::to_string(seen.size()) + " of " + std::to_string(shards) + " given");
        return 1;
    }
    // The manifest is a file like any other: its numbers are read with care.
    auto whole = [](const std::string& t, uint64_t hi, uint64_t& out) {
        if (t.empty() || t.size() > 19 || t.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::strtoull(t.c_str(), nullptr, 10);
        return out <= hi;
    };
    uint64_t count = 0, seed = 0, generations = 0, soup = 50;
    const std::string start = common.v["start"], world = common.v["world"];
    const bool fromPattern = start.rfind("pattern ", 0) == 0;
    if (!whole(common.v["count"], UINT64_MAX, count) || !whole(common.v["seed"], INT64_MAX, seed) ||
        !whole(common.v["generations"], 1000000, generations) || generations == 0 ||
        (!fromPattern && (start.rfind("soup ", 0) != 0 || start.back() != '%' ||
                          !whole(start.substr(5, start.size() - 6), 100, soup))) ||
        (world != "2d" && world != "sum8" && world != "sum4")) {
        say(o.merge[0] + "/explore.json: not the parameters of an exploration");
        return 1;
    }
    std::set<uint64_t> ks;
    for (const ResultRow& r : rows)
        ks.insert(r.k);
    if (ks.size() != rows.size() || ks.size() != count) {
        say("the shards hold " + std::to_string(ks.size()) + " of " + std::to_string(count) +
            " candidates: finish them first (run each again with its --out)");
        return 1;
    }
    // The merged folder describes the same exploration as a single run would.
    ExploreOptions one = o;
    one.family = common.v["family"];
    one.count = count;
    one.seed = seed;
    one.run.generations = int(generations);
    one.run.world = world == "sum8" ? ExploreWorld::Sum8 : world == "sum4" ? ExploreWorld::Sum4 : ExploreWorld::Eight;
    one.run.wrap = common.v["wrap"] == "on";
    if (fromPattern) {
        one.pattern = start.substr(8);
    } else {
        one.pattern.clear();
        one.soup = int(soup);
    }
    one.shard = one.shards = 1;
    const std::string verify = common.v["verify"];
    uint64_t verifyGenerations = 0;
    one.verify = verify != "off";
    if (one.verify && !whole(verify, 4000000, verifyGenerations)) {
        say(o.merge[0] + "/explore.json: not the parameters of an exploration");
        return 1;
    }
    one.verifyGenerations = int(verifyGenerations);
    Job j;
    if (!prepareJob(one, j))
        return 1;
    if (j.manifest.v["start_hash"] != common.v["start_hash"]) {
        say("the start pattern " + one.pattern + " has changed since the shards ran");
        return 1;
    }
    for (const ResultRow& r : rows)
        if (!rowBelongs(j, r)) {
            say("a shard holds a row that is not a candidate of this exploration (k " + std::to_string(r.k) + ")");
            return 1;
        }
    if (!makeDir(o.out) || !writeFileAtomically(o.out + "/explore.json", j.manifest.text())) {
        say("cannot write into " + o.out);
        return 1;
    }
    return finish(j, rows, jobs);
}

}  // namespace

void seededSoup(uint8_t* plane, uint64_t seed, int percent)
{
    std::memset(plane, 0, PLANE_SIZE);
    const uint64_t base = splitmix64(seed ^ 0x534F5550ull);
    const uint64_t cut = uint64_t(percent) * 10000;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            if (splitmix64(base + uint64_t(y) * WORLD_W + uint64_t(x)) % 1000000 < cut)
                plane[cellOffset(x, y)] = 0x80;
}

int secondLookGenerations(const ExploreOptions& o)
{
    if (!o.verify)
        return 0;
    return o.verifyGenerations > 0 ? o.verifyGenerations : 4 * o.run.generations;
}

void secondLook(Runner& longer, const uint8_t* table, const uint8_t* second, ResultRow& r)
{
    r.firstClass = r.m.cls;
    r.verified = false;
    if (r.m.cls != RuleClass::Complex && r.m.cls != RuleClass::Chaotic)
        return;
    r.second = longer.run(table, second);
    // The files keep the second look's class, cycle and measures, not its series.
    r.second.pop0Series = {};
    r.second.stateCounts = {};
    r.second.stateSeries.clear();
    r.verified = true;
    r.m.cls = r.second.cls;
    r.m.score = r.second.score;
}

int runExploration(const ExploreOptions& o)
{
    const int jobs = o.jobs > 0 ? o.jobs : std::max(1, int(std::thread::hardware_concurrency()));
    if (o.out.empty()) {
        say("give the results folder with --out DIR");
        return 1;
    }
    if (!o.merge.empty())
        return merge(o, jobs);

    Job j;
    if (!prepareJob(o, j))
        return 1;
    if (!makeDir(o.out)) {
        say("cannot create the results folder " + o.out);
        return 1;
    }
    const std::string manifestPath = o.out + "/explore.json", partPath = o.out + "/rows.part";
    const std::string manifest = j.manifest.text();
    std::string existing, error;
    std::vector<ResultRow> rows;
    if (readFile(manifestPath, existing)) {
        if (existing != manifest) {
            say(o.out + " holds another exploration (its explore.json differs): give another --out");
            return 1;
        }
        struct stat st{};
        if (::stat(partPath.c_str(), &st) == 0 && !readRows(partPath, rows, error)) {
            say(error);
            return 1;
        }
    } else if (!writeFileAtomically(manifestPath, manifest)) {
        say("cannot write " + manifestPath);
        return 1;
    }
    // Keep one row per candidate of this shard (a torn last line was dropped by readRows).
    std::set<uint64_t> done;
    std::vector<ResultRow> kept;
    for (ResultRow& r : rows) {
        if (!rowBelongs(j, r)) {
            say(partPath + ": a row that is not a candidate of this exploration (k " + std::to_string(r.k) + ")");
            return 1;
        }
        if (r.k % uint64_t(o.shards) == uint64_t(o.shard - 1) && done.insert(r.k).second)
            kept.push_back(std::move(r));
    }
    rows.swap(kept);
    // Rewrite the record clean, then append to it.
    {
        std::string text;
        for (const ResultRow& r : rows)
            text += jsonLine(r) + "\n";
        if (!writeFileAtomically(partPath, text)) {
            say("cannot write " + partPath);
            return 1;
        }
    }
    std::vector<uint64_t> todo;
    for (uint64_t k = uint64_t(o.shard - 1); k < j.count; k += uint64_t(o.shards))
        if (!done.count(k))
            todo.push_back(k);
    const size_t shardTotal = rows.size() + todo.size();
    if (!rows.empty())
        std::fprintf(stderr, "resuming: %zu done, %zu to go\n", rows.size(), todo.size());

    std::FILE* part = std::fopen(partPath.c_str(), "ab");
    if (!part) {
        say("cannot write " + partPath);
        return 1;
    }
    interrupted.store(false);
    auto previous = std::signal(SIGINT, onInterrupt);
    bool writeFailed = false;
    runCandidates(
        j, todo, jobs,
        [&](std::vector<ResultRow>& batch) {
            std::string text;
            for (const ResultRow& r : batch)
                text += jsonLine(r) + "\n";
            if (std::fwrite(text.data(), 1, text.size(), part) != text.size() || std::fflush(part) != 0)
                writeFailed = true;
            for (ResultRow& r : batch)
                rows.push_back(std::move(r));
        },
        uint64_t(rows.size()));
    std::signal(SIGINT, previous);
    if (std::fclose(part) != 0 || writeFailed) {
        say("cannot write " + partPath);
        return 1;
    }
    if (interrupted.load()) {
        if (!writeResults(o.out, rows, error)) {
            say(error);
            return 1;
        }
        std::fprintf(stderr, "interrupted: %zu of %zu candidates done and kept in %s; the same command resumes\n",
                     rows.size(), shardTotal, o.out.c_str());
        return 130;
    }
    return finish(j, rows, jobs);
}
