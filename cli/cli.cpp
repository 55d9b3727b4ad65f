/*
 * Turns the command line into a list of steps and runs them in order on the one global world, held
 * in amap, arule and ascreen. parse checks the arguments first and binds them into closures, so a
 * usage error late in the line ends the tool before the first step has run. A few options are
 * settings rather than steps and take effect during parsing. kinetaCliMain then installs the
 * message, question, processor and shell hooks, makes the world, runs the steps and takes
 * everything down again. A step fails by returning false or by having a message reported while it
 * ran.
 */
#include "cli/cli.h"

#include "engine/kernels.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/explore.h"
#include "cli/info.h"
#include "display/experiment.h"
#include "display/screen.h"
#include "display/reduce.h"
#include "display/screenshot.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/randtab.h"
#include "engine/worldmode.h"
#include "interop/pattern.h"
#include "world/commands.h"
#include "world/foreignpattern.h"
#include "platform/readfile.h"
#include "platform/threads.h"
#include "platform/shellhooks.h"
#include "platform/tickcount.h"
#include "platform/unicorn/isolatedcpu.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace {

// Thrown only while the line is being parsed and caught in kinetaCliMain, which prints the message
// and exits with 2. Steps run outside that try block, so a step must report through fail or the
// message sink and return false instead of throwing this.
struct UsageError {
    std::string message;
};

// One command of the line, parsed and checked, ready to run.
struct Step {
    std::string what;           // the option as written, for messages
    std::function<bool()> run;  // false: the command failed (beyond what it reported)
};

// File names in these lines may come from the file system (a glob): escaped like the rest.
void fail(const std::string& msg) { std::fprintf(stderr, "kineta-cli: %s\n", printable(msg).c_str()); }

// Whole decimal number in [lo, hi]; anything else is a usage error naming the argument.
long long parseNumber(const std::string& opt, const std::string& text, long long lo, long long hi)
{
    if (text.empty())
        throw UsageError{opt + ": missing number"};
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be used up: "12x" stops at the x and is refused. The base is fixed at
    // 10, so "010" is ten, not eight. A value too large for long long is caught here through
    // errno, before the range test.
    if (errno != 0 || *end != '\0' || end == text.c_str())
        throw UsageError{opt + ": '" + text + "' is not a number"};
    if (v < lo || v > hi)
        throw UsageError{opt + ": " + text + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) +
                         ")"};
    return v;
}

// Planes as "all", a list "0,2,5" and ranges "1-3"; the result in state form.
uint8_t parsePlanes(const std::string& opt, const std::string& text)
{
    // Plane k is bit k of the result: "0,2,5" gives 0x25 and "1-3" gives 0x0E. Naming a plane
    // twice changes nothing, as the bits are only ORed together.
    if (text == "all")
        return 0xFF;
    if (text == "none")
        return 0;
    uint8_t m = 0;
    size_t pos = 0;
    // The test is <= so that an empty last item is still looked at. For "0," the second round
    // starts at the end of the text, gets an empty part, and parseNumber refuses it as a missing
    // number. An empty list fails in the same way.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t dash = part.find('-');
        long long a, b;
        if (dash == std::string::npos) {
            a = b = parseNumber(opt, part, 0, 7);
        } else {
            // A missing end of a range, as in "-3" or "2-", reaches parseNumber as an empty string
            // and is refused there, so a range needs both ends.
            a = parseNumber(opt, part.substr(0, dash), 0, 7);
            b = parseNumber(opt, part.substr(dash + 1), 0, 7);
            if (b < a)
                throw UsageError{opt + ": plane range '" + part + "' runs backwards"};
        }
        for (long long k = a; k <= b; ++k)
            m = uint8_t(m | (1u << k));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return m;
}

int parsePlane(const std::string& opt, const std::string& text) { return int(parseNumber(opt, text, 0, 7)); }

// A run of adjacent planes "a-b", "a" or "none".
PlaneRun parseRun(const std::string& opt, const std::string& text)
{
    // The planes are made into a run and the run back into a mask. If the two masks differ, one
    // run cannot express the set and it is refused. "none" is a mask of 0 and stands for an empty
    // run.
    uint8_t m = parsePlanes(opt, text);
    PlaneRun r = firstRun(m);
    if (runMask(r) != m)
        throw UsageError{opt + ": '" + text + "' is not one run of adjacent planes"};
    return r;
}

std::string needArg(int& i, int argc, char** argv, const std::string& opt, const char* what)
{
    // Moves i onto the value, so the loop in parse goes on behind it. The value is taken as it
    // stands, even when it begins with a dash: after an option that needs a value, the next word
    // is never read as an option.
    if (i + 1 >= argc)
        throw UsageError{opt + ": missing " + std::string(what)};
    return argv[++i];
}

