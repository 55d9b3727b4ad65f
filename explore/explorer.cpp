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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "explore/family.h"
#include "explore/gallery.h"
#include "explore/results.h"
#include "platform/cores.h"
#include "platform/readfile.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// The palette of the finds' experiments and thumbnails: the one the program starts with,
// whatever the process has loaded since.
constexpr const PaletteTable& GALLERY_PALETTE = defaultPalette;

// The observer of the exploration this thread runs; its messages go there.
thread_local ExploreObserver* observer = nullptr;

void say(const std::string& s) { observer->problem(s); }
void note(const std::string& s) { observer->note(s); }

// These names go into the manifest and merge() accepts exactly these three, so changing one shuts
// out existing folders.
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

uint64_t planeHash(const uint8_t* p, const Geometry& g)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < g.height(); ++y) {
        const uint8_t* row = p + g.cellOffset(0, y);
        for (int x = 0; x < g.width(); ++x) {
            h ^= row[x];
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::string sizeText(const Geometry& g) { return std::to_string(g.width()) + "x" + std::to_string(g.height()); }

// The manifest's world size: none recorded (the manifests of before sizes) is 320 x 200.
const char* const DEFAULT_SIZE = "320x200";

// Everything the results depend on; a resumed run and the shards of a merge must agree.
struct Manifest {
    // The map keeps its keys sorted, so equal settings give equal text and runExploration can
    // compare manifests as plain strings.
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
    // Reads a flat object of string pairs, as text() writes it. A repeated key takes its last
    // value, text after the closing brace is ignored, and on failure v may be partly filled.
    bool parse(const std::string& t)
    {
        v.clear();
        size_t i = t.find('{');
        if (i == std::string::npos)
            return false;
        ++i;
        // Reads one quoted string and leaves i just past the closing quote; false if no quote
        // opens it or the text ends first.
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
                // After a backslash i already stands on the escaped character, so an escaped quote
                // is taken as text and does not end the string.
                out += t[i++];
            }
            if (i >= t.size())
                return false;
            ++i;
            return true;
        };
        // Consumes c if it comes next after blanks; otherwise i stays on the character found, so
        // another can be tried.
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
    GalleryFiles* files = nullptr;  // where the workers write the finds that may be kept
    int threads = 1;                // all the workers' threads together (--jobs, or the cores)
};

// The settings of one worker's runner when workers of them run side by side: a world of
// another size splits its generations over the threads the workers leave.
RunSettings workerRun(const Job& j, size_t workers)
{
    RunSettings s = j.o.run;
    s.threads = std::max(1, j.threads / int(std::max<size_t>(1, workers)));
    return s;
}

bool makeDir(const std::string& d)
{
    if (::mkdir(d.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat st {};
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
    const Geometry& g = o.run.size;
    const size_t bytes = g.planeBytes();
    j.start.assign(bytes, 0);
    if (!o.pattern.empty()) {
        // The pattern placed in an empty world of the exploration's size, as the program
        // places it on loading; a screen of its own shows this map (a bitmap is placed in
        // the world its screen shows), so the program's screen is left as it is.
        map m;
        screen shown(&m);
        m.setscreen(&shown);
        if (!g.isDefault() && !m.resize(g)) {
            say("cannot load the start pattern " + o.pattern + ": there is not enough memory for a " + sizeText(g) +
                " world");
            return false;
        }
        if (!m.load(o.pattern.c_str(), 0)) {
            say("cannot load the start pattern " + o.pattern);
            return false;
        }
        if (!(m.geometry() == g)) {
            say("cannot load the start pattern " + o.pattern + " into a " + sizeText(g) + " world");
            return false;
        }
        std::memcpy(j.start.data(), m.oldv(), bytes);
        j.startText = "pattern " + o.pattern;
    } else {
        seededSoup(j.start.data(), o.seed, o.soup, g);
        j.startText = "soup " + std::to_string(o.soup) + "%";
    }
    // The second look starts from another soup of the same density, or the pattern again.
    if (o.pattern.empty()) {
        j.second.assign(bytes, 0);
        seededSoup(j.second.data(), o.seed + 1, o.soup, g);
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
    v["start_hash"] = hex64(planeHash(j.start.data(), g));
    // Recorded only off the default size, so that a 320 x 200 manifest reads as before.
    if (!g.isDefault())
        v["size"] = sizeText(g);
    v["world"] = worldName(o.run);
    v["wrap"] = (o.run.wrap || o.run.world != ExploreWorld::Eight) ? "on" : "off";
    v["shard"] = std::to_string(o.shard) + "/" + std::to_string(o.shards);
    if (j.family.fromList) {
        v["list_hash"] = hex64(j.family.listHash);
        v["rules_hash"] = hex64(j.family.tablesHash);
    }
    return true;
}

std::string sizeOf(const Manifest& m)
{
    auto it = m.v.find("size");
    return it == m.v.end() ? DEFAULT_SIZE : it->second;
}

// What differs between the manifest found (there) and this exploration's (here), in words.
std::string manifestChanges(const Manifest& there, const Manifest& here)
{
    std::string out;
    std::set<std::string> keys;
    for (const auto& kv : there.v)
        keys.insert(kv.first);
    for (const auto& kv : here.v)
        keys.insert(kv.first);
    for (const std::string& k : keys) {
        auto a = there.v.find(k), b = here.v.find(k);
        std::string was = a == there.v.end() ? "" : a->second, now = b == here.v.end() ? "" : b->second;
        if (k == "size") {
            was = sizeOf(there);
            now = sizeOf(here);
        }
        if (was == now)
            continue;
        std::string what;
        if (k == "start_hash" && sizeOf(there) != sizeOf(here))
            continue;  // a start of another size: the size says it
        if (k == "start_hash")
            what = "the start world differs (the pattern file changed)";
        else if (k == "list_hash" && !was.empty() && !now.empty())
            what = "the list file has changed";
        else if (k == "rules_hash" && !was.empty() && !now.empty())
            what = "a rule file the list names has changed";
        else
            what = printable(k) + " " + (was.empty() ? "(none)" : printable(was)) + " there, " +
                   (now.empty() ? "(none)" : printable(now)) + " here";
        if (out.find(what) == std::string::npos)
            out += (out.empty() ? "" : "; ") + what;
    }
    return out;
}

// The results folder is a new one, an empty one, or one this explorer made (it holds an
// explore.json it can read): nothing of a user's is ever written over or removed. An
// existing manifest is read into found (found.v empty when there is none).
bool outFolderIsOurs(const std::string& out, Manifest& found)
{
    found.v.clear();
    struct stat st {};
    if (::stat(out.c_str(), &st) != 0)
        return errno == ENOENT ||
               (say("cannot use the results folder " + printable(out) + ": " + std::strerror(errno)), false);
    if (!S_ISDIR(st.st_mode)) {
        say("the results folder " + printable(out) + " is not a folder");
        return false;
    }
    const std::string manifest = out + "/explore.json";
    if (nameExists(manifest.c_str())) {
        std::string text, why;
        if (!readFile(manifest, text, why)) {
            say("cannot read " + printable(manifest) + ": " + why);
            return false;
        }
        if (!found.parse(text) || !found.v.count("family")) {
            say(printable(manifest) + " is not the manifest of an exploration: give a new or empty --out folder");
            return false;
        }
        return true;
    }
    DIR* d = ::opendir(out.c_str());
    if (!d) {
        say("cannot read the results folder " + printable(out) + ": " + std::strerror(errno));
        return false;
    }
    bool empty = true;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            empty = false;
    ::closedir(d);
    if (!empty) {
        say(printable(out) + " holds files and no exploration (no explore.json): give a new or empty --out "
                             "folder, or the folder of an earlier run of the same exploration");
        return false;
    }
    return true;
}

// Runs the candidates of todo on jobs threads; rows go to onRow on this thread. False when
// the observer stopped the run or a worker could not get its memory (failed set): the
// candidates in hand were finished first.
template <typename OnRow>
bool runCandidates(const Job& j, const std::vector<uint64_t>& todo, int jobs, OnRow&& onRow, uint64_t already,
                   bool& failed)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false}, outOfMemory{false};
    std::mutex mu;
    std::condition_variable cv;
    std::vector<ResultRow> fresh;
    // No more workers than candidates: each holds a world's planes and snapshots.
    const int workers = int(std::max<size_t>(1, std::min(todo.size(), size_t(jobs))));
    int running = workers;
    std::vector<std::thread> threads;
    threads.reserve(size_t(workers));
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            try {
                // One runner takes both looks (its length set for each), so that a worker
                // holds one set of snapshots however large the world.
                Runner runner(workerRun(j, size_t(workers)));
                const int firstLength = j.o.run.generations, secondLength = secondLookGenerations(j.o);
                std::vector<uint8_t> table(rule::TABLE_SIZE);
                std::vector<uint8_t> found;  // the first run's final world while the second look runs
                while (!stop.load()) {
                    size_t i = next.fetch_add(1);
                    if (i >= todo.size())
                        break;
                    ResultRow r;
                    r.k = todo[i];
                    r.element = candidateElement(j.family, j.count, j.o.seed, r.k);
                    buildCandidate(j.family, j.o.seed, r.element, table.data(), r.rule, r.name);
                    runner.setGenerations(firstLength);
                    r.m = runner.run(table.data(), j.start.data());
                    r.firstClass = r.m.cls;
                    const uint8_t* world = runner.world();
                    if (secondLength && GalleryFiles::mayKeep(r.m)) {
                        if (j.files) {
                            found.assign(world, world + j.o.run.size.planeBytes());
                            world = found.data();
                        }
                        runner.setGenerations(secondLength);
                        secondLook(runner, table.data(), j.second.data(), r);
                    }
                    // The gallery shows the find's world from the exploration's own start.
                    if (j.files && GalleryFiles::mayKeep(r.m))
                        j.files->write(r, table.data(), world);
                    std::lock_guard<std::mutex> lock(mu);
                    fresh.push_back(std::move(r));
                }
            } catch (const std::bad_alloc&) {
                outOfMemory.store(true);
                stop.store(true);
            }
            std::lock_guard<std::mutex> lock(mu);
            --running;
            cv.notify_all();
        });

    const auto t0 = std::chrono::steady_clock::now();
    auto reported = t0;
    ExploreProgress p;
    p.total = todo.size();
    p.already = already;
    p.threads = jobs;
    while (true) {
        std::vector<ResultRow> batch;
        bool finished;
        {
            std::unique_lock<std::mutex> lock(mu);
            // Short waits, so that a stop is seen at once; rows and progress four times a second.
            cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; });
            finished = running == 0;
            const auto now = std::chrono::steady_clock::now();
            if (!finished && now - reported < std::chrono::milliseconds(250)) {
                lock.unlock();
                if (!stop.load() && observer->cancelled())
                    stop.store(true);
                continue;
            }
            reported = now;
            batch.swap(fresh);
        }
        p.done += batch.size();
        if (!batch.empty())
            onRow(batch);
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        p.finished = finished;
        observer->progress(p);
        if (finished)
            break;
        if (!stop.load() && observer->cancelled())
            stop.store(true);
    }
    for (std::thread& t : threads)
        t.join();
    if (outOfMemory.load()) {
        // As the program says when its own planes cannot be had.
        say("Insufficient memory for 128K state tables.");
        failed = true;
    }
    return !stop.load();
}