// The optional modifier "--name VALUE" right after a command.
bool takeModifier(int& i, int argc, char** argv, const char* name, std::string* value)
{
    // Only the very next argument is looked at, and i stays put when it is not the modifier. On a
    // match i ends on the last word used, because the loop in parse adds one more. A null value
    // marks a modifier that is a plain flag, such as --binary.
    if (i + 1 < argc && std::strcmp(argv[i + 1], name) == 0) {
        if (value) {
            if (i + 2 >= argc)
                throw UsageError{std::string(name) + ": missing value"};
            *value = argv[i + 2];
            i += 2;
        } else {
            i += 1;
        }
        return true;
    }
    return false;
}

// Only tells whether a rule name could be an algorithmic one such as n(3323). A file name may
// contain parentheses too, so --rule also asks whether a file of that name exists.
bool hasParens(const std::string& s) { return s.find('(') != std::string::npos && s.find(')') != std::string::npos; }

class Progress {
public:
    // No bar is drawn when standard error is not a terminal, which keeps redirected output clear
    // of it, nor for fewer than two generations. The second condition also guarantees that update
    // never divides by a total of zero.
    explicit Progress(long long total) : total(total), shown(isatty(2) && total >= 2)
    {
        start = last = std::chrono::steady_clock::now();
    }
    void update(long long done)
    {
        if (!shown)
            return;
        auto now = std::chrono::steady_clock::now();
        // At most ten redraws a second, so that drawing does not slow down a fast run. The final
        // update is let through whatever the time, otherwise the bar could stop short of full and
        // its line would not be ended.
        if (done != total && now - last < std::chrono::milliseconds(100))
            return;
        last = now;
        double secs = std::chrono::duration<double>(now - start).count();
        double rate = secs > 0 ? double(done) / secs : 0;
        // The product is computed in long long because done is one, so 30 times a large count does
        // not overflow. With 500 of 2000 done, filled is 7: the precision prints 7 signs of the
        // bar text and the field width adds 23 blanks. width must not exceed the length of that
        // text.
        int width = 30, filled = int(width * done / total);
        std::fprintf(stderr, "\r[%.*s%*s] %lld/%lld generations, %.0f/s", filled,
                     "==============================", width - filled, "", done, total, rate);
        if (done == total)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    long long total;
    bool shown;
    std::chrono::steady_clock::time_point start, last;
};

// Counts halts, so that a run stops where the desktop program's run loop would.
CountingShellHooks cliHooks;

bool runGenerations(long long n)
{
    Progress progress(n);
    // haltCalls only grows in meaning by comparison: the count before the run is kept, so halts
    // made by earlier commands, many of which call halt themselves, do not stop this one.
    const int halts = cliHooks.haltCalls;
    for (long long k = 0; k < n;) {
        // A few thousand generations at a time at most, for the progress bar.
        k += generationSteps(long(std::min<long long>(n - k, 4096)));
        progress.update(k);
        // Halted (a generation refused, a module that faulted, a log that could not be
        // written): the reason was reported once, and the run ends there.
        if (cliHooks.haltCalls != halts)
            break;
    }
    // True even after a halt. The failure is then seen by kinetaCliMain through the message that
    // was reported, not through this result.
    return true;
}

// zoom 1 or 2: the window's picture; -k: the world zoomed out to 1:k.
bool screenshot(const std::string& file, int zoom)
{
    bool written = false;
    // Pictures are drawn with 16-bit sides.
    if (zoom > 0 && (amap.width() * zoom > 32767 || amap.height() * zoom > 32767)) {
        // The limit matters only for enlarged pictures of the largest worlds: 16384 cells at zoom
        // 1 fit, but at zoom 2 they need 32768 pixels, one too many. Negative zooms shrink the
        // picture and skip the test.
        fail("cannot write screenshot " + file +
             ": a picture is at most 32767 pixels a side; zoom out with --zoom 1:K");
        return false;
    }
    if (zoom < 0) {
        // reducedPixels sets the picture's sides as well as its pixels, so the file is written
        // with those values and not with sides worked out here.
        int w = 0, h = 0;
        const std::vector<uint32_t> px = reducedPixels(-zoom, &w, &h);
        written = writePng(file.c_str(), w, h, px);
    } else {
        written = writePng(file.c_str(), amap.width() * zoom, amap.height() * zoom, windowPixels(zoom));
    }
    if (!written) {
        fail("cannot write screenshot " + file);
        return false;
    }
    return true;
}

// Nothing ties this text to parse: an option added, renamed or given other limits there has to be
// changed here by hand.
const char* helpText =
    "usage: kineta-cli [COMMAND]...\n"
    "       kineta-cli info FILE [--json] [--strict]\n"
    "       kineta-cli explore [OPTION]... --out DIR   (see kineta-cli explore --help)\n"
    "\n"
    "The world starts as the desktop program's does (plane 0 random, identity rule,\n"
    "default palette); the commands then run in the order given.\n"
    "\n"
    "  --size WxH                 a new empty world of W x H cells (8 to 16384 a side; the default\n"
    "                             is 320x200); the rule, palette and wrap mode stay, the count is 0\n"
    "  --size fit                 the next pattern loaded sets the world's size to its own\n"
    "  --threads N                threads a generation of a large world is split over (default:\n"
    "                             KINETA_THREADS, else the cores this process may use)\n"
    "  --seed N                   seed the random sources with N and rebuild the start-up world\n"
    "  --rule FILE|NAME           Load Rule (a name such as 'n(3323)' that names no file is an\n"
    "                             algorithmic rule; B3/S23, B2-a/S12, MAP..., 23/3/8 and the like\n"
    "                             are rule strings)\n"
    "  --random-rule              Random Rule\n"
    "  --pattern FILE             Load Pattern (.jcp, .bmp, .rle, .cells, .lif, .mc, .mcl,\n"
    "                             .png, or any of them gzipped)\n"
    "  --palette FILE             Load Colour Palette\n"
    "  --world TYPE               2d, sum8, sum4, 1d8, 1d4, 1d2 or user (the World menu)\n"
    "  --wrap on|off              wrap the world at its edges or not\n"
    "  --random-map               Random Map\n"
    "  --swap-planes              Swap Planes 0 and 1\n"
    "  --scroll DIR N             scroll up, down, left or right by N cells\n"
    "  --texture SPEC             Bit Plane Texture Apply, e.g. init=0-1,density=25,input=2,h=4-5,v=6\n"
    "  --planes OP ARGS           Bit Plane Editor: and|or|xor|copy|swap SRC DST; clear|set|invert PLANES;\n"
    "                             random PLANES PERCENT; store|recall|bufswap MAP BUF; store|recall|bufswap all\n"
    "  -n N, --run N              run N generations\n"
    "  --step                     run one generation\n"
    "  --reset                    set the generation count to 0\n"
    "  --histogram on|off         Show Histogram\n"
    "  --save-rule FILE           Save Rule\n"
    "  --save-experiment FILE     Save Experiment\n"
    "  --save-pattern FILE [--format binz|bin|asciiz|ascii|bmp|rle|png|cells|mc|life|mcl]\n"
    "                             Save Pattern (default by extension: .bmp, .rle, .png, .cells,\n"
    "                             .mc, .lif/.life (Life 1.06), .mcl (MCell); else binz)\n"
    "  --save-palette FILE [--binary]  Save Colour Palette (ASCII unless --binary)\n"
    "  --log FILE                 open a population log\n"
    "  --log-every N              write a population record every N generations (0 = on demand)\n"
    "  --dump-population          write one population record\n"
    "  --close-log                close the population log\n"
    "  --screenshot FILE.png [--zoom 1|2|1:K]  what the window shows, as a PNG; 1:K (K = 2, 4,\n"
    "                             ... 64) zooms out, a pixel showing the largest state of its\n"
    "                             K x K block of cells\n"
    "  --movie FILE.avi           start recording a movie (a frame now and one per generation)\n"
    "  --movie-stop               finish the movie\n"
    "  --evaluator FILE.jco       Load User Evaluator (a plug-in library or an own-code module)\n"
    "  --allow-native-evaluators  let rule files load the evaluator libraries they name\n"
    "  --table-path               compute the default world through the rule table only, never\n"
    "                             bit-parallel (the same bytes, slower; also KINETA_TABLE_PATH=1)\n"
    "                             (native code; own-code modules always run in the sandbox)\n"
    "  --module-budget MS         processor time one generation of an own-code module may\n"
    "                             take, in milliseconds (default 1000, or KINETA_MODULE_BUDGET)\n"
    "  --keep-going               go on after a command fails (exit status 1 at the end)\n"
    "  --strict                   a warning fails its command as an error does (warnings: a\n"
    "                             pattern cropped to the world, a file's rule or letters this\n"
    "                             program cannot use, a grid of another size; also for info)\n"
    "  --help                     this text\n"
    "  --version                  the version\n"
    "\n"
    "Environment: KINETA_MODULE_BUDGET=MS sets the own-code budget (the option wins).\n"
    "\n"
    "Exit status: 0 success, 1 a command failed, 2 a usage error.\n";

// The own-code budget the command line set; 0: the environment's or the default.
uint32_t moduleBudget = 0;

// Goes through the line once, from left to right. Values are checked here where that needs no
// world; whatever depends on the world's state, such as an open log or a bound evaluator, is
// tested inside the step, since earlier steps of the same line may change it.
std::vector<Step> parse(int argc, char** argv, bool& keepGoing, bool& allowNative)
{
    std::vector<Step> steps;
    // The closures run after parse has returned, so they must capture their values by copy. A
    // reference to a local such as file or n would be dangling by then.
    auto add = [&](const std::string& what, std::function<bool()> fn) { steps.push_back({what, std::move(fn)}); };

    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--keep-going") {
            keepGoing = true;
        } else if (opt == "--strict") {
            // Read by main before the commands run.
        } else if (opt == "--allow-native-evaluators") {
            allowNative = true;
        } else if (opt == "--module-budget") {
            // Stored at once rather than as a step, because the processor for own-code modules is
            // created with this budget before the first step runs. The lower limit of 1 keeps 0
            // free to mean that the option was not given.
            moduleBudget = uint32_t(
                parseNumber(opt, needArg(i, argc, argv, opt, "milliseconds"), 1, MAX_MODULE_BUDGET_MS));
        } else if (opt == "--table-path") {
            // Takes effect during parsing and so holds for the whole run, the start-up world
            // included, wherever it stands in the line. --threads works the same way, and when it
            // is repeated the last one counts.
            setBitParallel(false);
        } else if (opt == "--threads") {
            const std::string v = needArg(i, argc, argv, opt, "thread count");
            const std::optional<int> n = parseThreadCount(v);
            if (!n)
                throw UsageError{opt + ": expected a whole number from 1 to 256, not '" + v + "'"};
            amap.setthreads(*n);
        } else if (opt == "--size") {
            const std::string v = needArg(i, argc, argv, opt, "world size");
            if (v == "fit") {
                // Only sets a flag for a later load to act on. An explicit size given afterwards
                // clears it, so in "--size fit --size 64x64" the second option wins.
                add(opt + " " + v, [] {
                    amap.fitnext = True;
                    return true;
                });
            } else {
                std::string why;
                // The size is checked while parsing, and why receives the reason for a refusal.
                // The closure keeps a copy of the optional, which is known to hold a value from
                // here on.
                const std::optional<Geometry> g = parseWorldSize(v, &why);
                if (!g)
                    throw UsageError{opt + ": " + why};
                add(opt + " " + v, [g] {
                    halt();
                    amap.fitnext = False;
                    if (!resizeWorld(*g)) {
                        fail("no memory for a world of " + std::to_string(g->width()) + " x " +
                             std::to_string(g->height()) + " cells");
                        return false;
                    }
                    return true;
                });
            }
        } else if (opt == "--evaluator") {
            std::string file = needArg(i, argc, argv, opt, "evaluator file");
            add(opt + " " + file, [file] {
                halt();
                Boolean ok = arule.loadcode(file.c_str(), 0);
                // The flag is taken from what arule holds after the attempt, not from ok, so it
                // matches the evaluator that is really bound even when the load failed.
                owncode = arule.hasown();
                slapdash();
                return ok == True;
            });
        } else if (opt == "--seed") {
            uint32_t seed = uint32_t(parseNumber(opt, needArg(i, argc, argv, opt, "seed"), 0, 0xFFFFFFFFll));
            add(opt, [seed] {
                seedWorld(seed);
                return true;
            });
        } else if (opt == "--rule") {
            std::string name = needArg(i, argc, argv, opt, "rule file or name");
            add(opt + " " + name, [name] {
                halt();
                // An existing file wins over the algorithmic reading: "n(3323)" is built as a rule
                // only if no file has that name. The file system is asked when the step runs, so a
                // rule file saved earlier in the same line is found.
                if (hasParens(name) && !nameExists(name.c_str())) {
                    Boolean ok = arule.load(name.c_str());
                    owncode = False;
                    if (!ok)
                        fail("'" + name + "' is not an algorithmic rule that can be built");
                    return ok == True;
                }
                // The rule is loaded before rulemodes is given the same name. This path returns
                // true in any case, so only a message counted by kinetaCliMain can make the step
                // fail.
                arule.load(name.c_str());
                rulemodes(name.c_str());
                return true;
            });
        } else if (opt == "--random-rule") {
            add(opt, [] {
                randomRule();
                return true;
            });
        } else if (opt == "--pattern") {
            std::string file = needArg(i, argc, argv, opt, "pattern file");
            add(opt + " " + file, [file] {
                halt();
                Boolean ok = amap.load(file.c_str(), 0);
                slapdash();
                return ok == True;
            });
        } else if (opt == "--palette") {
            std::string file = needArg(i, argc, argv, opt, "palette file");
            add(opt + " " + file, [file] {
                halt();
                Boolean ok = ascreen.load_pal(file.c_str(), 0);
                slapdash();
                return ok == True;
            });
        } else if (opt == "--world") {
            std::string t = needArg(i, argc, argv, opt, "world type");
            // An unknown type is a usage error, found before anything runs. Only the command
            // number is captured, so the step does not depend on the choice entry.
            const WorldTypeChoice* choice = worldTypeChoice(t);
            if (!choice)
                throw UsageError{opt + ": unknown world type '" + t + "' (2d, sum8, sum4, 1d8, 1d4, 1d2, user)"};
            const int command = choice->command;
            add(opt + " " + t, [command] {
                // The menu offers the user-evaluator world only while an evaluator is bound.
                if (command == cmd::WorldEvaluator && !arule.hasown()) {
                    fail("--world user: no user evaluator is loaded");
                    return false;
                }
                worldCommand(command);
                return true;
            });
        } else if (opt == "--wrap") {
            std::string v = needArg(i, argc, argv, opt, "on or off");
            if (v != "on" && v != "off")
                throw UsageError{opt + ": expected on or off, not '" + v + "'"};
            Boolean want = v == "on" ? True : False;
            add(opt + " " + v, [want] {
                if (isSumWorld(currentWorldType())) {
                    // Grayed in the menu: the neighbour-sum worlds always wrap.
                    fail("--wrap: the neighbour-sum worlds always wrap");
                    return false;
                }
                // cmd::Wrap carries no wanted state, so it is sent only when the present setting
                // differs. Asking for "on" when wrapping is already on therefore leaves it on.
                if (amap.torus() != want)
                    worldCommand(cmd::Wrap);
                return true;
            });
        } else if (opt == "--random-map") {
            add(opt, [] {
                randomMap();
                return true;
            });
        } else if (opt == "--swap-planes") {
            add(opt, [] {
                swapPlanes01();
                return true;
            });
        } else if (opt == "--scroll") {
            std::string dir = needArg(i, argc, argv, opt, "direction");
            // The direction is settled before the count is read, because it picks the upper limit:
            // the height for up and down, the width for left and right. A count of 0 is refused.
            bool vertical = dir == "up" || dir == "down";
            if (!vertical && dir != "left" && dir != "right")
                throw UsageError{opt + ": unknown direction '" + dir + "' (up, down, left, right)"};
            int16_t n = int16_t(
                parseNumber(opt, needArg(i, argc, argv, opt, "count"), 1, vertical ? WORLD_H : WORLD_W));
            add(opt + " " + dir, [dir, n] {
                if (dir == "up")
                    amap.scroll_up(n);
                else if (dir == "down")
                    amap.scroll_down(n);
                else if (dir == "left")
                    amap.scroll_left(n);
                else
                    amap.scroll_right(n);
                return true;
            });
        } else if (opt == "--texture") {
            std::string spec = needArg(i, argc, argv, opt, "texture specification");
            // The flags tell a row that was not given from one given as "none", which is a real
            // setting and must replace the present one. If a key is repeated, the last value
            // stays.
            struct Given {
                bool init = false, input = false, h = false, v = false, density = false;
                PlaneRun rinit, rinput, rh, rv;
                uint32_t percent = 0;
            } g;
            size_t pos = 0;
            // Unlike in parsePlanes the test is <, so one comma at the end is accepted, and an
            // empty specification gives no items: the step then applies the present settings
            // unchanged. An empty item in the middle has no equals sign and is refused.
            while (pos < spec.size()) {
                size_t comma = spec.find(',', pos);
                std::string item = spec.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                pos = comma == std::string::npos ? spec.size() : comma + 1;
                // A bare plane after a comma continues the previous list ("h=1,2" is not a run
                // anyway), so every item must name its row.
                size_t eq = item.find('=');
                if (eq == std::string::npos)
                    throw UsageError{opt + ": '" + item + "' is not KEY=VALUE"};
                std::string key = item.substr(0, eq), val = item.substr(eq + 1);
                std::string where = opt + " " + key;
                if (key == "init") {
                    g.init = true;
                    g.rinit = parseRun(where, val);
                } else if (key == "input") {
                    g.input = true;
                    g.rinput = parseRun(where, val);
                } else if (key == "h") {
                    g.h = true;
                    g.rh = parseRun(where, val);
                } else if (key == "v") {
                    g.v = true;
                    g.rv = parseRun(where, val);
                } else if (key == "density") {
                    g.density = true;
                    g.percent = uint32_t(parseNumber(where, val, 0, 100000));
                } else
                    throw UsageError{opt + ": unknown key '" + key + "' (init, input, h, v, density)"};
            }
            add(opt + " " + spec, [g] {
                // Rows not given keep what the dialog would show for them.
                TextureSettings t = currentTextureSettings();
                // The present settings are read when the step runs, not while parsing, so changes
                // made by earlier steps are seen. Only the rows that were given are replaced.
                if (g.init)
                    t.initial = g.rinit;
                if (g.input)
                    t.input = g.rinput;
                if (g.h)
                    t.horizontal = g.rh;
                if (g.v)
                    t.vertical = g.rv;
                if (g.density)
                    t.densityPercent = g.percent;
                // This can be tested only after merging, because a given row may clash with one
                // that was kept: "init=2" is fine alone but not while the input row still holds
                // plane 2. Nothing is applied when the test fails.
                if (!textureRowsApart(t)) {
                    fail("--texture: the initial random and random input planes may not share planes "
                         "with each other or with the textures");
                    return false;
                }
                textureApply(t);
                slapdash();
                return true;
            });
        } else if (opt == "--planes") {
            std::string op = needArg(i, argc, argv, opt, "operation");
            std::string where = opt + " " + op;
            if (op == "and" || op == "or" || op == "xor" || op == "copy" || op == "swap") {
                int s = parsePlane(where, needArg(i, argc, argv, where, "source plane"));
                int d = parsePlane(where, needArg(i, argc, argv, where, "destination plane"));
                PlaneOp po = op == "and"    ? PO_AND
                             : op == "or"   ? PO_OR
                             : op == "xor"  ? PO_XOR
                             : op == "copy" ? PO_COPY
                                            : PO_SWAP;
                add(where, [po, s, d] {
                    // A plane number becomes a mask with one bit, so plane 3 is 0x08, and byteOf
                    // then converts it from the state form to the form the plane functions take.
                    // The same conversion is needed for the masks built by parsePlanes.
                    planeOperation(po, byteOf(uint8_t(1u << s)), byteOf(uint8_t(1u << d)));
                    return true;
                });
            } else if (op == "clear" || op == "set" || op == "invert") {
                uint8_t m = parsePlanes(where, needArg(i, argc, argv, where, "planes"));
                // parsePlanes accepts "none" because an empty texture row has a meaning; an
                // operation on no planes has none, so it is refused here.
                if (!m)
                    throw UsageError{where + ": no planes given"};
                PlaneInit pi = op == "clear" ? PI_CLEAR : op == "set" ? PI_SET : PI_INVERT;
                add(where, [pi, m] {
                    planeInitialise(pi, byteOf(m));
                    return true;
                });
            } else if (op == "random") {
                uint8_t m = parsePlanes(where, needArg(i, argc, argv, where, "planes"));
                if (!m)
                    throw UsageError{where + ": no planes given"};
                uint32_t pc = uint32_t(parseNumber(where, needArg(i, argc, argv, where, "percentage"), 0, 100000));
                add(where, [m, pc] {
                    planeRandom(byteOf(m), pc);
                    return true;
                });
            } else if (op == "store" || op == "recall" || op == "bufswap") {
                std::string first = needArg(i, argc, argv, where, "map plane or 'all'");
                // "all" covers both rows, so no buffer plane is read after it and the next word is
                // already the next option. A single map plane must be followed by its buffer
                // plane.
                bool all = first == "all";
                int p = 0, b = 0;
                if (!all) {
                    p = parsePlane(where, first);
                    b = parsePlane(where, needArg(i, argc, argv, where, "buffer plane"));
                }
                // Only the map's mask goes through byteOf; the buffer's mask stays in state form,
                // so buffer plane 3 is simply 0x08. With "all" both masks are 0xFF and the last
                // argument tells the functions so.
                add(where, [op, all, p, b] {
                    // "All planes" checks every box of both rows before the transfer.
                    uint8_t pm = all ? 0xFF : byteOf(uint8_t(1u << p)), bm = all ? 0xFF : uint8_t(1u << b);
                    Boolean a = all ? True : False;
                    if (op == "store")
                        bufferStore(pm, bm, a);
                    else if (op == "recall")
                        bufferRecall(pm, bm, a);
                    else
                        bufferSwap(pm, bm, a);
                    return true;
                });
            } else {
                throw UsageError{opt + ": unknown operation '" + op + "'"};
            }
        } else if (opt == "-n" || opt == "--run") {
            long long n = parseNumber(opt, needArg(i, argc, argv, opt, "generation count"), 0, 2147483647ll);
            add(opt, [n] { return runGenerations(n); });
        } else if (opt == "--step") {
            add(opt, [] {
                halt();
                generationStep();
                return true;
            });
        } else if (opt == "--reset") {
            add(opt, [] {
                ascreen.setgeneration(0);
                return true;
            });
        } else if (opt == "--histogram") {
            std::string v = needArg(i, argc, argv, opt, "on or off");
            if (v != "on" && v != "off")
                throw UsageError{opt + ": expected on or off, not '" + v + "'"};
            Boolean on = v == "on" ? True : False;
            add(opt + " " + v, [on] {
                amap.sethisto(on);
                return true;
            });
        } else if (opt == "--save-rule") {
            std::string file = needArg(i, argc, argv, opt, "file");
            add(opt + " " + file, [file] {
                halt();
                return arule.dump(file.c_str(), False) == True;
            });
        } else if (opt == "--save-experiment") {
            std::string file = needArg(i, argc, argv, opt, "file");
            add(opt + " " + file, [file] {
                halt();
                return saveExperiment(file.c_str()) == True;
            });
        } else if (opt == "--save-pattern") {
            std::string file = needArg(i, argc, argv, opt, "file");
            std::string format;
            // A form taken from the file name goes through the same lookup by name as one given
            // with --format, so both end in one check. The step keeps the pointer it gets, so the
            // entry must stay alive until the step has run.
            if (!takeModifier(i, argc, argv, "--format", &format))
                format = interop::patternFormForFile(file).name;
            const interop::PatternForm* form = interop::patternFormNamed(format);
            if (!form)
                throw UsageError{"--format: unknown pattern format '" + format + "' (" + interop::patternFormNames() +
                                 ")"};
            add(opt + " " + file, [file, form] {
                halt();
                return savePatternAs(file.c_str(), *form) == True;
            });
        } else if (opt == "--save-palette") {
            std::string file = needArg(i, argc, argv, opt, "file");
            Boolean binary = takeModifier(i, argc, argv, "--binary", nullptr) ? True : False;
            add(opt + " " + file, [file, binary] {
                halt();
                return ascreen.dump_pal(file.c_str(), 0, binary) == True;
            });
        } else if (opt == "--log") {
            std::string file = needArg(i, argc, argv, opt, "file");
            add(opt + " " + file, [file] {
                // A log that is still open is closed first, by passing a null name, so a second
                // --log switches files. --close-log uses the same call and succeeds quietly when
                // no log is open.
                if (amap.pophfile())
                    amap.pophist(nullptr);
                return amap.pophist(file.c_str()) == True;
            });
        } else if (opt == "--log-every") {
            int16_t n = int16_t(parseNumber(opt, needArg(i, argc, argv, opt, "generation count"), 0, 32767));
            add(opt, [n] {
                // Tested when the step runs, since a --log earlier in the line opens its file only
                // then. The order of the options therefore matters: --log has to come before
                // --log-every.
                if (!amap.pophfile()) {
                    fail("--log-every: no population log is open");
                    return false;
                }
                ascreen.setpopfreq(n);
                return true;
            });
        } else if (opt == "--dump-population") {
            add(opt, [] {
                if (!amap.pophfile()) {
                    fail("--dump-population: no population log is open");
                    return false;
                }
                ascreen.dumphist();
                return true;
            });
        } else if (opt == "--close-log") {
            add(opt, [] {
                if (amap.pophfile())
                    amap.pophist(nullptr);
                return true;
            });
        } else if (opt == "--screenshot") {
            std::string file = needArg(i, argc, argv, opt, "file");
            std::string z = "1";
            // z keeps its default of "1" when no --zoom follows.
            takeModifier(i, argc, argv, "--zoom", &z);
            // 1 or 2 cells per pixel as the window shows them, or 1:k zoomed out (k a power of
            // two up to 64): one pixel per k x k block.
            int zoom = 0;
            if (z == "1" || z == "2") {
                zoom = z == "2" ? 2 : 1;
            } else if (z.size() > 2 && z.compare(0, 2, "1:") == 0) {
                const std::string k = z.substr(2);
                // The text is compared with each permitted number as written, so "1:8" gives -8,
                // while "1:3" and "1:08" match nothing and leave zoom at 0, which is the mark for
                // an invalid value. The minus sign tells screenshot to shrink instead of enlarge.
                for (int c = 2; c <= MAX_REDUCTION; c *= 2)
                    if (k == std::to_string(c))
                        zoom = -c;
            }
            if (zoom == 0)
                throw UsageError{"--zoom: expected 1, 2 or 1:K with K one of 2, 4, 8, 16, 32, 64, not '" + z + "'"};
            add(opt + " " + file, [file, zoom] { return screenshot(file, zoom); });
        } else if (opt == "--movie") {
            std::string file = needArg(i, argc, argv, opt, "file");
            add(opt + " " + file, [file] {
                Boolean ok = ascreen.makemovie(file.c_str());
                // The repaint after the file dialog gives the movie its first frame.
                if (ok)
                    paintWork();
                return ok == True;
            });
        } else if (opt == "--movie-stop") {
            add(opt, [] {
                // Stopping when no movie is being recorded is not an error; the step just
                // succeeds.
                if (ascreen.shooting())
                    ascreen.makemovie(nullptr);
                return true;
            });
        } else if (opt == "--format" || opt == "--binary" || opt == "--zoom") {
            // A modifier in its proper place is consumed by takeModifier and never gets here. One
            // that does, as in "--zoom 2 --screenshot a.png", stands before its command or after
            // one that does not take it.
            throw UsageError{opt + ": belongs right after the command it modifies"};
        } else {
            throw UsageError{"unknown argument '" + opt + "'"};
        }
    }
    return steps;
}

}  // namespace

int kinetaCliMain(int argc, char** argv)
{
    // Recognised only as the first argument, and answered before any hook is installed or a world
    // is made. Further along the line, parse treats it as an unknown argument.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(helpText, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kineta-cli %s\n", KINETA_VERSION);
        return 0;
    }

    // A save past the file-size limit then fails with its message instead of ending the tool.
    std::signal(SIGXFSZ, SIG_IGN);

    ConsoleMessageSink sink;
    MessageSink* previous = setMessageSink(&sink);
    // Puts the former message sink back on every return path, of which there are several below. It
    // is declared after sink and so destroyed before it, which means the global pointer never
    // refers to a dead object.
    struct Restore {
        MessageSink* p;
        ~Restore() { setMessageSink(p); }
    } restore{previous};

    // Searched for in the whole line before anything is carried out, so strictness applies from
    // the first command on and to info and explore as well, which leave before parse is called.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--strict") == 0)
            sink.strict = true;
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) {
        bool json = false;
        std::vector<std::string> files;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--json") == 0)
                json = true;
            else if (std::strcmp(argv[i], "--strict") == 0)
                continue;
            else
                files.push_back(argv[i]);
        }
        // Every word other than the two flags was collected as a file name, a misspelt flag
        // included, so such a word leads to this usage error when a file is named too.
        if (files.size() != 1) {
            fail("info: expected one file");
            return 2;
        }
        return describeFile(files[0].c_str(), json, sink.messages);
    }

    if (argc >= 2 && std::strcmp(argv[1], "explore") == 0)
        return exploreCommand(argc - 2, argv + 2);

    bool keepGoing = false, allowNative = false;
    std::vector<Step> steps;
    try {
        // All arguments are parsed before the world exists, so a usage error returns with no world
        // to close and only the message sink to restore.
        steps = parse(argc, argv, keepGoing, allowNative);
    } catch (const UsageError& e) {
        fail(e.message);
        std::fprintf(stderr, "Try 'kineta-cli --help'.\n");
        return 2;
    }

    ConsoleQuestionSink questions(sink);
    // Set after parsing is complete, so the permission covers the whole run even if the option
    // stands behind the rule file that needs it.
    questions.allowNative = allowNative;
    QuestionSink* previousQuestions = setQuestionSink(&questions);
    // Own-code modules run in the emulator, in a child process so that a module that
    // crashes it cannot end the run; it must outlive every bound module.
    IsolatedOwnCodeCpu cpu(moduleBudget ? moduleBudget : moduleBudgetFromEnvironment());
    OwnCodeCpu* previousCpu = setOwnCodeCpu(&cpu);

    ShellHooks* previousHooks = setShellHooks(&cliHooks);
    // The sinks, the processor and the shell hooks are in place by now, so whatever making the
    // world reports, asks or halts already goes to this tool's own versions.
    startupWorld(tickCount());
    int status = 0;
    for (Step& s : steps) {
        // The count is compared before and after, so a step that returns true but reported
        // something still counts as failed. The status is never set back to 0: with --keep-going,
        // one failed step among ten good ones still makes the tool exit with 1.
        int before = sink.messages;
        bool ok = s.run();
        if (!ok || sink.messages != before) {
            status = 1;
            if (!keepGoing) {
                fail(s.what + " failed; stopping");
                // Leaves the loop rather than the function, because the world must still be closed
                // and the hooks restored below.
                break;
            }
        }
    }
    // Before the emulator and the question sink go: they serve a bound evaluator.
    closeWorld();
    // The former hooks go back before the local objects they replaced are destroyed. The message
    // sink is last, through restore, so messages from closing the world are still printed; they no
    // longer change the status.
    setShellHooks(previousHooks);
    setOwnCodeCpu(previousCpu);
    setQuestionSink(previousQuestions);
    return status;
}