// Removes the experiments, patterns and thumbnails (K.jc, K.rle, K.png, K a candidate
// number) in out that are
// not among keep: stale files of another run, finds that did not make the cut. Files of any
// other name are the user's and stay.
void clearGalleryFiles(const std::string& out, const std::set<uint64_t>& keep)
{
    for (const char* sub : {"experiments", "thumbnails"}) {
        const std::string dir = out + "/" + sub;
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            continue;
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            const bool jc = n.size() > 3 && n.compare(n.size() - 3, 3, ".jc") == 0;
            const bool png = n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0;
            const bool rle = n.size() > 4 && n.compare(n.size() - 4, 4, ".rle") == 0;
            if (!jc && !png && !rle)
                continue;
            char* end = nullptr;
            const unsigned long long k = std::strtoull(n.c_str(), &end, 10);
            const bool ours = end &&
                              std::string(end) == (jc    ? ".jc"
                                                   : png ? ".png"
                                                         : ".rle") &&
                              std::isdigit(uint8_t(n[0]));
            if (ours && !keep.count(k))
                std::remove((dir + "/" + n).c_str());
        }
        ::closedir(d);
    }
}

// The finds worth a look: complex first, then chaotic, each by score, at most keep of them.
std::vector<const ResultRow*> keptFinds(const std::vector<ResultRow>& rows, int64_t keep)
{
    // The pointers lead into rows, so rows must not grow, shrink or be reordered while the list or
    // the gallery's finds are in use.
    std::vector<const ResultRow*> kept;
    for (const ResultRow& r : rows)
        if (r.m.cls == RuleClass::Complex || r.m.cls == RuleClass::Chaotic)
            kept.push_back(&r);
    std::sort(kept.begin(), kept.end(), [](const ResultRow* a, const ResultRow* b) {
        if (a->m.cls != b->m.cls)
            return a->m.cls == RuleClass::Complex;
        if (a->m.score != b->m.score)
            return a->m.score > b->m.score;
        // The candidate number settles equal scores, so the same rows give the same order however
        // the threads delivered them.
        return a->k < b->k;
    });
    // A negative keep means no limit; 0 keeps nothing.
    if (keep >= 0 && kept.size() > size_t(keep))
        kept.resize(size_t(keep));
    return kept;
}

// The experiments and thumbnails of the kept finds, then the page. Finds run in this process
// were written as they were found; the others (rows of an interrupted run, merged shards) are
// run again on worker threads (their results are pure functions of the candidate), which
// write their files as they go.
bool writeGallery(const Job& j, const std::vector<ResultRow>& rows, int jobs)
{
    GalleryFiles own(j.o.out, worldRequest(j.o.run), GALLERY_PALETTE, j.o.run.size);
    GalleryFiles& files = j.files ? *j.files : own;
    if (!files.prepare()) {
        say("cannot create " + j.o.out + "/experiments");
        return false;
    }
    std::vector<const ResultRow*> kept = keptFinds(rows, j.o.keep);
    std::set<uint64_t> ready;
    std::vector<const ResultRow*> missing;
    for (const ResultRow* r : kept) {
        if (files.has(r->k))
            ready.insert(r->k);
        else
            missing.push_back(r);
    }
    clearGalleryFiles(j.o.out, ready);
    if (!missing.empty()) {
        ExploreProgress gallery;
        gallery.stage = ExploreProgress::Stage::Gallery;
        gallery.total = missing.size();
        gallery.threads = std::min<int>(jobs, int(missing.size()));
        const auto t0 = std::chrono::steady_clock::now();
        std::atomic<size_t> next{0}, done{0};
        std::atomic<bool> outOfMemory{false};
        std::vector<std::thread> threads;
        for (int w = 0; w < std::min<int>(jobs, int(missing.size())); ++w)
            threads.emplace_back([&] {
                try {
                    Runner runner(workerRun(j, std::min(missing.size(), size_t(jobs))));
                    std::vector<uint8_t> table(rule::TABLE_SIZE);
                    for (size_t i; (i = next.fetch_add(1)) < missing.size();) {
                        const ResultRow& r = *missing[i];
                        std::string name, display;
                        buildCandidate(j.family, j.o.seed, r.element, table.data(), name, display);
                        runner.run(table.data(), j.start.data(), false);
                        files.write(r, table.data(), runner.world());
                        done.fetch_add(1);
                    }
                } catch (const std::bad_alloc&) {
                    outOfMemory.store(true);
                    next.store(missing.size());
                }
            });
        // The finds written so far, while the workers write.
        while (done.load() < missing.size() && !outOfMemory.load()) {
            gallery.done = done.load();
            gallery.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            observer->progress(gallery);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (std::thread& t : threads)
            t.join();
        if (outOfMemory.load()) {
            say("Insufficient memory for 128K state tables.");
            return false;
        }
        gallery.done = done.load();
        gallery.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        gallery.finished = true;
        observer->progress(gallery);
    }
    if (const std::string f = files.failure(); !f.empty()) {
        say(f);
        return false;
    }
    std::vector<KeptFind> finds;
    for (const ResultRow* r : kept) {
        KeptFind f;
        f.row = r;
        f.experiment = GalleryFiles::experimentName(r->k);
        f.thumbnail = GalleryFiles::thumbnailName(r->k);
        if (files.separatePatterns())
            f.pattern = GalleryFiles::patternName(r->k);
        finds.push_back(std::move(f));
    }
    const auto& v = j.manifest.v;
    const std::string title = "Rule explorer: " + v.at("family") + ", " + v.at("count") + " candidates, seed " +
                              v.at("seed") + ", " + v.at("generations") + " generations from a " + v.at("start") +
                              " (" + v.at("world") + ", wrap " + v.at("wrap") +
                              (v.count("size") ? ", " + v.at("size") + " cells" : std::string()) + ")";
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
    char text[200];
    std::snprintf(text, sizeof text, "%zu candidates: dies %zu, fixed %zu, periodic %zu, chaotic %zu, complex %zu",
                  rows.size(), c[0], c[1], c[2], c[3], c[4]);
    note(text);
}

int finish(const Job& j, std::vector<ResultRow>& rows, int jobs)
{
    std::string error;
    // The results are written before the gallery, so a gallery that fails still leaves them in
    // place, though the return value is 1.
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
    // The range test comes first, so candidateElement is not asked about a k beyond count.
    return r.k < j.count && r.element == candidateElement(j.family, j.count, j.o.seed, r.k);
}

// The workers the memory allows: a worker of a large world holds its planes, snapshots and
// window frames, and all of them together are kept within half the machine's memory.
int workersFor(const ExploreOptions& o, int wanted)
{
    const unsigned long long each = runnerBytes(o.run) + o.run.size.planeBytes();
    const unsigned long long memory = usableMemory();
    if (memory == 0 || each * (unsigned long long)(wanted) <= memory / 2)
        return wanted;
    const int fit = int(std::max<unsigned long long>(1, memory / 2 / each));
    if (fit < wanted)
        note("a " + sizeText(o.run.size) + " world takes " + std::to_string(each >> 20) + " MiB a worker: " +
             std::to_string(fit) + " worker" + (fit == 1 ? "" : "s") + " instead of " + std::to_string(wanted));
    return std::min(fit, wanted);
}

int merge(const ExploreOptions& o, int jobs)
{
    Manifest existing;
    if (!outFolderIsOurs(o.out, existing))
        return 1;
    std::vector<ResultRow> rows;
    Manifest common;
    std::set<int> seen;
    int shards = 0;
    for (const std::string& dir : o.merge) {
        std::string text, error, why;
        Manifest m;
        if (!readFile(dir + "/explore.json", text, why) || !m.parse(text)) {
            say("cannot read the exploration in " + printable(dir) + " (explore.json" +
                (why.empty() ? "" : ": " + why) + ")");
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
            const std::string changes = manifestChanges(m, common);
            say(dir + " holds another exploration than " + o.merge[0] + (changes.empty() ? "" : " (" + changes + ")"));
            return 1;
        }
        if (!seen.insert(i).second) {
            say(dir + ": shard " + shard + " given twice");
            return 1;
        }
        // The rows count cells of the shards' world.
        const auto size = m.v.count("size") ? parseWorldSize(m.v["size"]) : std::optional<Geometry>(Geometry());
        if (!size) {
            say(dir + "/explore.json: not the parameters of an exploration");
            return 1;
        }
        if (!readRows(dir + "/results.jsonl", rows, error, size->cells())) {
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
    if (common.v.count("size")) {
        const auto g = parseWorldSize(common.v["size"]);
        if (!g) {
            say(o.merge[0] + "/explore.json: not the parameters of an exploration");
            return 1;
        }
        one.run.size = *g;
    } else {
        one.run.size = Geometry();
    }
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
    j.threads = jobs;
    {
        // The shards' inputs as they are now: the start, the list and its rule files.
        Manifest now = j.manifest;
        now.v.erase("shard");
        const std::string changes = manifestChanges(common, now);
        if (!changes.empty()) {
            say("the inputs have changed since the shards ran: " + changes);
            return 1;
        }
    }
    if (!existing.v.empty() && existing.v != j.manifest.v) {
        say(printable(o.out) + " holds another exploration (" + manifestChanges(existing, j.manifest) +
            "): give another --out");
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
    return finish(j, rows, workersFor(one, jobs));
}

}  // namespace

void seededSoup(uint8_t* plane, uint64_t seed, int percent, const Geometry& g)
{
    std::memset(plane, 0, g.planeBytes());
    const uint64_t base = splitmix64(seed ^ 0x534F5550ull);
    const uint64_t cut = uint64_t(percent) * 10000;
    const uint64_t w = uint64_t(g.width());
    for (int y = 0; y < g.height(); ++y) {
        uint8_t* row = plane + g.cellOffset(0, y);
        for (int x = 0; x < g.width(); ++x)
            if (splitmix64(base + uint64_t(y) * w + uint64_t(x)) % 1000000 < cut)
                row[x] = 0x80;
    }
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

namespace {

// Sets this thread's observer for the length of one call.
struct Observing {
    explicit Observing(ExploreObserver& o) : previous(observer) { observer = &o; }
    ~Observing() { observer = previous; }
    ExploreObserver* previous;
};

}  // namespace

bool explorationManifest(const ExploreOptions& o, std::string& text, ExploreObserver& obs)
{
    Observing watching(obs);
    Job j;
    if (!prepareJob(o, j))
        return false;
    text = j.manifest.text();
    return true;
}

namespace {

int explore(const ExploreOptions& o)
{
    const int cores = o.jobs > 0 ? o.jobs : usableCores();
    if (o.out.empty()) {
        say("give the results folder with --out DIR");
        return 1;
    }
    if (!o.merge.empty())
        return merge(o, cores);
    const int jobs = workersFor(o, cores);

    Job j;
    if (!prepareJob(o, j))
        return 1;
    j.threads = cores;
    Manifest found;
    if (!outFolderIsOurs(o.out, found))
        return 1;
    if (!makeDir(o.out)) {
        say("cannot create the results folder " + printable(o.out));
        return 1;
    }
    const std::string manifestPath = o.out + "/explore.json", partPath = o.out + "/rows.part";
    const std::string manifest = j.manifest.text();
    std::string error;
    std::vector<ResultRow> rows;
    if (!found.v.empty()) {
        if (found.v != j.manifest.v) {
            say(printable(o.out) + " holds another exploration (" + manifestChanges(found, j.manifest) +
                "): give another --out");
            return 1;
        }
        if (nameExists(partPath.c_str()) && !readRows(partPath, rows, error, o.run.size.cells())) {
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
        note("resuming: " + std::to_string(rows.size()) + " done, " + std::to_string(todo.size()) + " to go");

    std::FILE* part = std::fopen(partPath.c_str(), "ab");
    if (!part) {
        say("cannot write " + partPath);
        return 1;
    }
    GalleryFiles files(o.out, worldRequest(o.run), GALLERY_PALETTE, o.run.size);
    if (o.gallery && files.prepare())
        j.files = &files;
    bool writeFailed = false, failed = false;
    const bool whole = runCandidates(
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
        uint64_t(rows.size()), failed);
    if (std::fclose(part) != 0 || writeFailed) {
        say("cannot write " + partPath);
        return 1;
    }
    if (!whole) {
        if (!writeResults(o.out, rows, error)) {
            say(error);
            return 1;
        }
        if (failed)
            return 1;
        note("interrupted: " + std::to_string(rows.size()) + " of " + std::to_string(shardTotal) +
             " candidates done and kept in " + printable(o.out) + "; the same command resumes");
        return 130;
    }
    return finish(j, rows, jobs);
}

}  // namespace

ExploreOutcome runExploration(const ExploreOptions& o, ExploreObserver& obs)
{
    Observing watching(obs);
    const int status = explore(o);
    return status == 0 ? ExploreOutcome::Done : status == 130 ? ExploreOutcome::Cancelled : ExploreOutcome::Failed;
}
