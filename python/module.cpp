// kineta._kineta: the workbench for Python. One Workbench drives the program's one world
// (the global rule, map and screen) through the same core calls as kineta-cli; arrays are
// NumPy copies of the world except `table`, a view of the rule's table that lives as long
// as the process. The pure Python part (kineta/__init__.py) makes Workbench a singleton.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <strings.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/experiment.h"
#include "display/painter.h"
#include "display/palette.h"
#include "display/reduce.h"
#include "display/screen.h"
#include "display/screenshot.h"
#include "engine/bandpool.h"
#include "engine/geometry.h"
#include "engine/kernels.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "engine/sized.h"
#include "engine/worldmode.h"
#include "explore/measure.h"
#include "interop/pattern.h"
#include "world/commands.h"
#include "world/foreignpattern.h"
#include "interop/rulestring.h"
#include "platform/owncodecpu.h"
#include "platform/readfile.h"
#include "platform/threads.h"
#include "platform/tickcount.h"
#include "platform/unicorn/isolatedcpu.h"
#include "python/docstrings.h"
#include "python/research.h"
#include "python/seams.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "rules/rulename.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace py = pybind11;

namespace {
// A path argument as it is given (str, bytes or os.PathLike); pathArg reads it.
struct PathArg {
    // Holds a counted reference, so the argument stays alive while the method runs. The text is
    // taken out later, in the method body, where an unusable path can raise its own error.
    py::object value;
};
}  // namespace

namespace pybind11::detail {
// Signatures read "path: str | os.PathLike" rather than a C++ type.
template <>
struct type_caster<PathArg> {
    // The macro declares a member named value of type PathArg, which is why load writes to
    // value.value.
    PYBIND11_TYPE_CASTER(PathArg, const_name("str | os.PathLike"));
    bool load(handle src, bool);
    // Paths only travel from Python into C++ here, so the way back simply gives None.
    static handle cast(const PathArg&, return_value_policy, handle) { return none().release(); }
};
}  // namespace pybind11::detail

namespace {

// The three types are plain pointers holding references that module initialisation takes and does
// not give back. A static py::object would drop its reference at static destruction, when the
// interpreter may already be gone.
PyObject* errorType = nullptr;       // kineta.Error
PyObject* fileErrorType = nullptr;   // kineta.FileError: kineta.Error and OSError
PyObject* diagnosticType = nullptr;  // kineta.Diagnostic: a UserWarning

// A failure with the program's own message; file names the file that caused it, if any.
struct Failure {
    // Becomes the text of the Python exception.
    std::string message;
    // Empty selects kineta.Error; anything else selects kineta.FileError and becomes its filename
    // attribute.
    std::string file;
};

using StateArray = py::array_t<uint8_t, py::array::c_style>;

// The world's size and plane layout; arrays of the world have shape (height, width).
const Geometry& geo() { return amap.geometry(); }
py::ssize_t worldH() { return py::ssize_t(amap.height()); }
py::ssize_t worldW() { return py::ssize_t(amap.width()); }

// Cells of each state in the world as it is now (the 320 x 200 world's on this thread alone).
void countStates(uint64_t counts[256])
{
    histSized(geo(), amap.oldv(), counts, geo().isDefault() ? nullptr : amap.pool());
}

// A path argument: str, bytes or os.PathLike. A NUL inside would name another file.
std::string pathArg(const PathArg& a)
{
    py::handle h = a.value;
    // os.fspath does the type check: it passes str and bytes through, asks a PathLike for its path
    // and raises TypeError for anything else.
    py::object p = py::module_::import("os").attr("fspath")(h);
    // Bytes are taken as they are; a str is encoded as UTF-8.
    std::string s = py::isinstance<py::bytes>(p) ? std::string(py::bytes(p)) : std::string(py::str(p));
    if (s.find('\0') != std::string::npos)
        throw py::value_error("embedded null character in path");
    // An empty path has to stop here: arule.load takes the empty name as a request for the
    // starting rule, and a Failure with an empty file no longer counts as a file error.
    if (s.empty())
        throw py::value_error("empty path");
    return s;
}

// Planes as a state-form mask 0..255 (the Python side turns lists and ranges into masks).
uint8_t maskArg(int mask, const char* what)
{
    if (mask < 0 || mask > 255)
        throw py::value_error(std::string(what) + ": plane mask " + std::to_string(mask) +
                              " is out of range (0 to 255)");
    return uint8_t(mask);
}

// Any Python integer (not a bool) as a Python int; TypeError for anything else.
py::int_ integerArg(py::handle h, const char* what)
{
    if (py::isinstance<py::bool_>(h) || !PyIndex_Check(h.ptr()))
        throw py::type_error(std::string(what) + " must be an integer, not " +
                             std::string(py::str(h.get_type().attr("__name__"))));
    py::int_ v = py::reinterpret_steal<py::int_>(PyNumber_Index(h.ptr()));
    if (!v)
        throw py::error_already_set();
    return v;
}

// A whole number from lo to hi given as any Python integer; the message states the range.
long long rangeArg(py::handle h, const char* what, long long lo, long long hi)
{
    py::int_ v = integerArg(h, what);
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow || n < lo || n > hi)
        throw py::value_error(std::string(what) + " " + std::string(py::str(v)) + " is out of range (" +
                              std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return n;
}

uint32_t seedArg(py::handle h) { return uint32_t(rangeArg(h, "seed", 0, 0xFFFFFFFFll)); }

int planeArg(int k, const char* what)
{
    // The range keeps 1u << k within one byte for the callers that build a mask from it.
    if (k < 0 || k > 7)
        throw py::value_error(std::string(what) + ": plane " + std::to_string(k) + " is out of range (0 to 7)");
    return k;
}

PlaneRun runArg(int mask, const char* what)
{
    // The run found in the mask is turned back into a mask and compared with the whole: 0x0E
    // (planes 1 to 3) comes back equal, 0x05 (planes 0 and 2) has a gap and is refused.
    uint8_t m = maskArg(mask, what);
    PlaneRun r = firstRun(m);
    if (runMask(r) != m)
        throw py::value_error(std::string(what) + ": the planes are not one run of adjacent planes");
    return r;
}

std::string shapeText(const py::array& a)
{
    // Spelt as Python spells a tuple: (200, 320), but (256,) with a comma for a single dimension.
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        s += (i ? ", " : "") + std::to_string(a.shape(i));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// An array argument of the given shape whose dtype is one of those accepted.
py::array arrayArg(py::handle h, const char* what, std::initializer_list<py::ssize_t> shape, bool allowBool)
{
    if (!py::isinstance<py::array>(h))
        throw py::type_error(std::string(what) + " must be a NumPy array, not " +
                             std::string(py::str(h.get_type().attr("__name__"))));
    py::array a = py::reinterpret_borrow<py::array>(h);
    bool okType = a.dtype().is(py::dtype::of<uint8_t>()) || (allowBool && a.dtype().is(py::dtype::of<bool>()));
    if (!okType)
        throw py::type_error(std::string(what) + " must have dtype uint8" + (allowBool ? " or bool" : "") + ", not " +
                             std::string(py::str(a.dtype())));
    bool okShape = size_t(a.ndim()) == shape.size();
    size_t i = 0;
    for (py::ssize_t n : shape)
        okShape = okShape && a.shape(py::ssize_t(i++)) == n;
    if (!okShape) {
        std::string want = "(";
        i = 0;
        for (py::ssize_t n : shape)
            want += (i++ ? ", " : "") + std::to_string(n);
        want += shape.size() == 1 ? ",)" : ")";
        throw py::value_error(std::string(what) + " must have shape " + want + ", not " + shapeText(a));
    }
    return a;
}

// 8-bit colour to the palette's 6 bits, to the nearest step, so that the 8-bit form read
// from the palette goes back unchanged.
uint8_t nearest6(uint8_t v) { return uint8_t((unsigned(v) * 63u + 127u) / 255u); }

class Workbench {
public:
    Workbench()
    {
        // Thrown before any global setting is touched, so a refused second object leaves the first
        // one working.
        if (made)
            throw Failure{"there is one workbench per process: use kineta.Workbench()", ""};
        // Not cleared again, not even by shutdown: a process gets one workbench in its life.
        made = true;
        // Each setter returns what was installed before; the four results are kept for shutdown.
        previousSink = setMessageSink(&sink);
        previousQuestions = setQuestionSink(&questions);
        previousHooks = setShellHooks(&hooks);
        previousCpu = setOwnCodeCpu(&cpu);
        // Comes last so that the starting world is laid with the sinks and hooks already in place.
        startupWorld(tickCount());
    }

    // What kineta-cli does when its line is done; the atexit hook calls it.
    void shutdown()
    {
        if (down)
            return;
        down = true;
        // A run still going on in a daemon thread is asked to stop, and given the
        // interpreter to finish its generation with.
        if (runner.load() != std::thread::id()) {
            hooks.halted = true;
            py::gil_scoped_release release;
            for (int i = 0; i < 500 && runner.load() != std::thread::id(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        closeWorld();
        setOwnCodeCpu(previousCpu);
        setShellHooks(previousHooks);
        setQuestionSink(previousQuestions);
        setMessageSink(previousSink);
    }

    // Every method runs inside one Call: refused while another thread runs the world;
    // the messages it caused are raised and its diagnostics warned about when it ends.
    class Call {
    public:
        explicit Call(Workbench& wb, std::string file = "") : wb(wb), file(std::move(file))
        {
            if (wb.down)
                throw Failure{"the workbench has been shut down", ""};
            std::thread::id r = wb.runner.load();
            if (r != std::thread::id() && r != std::this_thread::get_id())
                throw Failure{"the workbench is running in another thread", ""};
            firstMessage = wb.sink.messages.size();
            firstDiagnostic = wb.sink.diagnostics.size();
        }
        // Raises what was reported since the call began. A failure carries the lines that
        // explain it (a missing file's reason) in its text instead of warning them apart.
        void finish()
        {
            auto& d = wb.sink.diagnostics;
            std::vector<std::string> diags(d.begin() + long(firstDiagnostic), d.end());
            d.resize(firstDiagnostic);
            for (std::string& text : diags)
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
            auto& m = wb.sink.messages;
            if (m.size() > firstMessage) {
                std::string text;
                for (size_t i = firstMessage; i < m.size(); ++i)
                    text += (text.empty() ? "" : "\n") + m[i];
                for (const std::string& line : diags)
                    text += "\n" + line;
                m.resize(firstMessage);
                throw Failure{text, file};
            }
            for (const std::string& text : diags)
                if (PyErr_WarnEx(diagnosticType, text.c_str(), 1) != 0)
                    throw py::error_already_set();
        }
        // The command failed without a message of its own.
        [[noreturn]] void fail(const std::string& text)
        {
            wb.sink.messages.resize(firstMessage);
            throw Failure{text, file};
        }
        ~Call()
        {
            // Left by an exception: drop what the call collected.
            if (wb.sink.messages.size() > firstMessage)
                wb.sink.messages.resize(firstMessage);
            if (wb.sink.diagnostics.size() > firstDiagnostic)
                wb.sink.diagnostics.resize(firstDiagnostic);
        }

    private:
        Workbench& wb;
        std::string file;
        // The sink sizes at the start of the call; entries from these indexes on belong to it.
        size_t firstMessage = 0, firstDiagnostic = 0;
    };

    // ---- seeds, rules and evaluators -------------------------------------------------

    // Back to the world the program starts with, seeded like kineta-cli --seed when asked.
    void restart(py::object seedValue)
    {
        std::optional<uint32_t> seed;
        if (!seedValue.is_none())
            seed = seedArg(seedValue);
        Call c(*this);
        halt();
        closeWorld();
        resetWorldMode();
        // The start-up world is 320 x 200. Going back to it frees a larger one's planes
        // first; the default world's planes always fit where the larger ones were.
        if (!geo().isDefault() && !resizeWorld(Geometry()))
            c.fail("there is not enough memory for the start-up world");
        // The map keeps its own copy of the initial fill, which the seeded start lays.
        amap.setirand(0, 0);
        amap.settorus(True);
        amap.sethisto(False);
        if (amap.buffer)
            std::memset(amap.buffer, 0, geo().used());
        resetPalette();
        ascreen.createPalette();
        ascreen.setpopfreq(0);
        startupWorld(tickCount());
        if (seed)
            seedWorld(*seed);
        ascreen.setgeneration(0);
        slapdash();
        c.finish();
    }

    void seed(py::handle value)
    {
        const uint32_t n = seedArg(value);
        Call c(*this);
        seedWorld(n);
        c.finish();
    }

    void loadRule(const PathArg& source, bool allowNative)
    {
        std::string name = py::isinstance<py::str>(source.value) ? std::string(py::str(source.value)) : pathArg(source);
        if (name.empty() || name.find('\0') != std::string::npos)
            throw py::value_error("a rule file or an algorithmic rule name is needed");
        // A name that names a file is that file, as in kineta-cli.
        bool algorithmic = name.find('(') != std::string::npos && name.find(')') != std::string::npos &&
                           !nameExists(name.c_str());
        // A name meant as a rule string that the parser refuses says what is wrong with it,
        // rather than that no such file exists.
        if (!algorithmic && !interop::looksLikeRuleString(name.c_str()) && meantAsRuleString(name)) {
            interop::RuleSpec spec;
            std::string error;
            if (!interop::parseRuleString(name, spec, error))
                throw Failure{"Cannot build the rule \"" + printable(name) + "\": " + printable(error) + ".", ""};
        }
        // A rule string's failure is not a file's.
        const bool file = !algorithmic && !interop::looksLikeRuleString(name.c_str());
        Call c(*this, file ? name : "");
        halt();
        if (algorithmic) {
            Boolean ok = arule.load(name.c_str());
            owncode = False;
            c.finish();
            if (!ok)
                c.fail("'" + name + "' is not an algorithmic rule that can be built");
            return;
        }
        questions.allowNative = allowNative;
        struct Reset {
            PythonQuestionSink& q;
            ~Reset() { q.allowNative = false; }
        } reset{questions};
        Boolean ok = arule.load(name.c_str());
        if (ok && file)
            ruleFile = name;
        rulemodes(name.c_str());
        c.finish();
    }

    // Not a file, and shaped as a rule string (a letter B or S or a digit first, digits in
    // it, no extension) though perhaps not one the program can build.
    static bool meantAsRuleString(const std::string& name)
    {
        if (interop::looksLikeRuleString(name.c_str()))
            return true;
        if (name.empty() || nameExists(name.c_str()) || name.find('.') != std::string::npos)
            return false;
        const char c = name[0];
        return (std::strchr("BbSs", c) || (c >= '0' && c <= '9')) &&
               name.find_first_of("0123456789") != std::string::npos;
    }

    void randomRule()
    {
        Call c(*this);
        ::randomRule();
        c.finish();
    }

    void saveRule(const PathArg& path)
    {
        std::string file = pathArg(path);
        Call c(*this, file);
        halt();
        bool ok = arule.dump(file.c_str(), False) == True;
        if (ok)
            ruleFile = file;
        c.finish();
        if (!ok)
            c.fail("cannot save the rule to " + file);
    }

    void saveExperiment(const PathArg& path)
    {
        std::string file = pathArg(path);
        Call c(*this, file);
        halt();
        bool ok = ::saveExperiment(file.c_str()) == True;
        if (ok && std::string(arule.name()) == file)
            ruleFile = file;
        c.finish();
        if (!ok)
            c.fail("cannot save the experiment to " + file);
    }

    void loadEvaluator(const PathArg& path)
    {
        std::string file = pathArg(path);
        Call c(*this, file);
        halt();
        Boolean ok = arule.loadcode(file.c_str(), 0);
        // Read back from the rule instead of being derived from ok, so the flag matches what is
        // bound even after a failed load.
        owncode = arule.hasown();
        // Runs before finish, which may throw, so it is not skipped when the load failed.
        slapdash();
        c.finish();
        if (!ok)
            c.fail("cannot load the evaluator " + file);
    }

    // The name as the dashboard shows it; the file it came from (or was saved to) apart.
    std::string ruleName() const { return shownRuleName(arule.name()); }
    std::optional<std::string> rulePath() const
    {
        if (!ruleFile.empty() && ruleFile == arule.name())
            return ruleFile;
        return std::nullopt;
    }

    // ---- patterns and palettes --------------------------------------------------------

    void loadPattern(const PathArg& path, bool fit)
    {
        std::string file = pathArg(path);
        Call c(*this, file);
        if (fit && runner.load() != std::thread::id())
            c.fail("load_pattern: fit=True would resize the world while it runs (load from a progress callback)");
        halt();
        // With fit, the world takes the pattern's own size (as kineta-cli --size fit). The
        // request is for this load alone, whether it succeeds or not.
        amap.fitnext = fit ? True : False;
        // The map's reader tells every form it knows apart by its content.
        Boolean ok = amap.load(file.c_str(), 0);
        amap.fitnext = False;
        slapdash();
        c.finish();
        if (!ok)
            c.fail("cannot load the pattern " + file);
    }

    void savePattern(const PathArg& path, std::optional<std::string> format)
    {
        std::string file = pathArg(path);
        const std::string f = format ? *format : interop::patternFormForFile(file).name;
        const interop::PatternForm* form = interop::patternFormNamed(f);
        if (!form)
            throw py::value_error("unknown pattern format '" + f + "' (" + interop::patternFormNames() + ")");
        Call c(*this, file);
        halt();
        bool ok = savePatternAs(file.c_str(), *form) == True;
        c.finish();
        if (!ok)
            c.fail("cannot save the pattern to " + file);
    }

    void loadPalette(const PathArg& path)
    {
        std::string file = pathArg(path);
        Call c(*this, file);
        halt();
        Boolean ok = ascreen.load_pal(file.c_str(), 0);
        slapdash();
        c.finish();
        if (!ok)
            c.fail("cannot load the palette " + file);
    }

    void savePalette(const PathArg& path, bool binary)
    {
        std::string file = pathArg(path);
        Call c(*this, file);
        halt();
        bool ok = ascreen.dump_pal(file.c_str(), 0, binary ? True : False) == True;
        c.finish();
        if (!ok)
            c.fail("cannot save the palette to " + file);
    }

    py::array_t<uint8_t> palette()
    {
        Call c(*this);
        py::array_t<uint8_t> out({256, 3});
        auto o = out.mutable_unchecked<2>();
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k)
                o(i, k) = colour8(vgapal[size_t(i)][size_t(k)]);
        // A copy: writing into it would change nothing, so it refuses writes.
        out.attr("setflags")(py::arg("write") = false);
        return out;
    }

    void setPalette(py::handle value)
    {
        // Type and shape are checked in full before the first colour is changed, so a refused
        // array leaves the palette alone.
        py::array a = arrayArg(value, "palette", {256, 3}, false);
        Call c(*this);
        auto v = a.unchecked<uint8_t, 2>();
        // Each component is reduced to 0 to 63: 255 gives 16192 / 255 = 63, and 130 gives 8317 /
        // 255 = 32.
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k)
                vgapal[size_t(i)][size_t(k)] = nearest6(v(i, k));
        // The screen's palette is made anew from the changed table, and only then is the window
        // marked for repainting.
        ascreen.createPalette();
        invalidateMain();
        slapdash();
        c.finish();
    }

    // ---- the world ---------------------------------------------------------------------

    py::tuple worldSize() const { return py::make_tuple(amap.width(), amap.height()); }

    // A new empty world of width x height cells; the rule, palette, wrap mode and textures
    // stay, the generation count goes back to 0.
    void resize(py::handle widthArg, py::handle heightArg)
    {
        // Any Python integers; the sizes that cannot be are refused in the batch tool's words.
        const std::string wt = py::str(integerArg(widthArg, "width")), ht = py::str(integerArg(heightArg, "height"));
        std::optional<Geometry> g;
        std::string why;
        if (wt.size() <= 5 && ht.size() <= 5 && wt[0] != '-' && ht[0] != '-')
            g = parseWorldSize(wt + "x" + ht, &why);
        else
            why = "a world is " + std::to_string(Geometry::MIN_SIDE) + " to " + std::to_string(Geometry::MAX_SIDE) +
                  " cells a side, not " + wt + " x " + ht;
        if (!g)
            throw py::value_error("resize: " + why);
        const int w = g->width(), h = g->height();
        Call c(*this);
        if (runner.load() != std::thread::id())
            c.fail("resize: the world is running (resize from a progress callback)");
        halt();
        amap.fitnext = False;
        if (!resizeWorld(*g)) {
            // The world is as it was; the error replaces the map's message (the call drops it).
            const std::string text = "resize: there is not enough memory for a world of " + std::to_string(w) + " x " +
                                     std::to_string(h) + " cells";
            PyErr_SetString(PyExc_MemoryError, text.c_str());
            throw py::error_already_set();
        }
        slapdash();
        c.finish();
    }

    // The threads a generation of a large world is split over.
    int threads() { return amap.pool()->threads(); }
    void setThreads(py::object n)
    {
        const int count = n.is_none() ? 0 : int(rangeArg(n, "threads", 1, BandPool::MAX_THREADS));
        Call c(*this);
        if (runner.load() != std::thread::id())
            c.fail("threads: the world is running (set threads from a progress callback)");
        amap.setthreads(count);
        c.finish();
    }

    std::string worldType() { return worldTypeName(currentWorldType()); }

    void setWorldType(const std::string& t)
    {
        const WorldTypeChoice* w = worldTypeChoice(t);
        if (!w)
            throw py::value_error("unknown world type '" + t + "' (2d, sum8, sum4, 1d8, 1d4, 1d2, user)");
        Call c(*this);
        // The menu offers the user-evaluator world only while an evaluator is bound.
        if (w->command == cmd::WorldEvaluator && !arule.hasown())
            c.fail("no user evaluator is loaded");
        worldCommand(w->command);
        c.finish();
    }

    bool wrap() const { return amap.torus() == True; }

    void setWrap(bool want)
    {
        Call c(*this);
        if (isSumWorld(currentWorldType())) {
            if (!want)
                c.fail("the neighbour-sum worlds always wrap");
            return;
        }
        if ((amap.torus() == True) != want)
            worldCommand(cmd::Wrap);
        c.finish();
    }

    void randomMap()
    {
        Call c(*this);
        ::randomMap();
        c.finish();
    }

    void swapPlanes()
    {
        Call c(*this);
        swapPlanes01();
        c.finish();
    }

    void scroll(const std::string& dir, int n)
    {
        bool vertical = dir == "up" || dir == "down";
        if (!vertical && dir != "left" && dir != "right")
            throw py::value_error("unknown direction '" + dir + "' (up, down, left, right)");
        int most = vertical ? amap.height() : amap.width();
        if (n < 1 || n > most)
            throw py::value_error("scroll by " + std::to_string(n) + " is out of range (1 to " + std::to_string(most) +
                                  ")");
        Call c(*this);
        int16_t k = int16_t(n);
        if (dir == "up")
            amap.scroll_up(k);
        else if (dir == "down")
            amap.scroll_down(k);
        else if (dir == "left")
            amap.scroll_left(k);
        else
            amap.scroll_right(k);
        c.finish();
    }

    void texture(std::optional<int> init, std::optional<int> input, std::optional<int> h, std::optional<int> v,
                 std::optional<int> density)
    {
        // Rows not given keep what the dialog would show for them.
        TextureSettings t = currentTextureSettings();
        if (init)
            t.initial = runArg(*init, "init");
        if (input)
            t.input = runArg(*input, "input");
        if (h)
            t.horizontal = runArg(*h, "h");
        if (v)
            t.vertical = runArg(*v, "v");
        if (density) {
            if (*density < 0 || *density > 100000)
                throw py::value_error("density " + std::to_string(*density) + " is out of range (0 to 100000)");
            t.densityPercent = uint32_t(*density);
        }
        Call c(*this);
        if (!textureRowsApart(t))
            c.fail(
                "the initial random and random input planes may not share planes with each other or with the textures");
        textureApply(t);
        slapdash();
        c.finish();
    }

    // ---- bit plane editor ------------------------------------------------------------

    void planeOp(const std::string& op, int source, int dest)
    {
        PlaneOp po;
        if (op == "and")
            po = PO_AND;
        else if (op == "or")
            po = PO_OR;
        else if (op == "xor")
            po = PO_XOR;
        else if (op == "copy")
            po = PO_COPY;
        else if (op == "swap")
            po = PO_SWAP;
        else
            throw py::value_error("unknown plane operation '" + op + "' (and, or, xor, copy, swap)");
        uint8_t s = uint8_t(1u << planeArg(source, "source")), d = uint8_t(1u << planeArg(dest, "dest"));
        Call c(*this);
        planeOperation(po, byteOf(s), byteOf(d));
        c.finish();
    }

    void planeInit(PlaneInit op, int mask)
    {
        uint8_t m = maskArg(mask, "planes");
        // An empty mask is treated as a mistake by the caller and not as a request to do nothing.
        if (!m)
            throw py::value_error("planes: no planes given");
        Call c(*this);
        // The mask is converted as a cell would be: planes 0 and 1, mask 0x03, become 0x81.
        planeInitialise(op, byteOf(m));
        c.finish();
    }

    void planeRandomise(int mask, py::handle percentArg)
    {
        uint8_t m = maskArg(mask, "planes");
        if (!m)
            throw py::value_error("planes: no planes given");
        const long long percent = rangeArg(percentArg, "percent", 0, 100);
        Call c(*this);
        planeRandom(byteOf(m), uint32_t(percent));
        c.finish();
    }

    enum class Transfer { Store, Recall, Swap };
    void buffer(Transfer what, std::optional<int> plane, std::optional<int> bufferPlane)
    {
        if (plane.has_value() != bufferPlane.has_value())
            throw py::value_error("give both plane and buffer_plane, or neither for all planes");
        bool all = !plane;
        uint8_t pm = 0xFF, bm = 0xFF;
        if (!all) {
            pm = byteOf(uint8_t(1u << planeArg(*plane, "plane")));
            bm = uint8_t(1u << planeArg(*bufferPlane, "buffer_plane"));
        }
        Call c(*this);
        Boolean a = all ? True : False;
        if (what == Transfer::Store)
            bufferStore(pm, bm, a);
        else if (what == Transfer::Recall)
            bufferRecall(pm, bm, a);
        else
            bufferSwap(pm, bm, a);
        c.finish();
    }

    StateArray bufferStates()
    {
        Call c(*this);
        const Geometry& g = geo();
        const size_t w = size_t(g.width());
        StateArray out({worldH(), worldW()});
        uint8_t* o = out.mutable_data();
        // The buffer mirrors the visible block of a plane, border columns included.
        if (amap.buffer)
            for (int y = 0; y < g.height(); ++y)
                std::memcpy(o + size_t(y) * w, amap.buffer + g.cellOffset(0, y) - g.visibleStart(), w);
        else
            std::memset(o, 0, g.cells());
        return out;
    }

    // ---- running -------------------------------------------------------------------------

    // The rule object tells the engine when it rewrites its table; writes through the table
    // view bypass it, so a run compares the table with the one it last saw.
    void announceTableWrites()
    {
        const uint8_t* t = arule.ltab();
        // One comparison of the whole table for each run or step, not for each generation, and the
        // engine is told only when a byte differs.
        if (std::memcmp(t, lastTable.data(), rule::TABLE_SIZE) != 0) {
            std::memcpy(lastTable.data(), t, rule::TABLE_SIZE);
            tableChanged();
        }
    }

    bool tablePath() const { return !bitParallel(); }
    static std::string route() { return og8RouteName(lastOg8Route()); }
    void setTablePath(bool on)
    {
        Call c(*this);
        setBitParallel(!on);
        c.finish();
    }

    // The world runs on this thread while one lives: a second run (from a callback, or from
    // another thread) is refused with refusal; the table's rewrites are announced first.
    class Running {
    public:
        Running(Workbench& wb, Call& c, const char* refusal) : wb(wb)
        {
            if (wb.runner.load() != std::thread::id())
                c.fail(refusal);
            wb.runner = std::this_thread::get_id();
            wb.hooks.halted = false;
            wb.announceTableWrites();
        }
        ~Running() { wb.runner = std::thread::id(); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        Workbench& wb;
    };

    // What a recorded run keeps at every `every` generations; kept here so that the run
    // fills it without the interpreter.
    struct Record {
        bool population = false, states = false;
        Geometry size;                // the world's when the run began
        py::array_t<int64_t> counts;  // (rows, 256)
        StateArray worlds;            // (rows, height, width)
        long long rows = 0, filled = 0;
    };

    void capture(Record& r)
    {
        // A callback that gave the world another size (restart) ends the recording.
        if (r.filled >= r.rows || geo() != r.size)
            return;
        if (r.population) {
            uint64_t counts[256];
            countStates(counts);
            int64_t* o = r.counts.mutable_data() + r.filled * 256;
            for (int s = 0; s < 256; ++s)
                o[s] = int64_t(counts[s]);
        }
        if (r.states)
            copyStates(r.worlds.mutable_data() + size_t(r.filled) * geo().cells());
        ++r.filled;
    }

    // Runs n generations. Between Python's looks (every 20 ms, for Ctrl+C) the engine takes
    // as many generations at a time as fit in that time, so that a long run costs what the
    // batch tool's does; progress and recording cut the run at their generations.
    py::object run(long long n, py::object progress, std::optional<long long> everyArg, bool recordPopulation,
                   bool recordStates, long long maxBytes)
    {
        if (n < 0)
            throw py::value_error("run: the number of generations may not be negative");
        const bool record = recordPopulation || recordStates;
        const bool cut = record || !progress.is_none();
        const long long every = everyArg ? *everyArg : record ? 1 : 1000;
        if (cut && every < 1)
            throw py::value_error("run: every must be at least 1");
        Record rec;
        if (record) {
            rec.population = recordPopulation;
            rec.size = geo();
            rec.states = recordStates;
            rec.rows = n / every + 1;
            const double bytes = double(rec.rows) *
                                 ((recordPopulation ? 256.0 * 8 : 0) + (recordStates ? double(geo().cells()) : 0));
            if (maxBytes < 0)
                throw py::value_error("run: max_bytes may not be negative");
            if (bytes > double(maxBytes))
                throw py::value_error("run: recording " + std::to_string(rec.rows) + " frames takes " +
                                      std::to_string(std::llround(bytes / 1e6)) + " MB, more than max_bytes (" +
                                      std::to_string(std::llround(double(maxBytes) / 1e6)) +
                                      " MB): record every more generations or raise max_bytes");
            if (recordPopulation)
                rec.counts = py::array_t<int64_t>({py::ssize_t(rec.rows), py::ssize_t(256)});
            if (recordStates)
                rec.worlds = StateArray({py::ssize_t(rec.rows), worldH(), worldW()});
        }
        Call c(*this);
        Running running(*this, c, "run: the world is already running (run from its own progress callback)");
        const size_t messagesBefore = sink.messages.size();
        if (record)
            capture(rec);

        long long done = 0;
        // Generations per call into the engine, sized to the time they take; the first call
        // is of 16 generations of the 320 x 200 world's cells or fewer, so that a large world
        // looks back soon.
        long chunk = long(std::clamp<uint64_t>(16 * 65536 / geo().cells(), 1, 16));
        bool stop = false;
        while (done < n && !stop) {
            long long until = n;
            if (cut)
                until = std::min(n, (done / every + 1) * every);
            {
                py::gil_scoped_release release;
                using clock = std::chrono::steady_clock;
                const auto deadline = clock::now() + std::chrono::milliseconds(20);
                while (done < until) {
                    const auto t0 = clock::now();
                    const long m = generationSteps(long(std::min<long long>(until - done, chunk)));
                    done += m;
                    if (hooks.halted || sink.messages.size() != messagesBefore) {
                        stop = true;
                        break;
                    }
                    const auto t1 = clock::now();
                    if (t1 >= deadline)
                        break;
                    // As many as fit in the time left, going by the last call's pace.
                    const double each = std::chrono::duration<double>(t1 - t0).count() / double(m);
                    const double left = std::chrono::duration<double>(deadline - t1).count();
                    const double fit = each > 0 ? left / each : double(chunk) * 2;
                    chunk = long(std::clamp(fit, 1.0, double(1 << 22)));
                }
                if (record && done % every == 0 && done / every == rec.filled)
                    capture(rec);
            }
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            if (!progress.is_none() && done % every == 0 && done > 0 && !stop) {
                py::object r = progress(done);
                if (py::isinstance<py::bool_>(r) && !r.cast<bool>())
                    stop = true;
                // The callback may have written through the table view.
                announceTableWrites();
            }
        }
        c.finish();
        if (!record)
            return py::none();
        py::slice rows(0, py::ssize_t(rec.filled), 1);
        py::object counts = recordPopulation ? py::object(rec.counts[rows]) : py::none();
        py::object worlds = recordStates ? py::object(rec.worlds[rows]) : py::none();
        return py::make_tuple(counts, worlds);
    }

    // Whether two planes hold the same visible cells. hint is the row (1..height) where they
    // differed last time, looked at first: busy worlds mostly differ there again.
    static bool sameCells(const Geometry& g, const uint8_t* a, const uint8_t* b, int& hint)
    {
        const int h = g.height();
        const size_t w = size_t(g.width());
        for (int i = 0; i < h; ++i) {
            const int r = (hint - 1 + i) % h + 1;
            const size_t o = g.rowOffset(r) + 1;
            if (std::memcmp(a + o, b + o, w) != 0) {
                hint = r;
                return false;
            }
        }
        return true;
    }

    // A fingerprint of the visible cells of a plane (border cells left out).
    static uint64_t fingerprint(const Geometry& g, const uint8_t* p)
    {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        const int w = g.width();
        for (int y = 0; y < g.height(); ++y) {
            const uint8_t* row = p + g.cellOffset(0, y);
            for (int x = 0; x < w; x += 8) {
                uint64_t v = 0;
                std::memcpy(&v, row + x, size_t(std::min(8, w - x)));
                h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
                h ^= h >> 31;
            }
        }
        return h;
    }

    // Runs until the world dies, stays fixed or repeats within periodLimit generations, as
    // the explorer finds it: every generation is compared with the one before and with the
    // snapshots taken every SNAPSHOT_EVERY generations (cell for cell), so the period is
    // exact; the cycle's first generation is then found among the generations just before
    // the snapshot that came back, by their fingerprints. The snapshots may take at most
    // maxBytes (a large world's are large).
    py::dict runUntilSettled(long long maxGenerations, long long periodLimit, long long maxBytes)
    {
        if (maxGenerations < 0)
            throw py::value_error("run_until_settled: max_generations may not be negative");
        if (periodLimit < 1 || periodLimit > 65536)
            throw py::value_error("run_until_settled: period_limit " + std::to_string(periodLimit) +
                                  " is out of range (1 to 65536)");
        if (maxBytes < 0)
            throw py::value_error("run_until_settled: max_bytes may not be negative");
        const Geometry g = geo();
        const size_t slots = size_t(periodLimit / SNAPSHOT_EVERY + 2);
        const size_t ring = size_t(periodLimit) + SNAPSHOT_EVERY + 2;
        const double bytes = double(slots + 1) * double(g.used()) + double(ring) * 8;
        if (bytes > double(maxBytes))
            throw py::value_error("run_until_settled: a period limit of " + std::to_string(periodLimit) +
                                  " keeps up to " + std::to_string(slots) + " copies of this world, " +
                                  std::to_string(std::llround(bytes / 1e6)) + " MB, more than max_bytes (" +
                                  std::to_string(std::llround(double(maxBytes) / 1e6)) +
                                  " MB): lower period_limit or raise max_bytes");
        Call c(*this);
        Running running(*this, c, "run_until_settled: the world is already running");
        const size_t messagesBefore = sink.messages.size();

        const int64_t startGeneration = generation;
        std::vector<std::vector<uint8_t>> snap(slots);
        std::vector<long long> snapAt(slots, -1);
        std::vector<int> snapHint(slots, 1);
        std::vector<uint64_t> prints(ring);
        std::vector<uint8_t> before(amap.oldv(), amap.oldv() + g.used());
        snap[0] = before;
        snapAt[0] = 0;
        prints[0] = fingerprint(g, before.data());

        std::string kind;
        long long at = -1, period = 0, t = 0;
        int hint = 1;
        bool stop = false;
        while (t < maxGenerations && kind.empty() && !stop) {
            {
                py::gil_scoped_release release;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
                while (t < maxGenerations) {
                    generationSteps(1);
                    ++t;
                    if (hooks.halted || sink.messages.size() != messagesBefore) {
                        stop = true;
                        break;
                    }
                    const uint8_t* cur = amap.oldv();
                    if (sameCells(g, cur, before.data(), hint)) {
                        kind = "fixed";
                        period = 1;
                        at = t - 1;
                        break;
                    }
                    prints[size_t(t) % ring] = fingerprint(g, cur);
                    long long found = -1;
                    for (size_t i = 0; i < slots && found < 0; ++i)
                        if (snapAt[i] >= 0 && t - snapAt[i] <= periodLimit &&
                            sameCells(g, cur, snap[i].data(), snapHint[i]))
                            found = snapAt[i];
                    if (found >= 0) {
                        kind = "periodic";
                        period = t - found;
                        // The snapshot before this one did not come back, so the cycle began
                        // after it; going back from the snapshot while each generation equals
                        // the one a period later finds the first.
                        at = found;
                        while (at - 1 > found - SNAPSHOT_EVERY && at - 1 >= 0 &&
                               prints[size_t(at - 1) % ring] == prints[size_t(at - 1 + period) % ring])
                            --at;
                        break;
                    }
                    if (t % SNAPSHOT_EVERY == 0) {
                        const size_t slot = size_t(t / SNAPSHOT_EVERY) % slots;
                        snap[slot].assign(cur, cur + g.used());
                        snapAt[slot] = t;
                        snapHint[slot] = 1;
                    }
                    std::memcpy(before.data(), cur, g.used());
                    if (std::chrono::steady_clock::now() >= deadline)
                        break;
                }
            }
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
        }
        c.finish();
        if (kind == "fixed") {
            // An empty world that stays empty has died.
            uint64_t counts[256];
            countStates(counts);
            if (counts[0] == g.cells())
                kind = "dies";
        }
        py::dict out;
        out["kind"] = kind.empty() ? py::object(py::none()) : py::object(py::str(kind));
        out["generation"] = at >= 0 ? py::object(py::int_(startGeneration + at)) : py::object(py::none());
        out["period"] = period;
        out["generations"] = t;
        return out;
    }

    // The explorer's measures of a run of the current world and rule (the world itself is
    // left as it is), as the JSON line of a result row.
    std::string measure(long long generations, long long verifyGenerations)
    {
        if (generations < 1 || generations > 1000000)
            throw py::value_error("measure: generations " + std::to_string(generations) +
                                  " is out of range (1 to 1000000)");
        if (verifyGenerations < 0 || verifyGenerations > 4000000)
            throw py::value_error("measure: verify_generations " + std::to_string(verifyGenerations) +
                                  " is out of range (1 to 4000000)");
        Call c(*this);
        RunSettings s;
        s.generations = int(generations);
        // The explorer's runner takes a world of any size, laid out as this one.
        s.size = geo();
        const std::string type = worldType();
        if (type == "2d") {
            s.world = ExploreWorld::Eight;
            s.wrap = amap.torus() == True;
        } else if (type == "sum8" || type == "sum4") {
            s.world = type == "sum8" ? ExploreWorld::Sum8 : ExploreWorld::Sum4;
        } else {
            c.fail("measure: the explorer runs the 2d, sum8 and sum4 worlds, not " + type);
        }
        std::vector<uint8_t> table(arule.ltab(), arule.ltab() + rule::TABLE_SIZE);
        std::vector<uint8_t> plane(amap.oldv(), amap.oldv() + geo().planeBytes());
        const std::string name = ruleName();
        std::string line;
        {
            py::gil_scoped_release release;
            line = measureWorld(s, table.data(), plane.data(), name, int(verifyGenerations));
        }
        c.finish();
        return line;
    }

    void step()
    {
        Call c(*this);
        // Needed for the same reason as in run: Call alone would accept a step made from a
        // progress callback.
        if (runner.load() != std::thread::id())
            c.fail("step: the world is already running (step from a progress callback)");
        halt();
        // Has to come before the generation, or writes made through the table view would not be
        // announced in time for it.
        announceTableWrites();
        generationStep();
        c.finish();
    }

    void resetGeneration()
    {
        Call c(*this);
        ascreen.setgeneration(0);
        c.finish();
    }

    int64_t generationCount() const { return generation; }

    bool histogram() const { return amap.gethisto() == True; }
    void setHistogram(bool on)
    {
        Call c(*this);
        amap.sethisto(on ? True : False);
        c.finish();
    }

    py::array_t<int64_t> population()
    {
        Call c(*this);
        uint64_t counts[256];
        countStates(counts);
        py::array_t<int64_t> out(256);
        auto o = out.mutable_unchecked<1>();
        for (int s = 0; s < 256; ++s)
            o(s) = int64_t(counts[s]);
        return out;
    }

    // ---- arrays ----------------------------------------------------------------------

    StateArray states(py::object out)
    {
        Call c(*this);
        StateArray a;
        if (out.is_none()) {
            a = StateArray({worldH(), worldW()});
        } else {
            py::array given = arrayArg(out, "out", {worldH(), worldW()}, false);
            if (!(given.flags() & py::array::c_style) || !given.writeable())
                throw py::value_error("out must be a writeable C-contiguous array");
            a = py::reinterpret_borrow<StateArray>(given);
        }
        copyStates(a.mutable_data());
        return a;
    }

    // The world's states, row after row, into o (height * width bytes).
    static void copyStates(uint8_t* o)
    {
        const Geometry& g = geo();
        const int w = g.width();
        const uint8_t* plane = amap.oldv();
        // stateOf on eight cells at once: this is the call scripts make every generation.
        for (int y = 0; y < g.height(); ++y) {
            const uint8_t* row = plane + g.cellOffset(0, y);
            uint8_t* dst = o + size_t(y) * size_t(w);
            int x = 0;
            for (; x + 8 <= w; x += 8) {
                uint64_t v;
                std::memcpy(&v, row + x, 8);
                v = ((v << 1) & 0xFEFEFEFEFEFEFEFEull) | ((v >> 7) & 0x0101010101010101ull);
                std::memcpy(dst + x, &v, 8);
            }
            for (; x < w; ++x)
                dst[x] = stateOf(row[x]);
        }
    }

    void setStates(py::handle value)
    {
        py::array a = arrayArg(value, "states", {worldH(), worldW()}, false);
        Call c(*this);
        const Geometry& g = geo();
        const int w = g.width();
        uint8_t* plane = amap.oldv();
        if (a.flags() & py::array::c_style) {
            // byteOf on eight cells at once, row after row.
            const uint8_t* src = static_cast<const uint8_t*>(a.data());
            for (int y = 0; y < g.height(); ++y) {
                const uint8_t* from = src + size_t(y) * size_t(w);
                uint8_t* row = plane + g.cellOffset(0, y);
                int x = 0;
                for (; x + 8 <= w; x += 8) {
                    uint64_t v;
                    std::memcpy(&v, from + x, 8);
                    v = ((v >> 1) & 0x7F7F7F7F7F7F7F7Full) | ((v << 7) & 0x8080808080808080ull);
                    std::memcpy(row + x, &v, 8);
                }
                for (; x < w; ++x)
                    row[x] = byteOf(from[x]);
            }
        } else {
            auto v = a.unchecked<uint8_t, 2>();
            for (int y = 0; y < g.height(); ++y)
                for (int x = 0; x < w; ++x)
                    plane[g.cellOffset(x, y)] = byteOf(v(y, x));
        }
        invalidateMain();
        c.finish();
    }

    py::array_t<bool> plane(int k)
    {
        planeArg(k, "plane");
        Call c(*this);
        const Geometry& g = geo();
        py::array_t<bool> out({worldH(), worldW()});
        auto o = out.mutable_unchecked<2>();
        const uint8_t* p = amap.oldv();
        for (int y = 0; y < g.height(); ++y) {
            const uint8_t* row = p + g.cellOffset(0, y);
            for (int x = 0; x < g.width(); ++x)
                o(y, x) = (stateOf(row[x]) >> k) & 1;
        }
        return out;
    }

    void setPlane(int k, py::handle value)
    {
        planeArg(k, "plane");
        py::array a = arrayArg(value, "plane", {worldH(), worldW()}, true);
        Call c(*this);
        const Geometry& g = geo();
        uint8_t* p = amap.oldv();
        const uint8_t bit = byteOf(uint8_t(1u << k));
        // A bool is one byte, 0 or 1, so both dtypes read as bytes: non-zero sets the bit.
        auto v = a.unchecked<uint8_t, 2>();
        for (int y = 0; y < g.height(); ++y) {
            uint8_t* row = p + g.cellOffset(0, y);
            for (int x = 0; x < g.width(); ++x)
                row[x] = uint8_t(v(y, x) != 0 ? (row[x] | bit) : (row[x] & ~bit));
        }
        invalidateMain();
        c.finish();
    }

    static py::array table(py::object self)
    {
        // The table block never moves (see rule.h), so a view is safe for the process.
        return py::array(py::dtype::of<uint8_t>(), {py::ssize_t(rule::TABLE_SIZE)}, {py::ssize_t(1)}, arule.ltab(),
                         self);
    }

    void setTable(py::handle value)
    {
        py::array a = arrayArg(value, "table", {py::ssize_t(rule::TABLE_SIZE)}, false);
        Call c(*this);
        // Read whole before the first write: the value may be a view of the table itself
        // (wb.table[::-1]), which NumPy's own assignment also reads first.
        auto v = a.unchecked<uint8_t, 1>();
        std::vector<uint8_t> copy(rule::TABLE_SIZE);
        for (size_t i = 0; i < rule::TABLE_SIZE; ++i)
            copy[i] = v(py::ssize_t(i));
        std::memcpy(arule.ltab(), copy.data(), rule::TABLE_SIZE);
        c.finish();
    }

    // ---- log, images, movies ---------------------------------------------------------

    void openLog(const PathArg& path)
    {
        std::string file = pathArg(path);
        Call c(*this, file);
        // The same call opens and closes a log: a null name closes, so the old log is finished
        // before the new one is created.
        if (amap.pophfile())
            amap.pophist(nullptr);
        bool ok = amap.pophist(file.c_str()) == True;
        c.finish();
        if (!ok)
            c.fail("cannot create the population log " + file);
    }

    void logEvery(int n)
    {
        // The upper limit is the largest value of the 16-bit parameter it is passed as.
        if (n < 0 || n > 32767)
            throw py::value_error("log_every: " + std::to_string(n) + " is out of range (0 to 32767)");
        Call c(*this);
        if (!amap.pophfile())
            c.fail("log_every: no population log is open");
        ascreen.setpopfreq(int16_t(n));
        c.finish();
    }

    void dumpPopulation()
    {
        Call c(*this);
        if (!amap.pophfile())
            c.fail("dump_population: no population log is open");
        ascreen.dumphist();
        c.finish();
    }

    void closeLog()
    {
        Call c(*this);
        if (amap.pophfile())
            amap.pophist(nullptr);
        c.finish();
    }

    bool logOpen() const { return amap.pophfile() == True; }

    // The window's picture is at most this many pixels a side.
    static constexpr int MAX_PICTURE_SIDE = 32767;

    // A picture's zoom: 1 or 2 pixels a cell as the window shows them, or '1:k' (k = 2, 4,
    // ... 64), the world zoomed out to a pixel a k x k block, given back as -k.
    static int zoomArg(py::handle zoom)
    {
        const std::string expected = "zoom must be 1, 2 or '1:K' with K one of 2, 4, 8, 16, 32, 64, not ";
        int z = 0;
        if (py::isinstance<py::str>(zoom)) {
            const std::string t = zoom.cast<std::string>();
            if (t.size() > 2 && t.compare(0, 2, "1:") == 0)
                for (int k = 2; k <= MAX_REDUCTION; k *= 2)
                    if (t.substr(2) == std::to_string(k))
                        z = -k;
            if (z == 0)
                throw py::value_error(expected + "'" + printable(t) + "'");
            return z;
        }
        const std::string n = py::str(integerArg(zoom, "zoom"));
        if (n != "1" && n != "2")
            throw py::value_error(expected + n);
        z = n == "2" ? 2 : 1;
        const long long w = (long long)amap.width() * z, h = (long long)amap.height() * z;
        if (w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE)
            throw py::value_error("zoom " + n + " makes a picture of " + std::to_string(w) + " x " + std::to_string(h) +
                                  " pixels, more than " + std::to_string(MAX_PICTURE_SIDE) +
                                  " a side: use zoom=1 or zoom='1:K'");
        return z;
    }

    // The picture at zoom z (zoomArg's): its pixels 0xRRGGBB, top row first.
    static std::vector<uint32_t> picture(int z, int& w, int& h)
    {
        if (z < 0)
            return reducedPixels(-z, &w, &h);
        w = amap.width() * z;
        h = amap.height() * z;
        return windowPixels(z);
    }

    py::array_t<uint8_t> image(const py::object& zoom)
    {
        const int z = zoomArg(zoom);
        Call c(*this);
        int w = 0, h = 0;
        std::vector<uint32_t> reduced;
        // The window's picture straight from the painter, without windowPixels' copy (a
        // large world's picture is gigabytes).
        std::optional<MemoryPainter> mp;
        if (z < 0) {
            reduced = reducedPixels(-z, &w, &h);
        } else {
            w = amap.width() * z;
            h = amap.height() * z;
            mp.emplace(w, h);
            amap.show(&*mp, int16_t(w), int16_t(h));
        }
        py::array_t<uint8_t> out({py::ssize_t(h), py::ssize_t(w), py::ssize_t(3)});
        uint8_t* o = out.mutable_data();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x, o += 3) {
                const uint32_t p = mp ? mp->at(x, y) : reduced[size_t(y) * size_t(w) + size_t(x)];
                o[0] = uint8_t(p >> 16);
                o[1] = uint8_t(p >> 8);
                o[2] = uint8_t(p);
            }
        c.finish();
        return out;
    }

    py::bytes png(const py::object& zoom)
    {
        const int z = zoomArg(zoom);
        Call c(*this);
        int w = 0, h = 0;
        const std::vector<uint32_t> px = picture(z, w, h);
        std::vector<uint8_t> data = encodePng(w, h, px);
        c.finish();
        if (data.empty())
            c.fail("cannot make the PNG image");
        return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
    }

    void screenshot(const PathArg& path, const py::object& zoom)
    {
        std::string file = pathArg(path);
        const int z = zoomArg(zoom);
        Call c(*this, file);
        int w = 0, h = 0;
        const std::vector<uint32_t> px = picture(z, w, h);
        bool ok = writePng(file.c_str(), w, h, px);
        c.finish();
        if (!ok)
            c.fail("cannot write screenshot " + file);
    }

    void startMovie(const PathArg& path)
    {
        std::string file = pathArg(path);
        Call c(*this, file);
        Boolean ok = ascreen.makemovie(file.c_str());
        // The repaint after the file dialog gives the movie its first frame.
        if (ok)
            paintWork();
        c.finish();
        if (!ok)
            c.fail("cannot record the movie " + file);
    }

    void stopMovie()
    {
        Call c(*this);
        if (ascreen.shooting())
            ascreen.makemovie(nullptr);
        c.finish();
    }

    bool recording() const { return ascreen.shooting() == True; }

private:
    static inline bool made = false;
    bool down = false;
    PythonMessageSink sink;
    PythonQuestionSink questions{sink};
    PythonShellHooks hooks;
    // Own-code modules run in the emulator in a child process, as in kineta-cli.
    IsolatedOwnCodeCpu cpu;
    MessageSink* previousSink = nullptr;
    QuestionSink* previousQuestions = nullptr;
    ShellHooks* previousHooks = nullptr;
    OwnCodeCpu* previousCpu = nullptr;
    std::atomic<std::thread::id> runner{};
    std::string ruleFile;  // the rule file last loaded or saved, while it names the rule
    std::vector<uint8_t> lastTable = std::vector<uint8_t>(rule::TABLE_SIZE);
};

py::bytes encodePngArray(py::handle value)
{
    if (!py::isinstance<py::array>(value))
        throw py::type_error("image must be a NumPy array");
    py::array a = py::reinterpret_borrow<py::array>(value);
    if (!a.dtype().is(py::dtype::of<uint8_t>()))
        throw py::type_error("image must have dtype uint8, not " + std::string(py::str(a.dtype())));
    if (a.ndim() != 3 || a.shape(2) != 3 || a.shape(0) < 1 || a.shape(1) < 1 || a.shape(0) > 32767 ||
        a.shape(1) > 32767)
        throw py::value_error("image must have shape (height, width, 3) with sides 1 to 32767, not " + shapeText(a));
    auto v = a.unchecked<uint8_t, 3>();
    int h = int(a.shape(0)), w = int(a.shape(1));
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = uint32_t(v(y, x, 0)) << 16 | uint32_t(v(y, x, 1)) << 8 |
                                                    uint32_t(v(y, x, 2));
    std::vector<uint8_t> data = encodePng(w, h, px);
    if (data.empty())
        throw Failure{"cannot make the PNG image", ""};
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

// kineta.explore: the options as kineta-cli explore checks them, then the explorer itself
// without the interpreter. Returns (status, what it wrote on standard error).
py::tuple explore(const std::string& family, py::handle count, py::handle generations, py::handle seed, py::handle soup,
                  std::optional<std::string> pattern, const std::string& world, bool wrap, py::handle jobs,
                  const std::string& out, py::handle keep, bool gallery, std::optional<std::string> size)
{
    ExploreOptions o;
    if (size) {
        std::string why;
        const std::optional<Geometry> g = parseWorldSize(*size, &why);
        if (!g)
            throw py::value_error("size: " + why);
        o.run.size = *g;
    }
    o.family = family;
    o.count = count.is_none() ? 0 : uint64_t(rangeArg(count, "count", 1, 1000000000000LL));
    o.run.generations = int(rangeArg(generations, "generations", 1, 1000000));
    o.seed = uint64_t(rangeArg(seed, "seed", 0, INT64_MAX));
    o.soup = int(rangeArg(soup, "soup", 0, 100));
    if (pattern)
        o.pattern = *pattern;
    if (world == "2d")
        o.run.world = ExploreWorld::Eight;
    else if (world == "sum8")
        o.run.world = ExploreWorld::Sum8;
    else if (world == "sum4")
        o.run.world = ExploreWorld::Sum4;
    else
        throw py::value_error("world: unknown world type '" + world + "' (2d, sum8 or sum4)");
    if (o.run.world != ExploreWorld::Eight && !wrap)
        throw py::value_error("wrap=False: the neighbour-sum worlds always wrap");
    o.run.wrap = wrap;
    o.jobs = jobs.is_none() ? 0 : int(rangeArg(jobs, "jobs", 1, 4096));
    o.out = out;
    o.keep = keep.is_none() ? -1 : rangeArg(keep, "keep", 0, INT64_MAX);
    o.gallery = gallery;
    // Where sys.stderr is not the process's own (a notebook's), the explorer's lines go there.
    py::module_ sys = py::module_::import("sys");
    std::function<void(const char*, size_t)> echo;
    if (!sys.attr("stderr").is(sys.attr("__stderr__")) && !sys.attr("stderr").is_none())
        echo = [](const char* text, size_t n) {
            py::gil_scoped_acquire gil;
            try {
                py::object err = py::module_::import("sys").attr("stderr");
                err.attr("write")(py::bytes(text, n).attr("decode")("utf-8", "replace"));
                err.attr("flush")();
            } catch (const py::error_already_set&) {
                // A stream that refuses the text loses it; the exploration goes on.
            }
        };
    CapturedExploration r;
    {
        py::gil_scoped_release release;
        r = runExplorationCaptured(o, echo);
    }
    return py::make_tuple(r.status, py::bytes(r.stderrText));
}

// kineta.info: kineta-cli info --json in a child process. Returns (status, JSON, messages).
py::tuple info(const PathArg& path)
{
    std::string file = pathArg(path);
    InfoOutcome r;
    {
        py::gil_scoped_release release;
        r = describeFileApart(file);
    }
    return py::make_tuple(r.status, py::bytes(r.stdoutText), py::bytes(r.stderrText));
}

bool pybind11::detail::type_caster<PathArg>::load(handle src, bool)
{
    // Accepts any object and puts the judgement off to pathArg, so a wrong type is reported by
    // os.fspath and not as a failed overload.
    value.value = reinterpret_borrow<object>(src);
    return true;
}

PYBIND11_MODULE(_kineta, m)
{
    m.doc() = "The compiled part of the kineta package; use the package kineta.";

    py::module_ errors = py::module_::import("kineta._errors");
    errorType = py::object(errors.attr("Error")).release().ptr();
    fileErrorType = py::object(errors.attr("FileError")).release().ptr();
    diagnosticType = py::object(errors.attr("Diagnostic")).release().ptr();
    m.add_object("Error", py::handle(errorType));
    m.add_object("FileError", py::handle(fileErrorType));
    m.add_object("Diagnostic", py::handle(diagnosticType));

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const Failure& f) {
            PyObject* type = f.file.empty() ? errorType : fileErrorType;
            py::object e = py::reinterpret_steal<py::object>(PyObject_CallFunction(type, "s", f.message.c_str()));
            if (!e)
                return;  // the call set its own Python error
            if (!f.file.empty())
                e.attr("filename") = py::str(f.file);
            PyErr_SetObject(type, e.ptr());
        }
    });

    using W = Workbench;
    py::class_<W> wb(m, "_Workbench", doc::Workbench);
    wb.def(py::init<>())
        .def("_shutdown", &W::shutdown)
        .def("seed", &W::seed, py::arg("seed"), doc::seed)
        .def("restart", &W::restart, py::arg("seed") = py::none(), doc::restart)
        .def("load_rule", &W::loadRule, py::arg("source"), py::kw_only(), py::arg("allow_native") = false,
             doc::load_rule)
        .def("load_experiment", &W::loadRule, py::arg("path"), py::kw_only(), py::arg("allow_native") = false,
             doc::load_experiment)
        .def("random_rule", &W::randomRule, doc::random_rule)
        .def("save_rule", &W::saveRule, py::arg("path"), doc::save_rule)
        .def("save_experiment", &W::saveExperiment, py::arg("path"), doc::save_experiment)
        .def("load_evaluator", &W::loadEvaluator, py::arg("path"), doc::load_evaluator)
        .def_property_readonly("rule_name", &W::ruleName, doc::rule_name)
        .def_property_readonly("rule_file", &W::rulePath, doc::rule_file)
        .def("load_pattern", &W::loadPattern, py::arg("path"), py::kw_only(), py::arg("fit") = false, doc::load_pattern)
        .def_property_readonly("world_size", &W::worldSize, doc::world_size)
        .def("resize", &W::resize, py::arg("width"), py::arg("height"), doc::resize)
        .def_property("threads", &W::threads, &W::setThreads, doc::threads)
        .def("save_pattern", &W::savePattern, py::arg("path"), py::kw_only(), py::arg("format") = py::none(),
             doc::save_pattern)
        .def("load_palette", &W::loadPalette, py::arg("path"), doc::load_palette)
        .def("save_palette", &W::savePalette, py::arg("path"), py::kw_only(), py::arg("binary") = false,
             doc::save_palette)
        .def_property("palette", &W::palette, &W::setPalette, doc::palette)
        .def_property("world_type", &W::worldType, &W::setWorldType, doc::world_type)
        .def_property("wrap", &W::wrap, &W::setWrap, doc::wrap)
        .def("random_map", &W::randomMap, doc::random_map)
        .def("swap_planes", &W::swapPlanes, doc::swap_planes)
        .def("scroll", &W::scroll, py::arg("direction"), py::arg("n"), doc::scroll)
        .def("_texture", &W::texture, py::arg("init"), py::arg("input"), py::arg("h"), py::arg("v"), py::arg("density"))
        .def("plane_op", &W::planeOp, py::arg("op"), py::arg("source"), py::arg("dest"), doc::plane_op)
        .def("_clear_planes", [](W& w, int m) { w.planeInit(PI_CLEAR, m); })
        .def("_set_planes", [](W& w, int m) { w.planeInit(PI_SET, m); })
        .def("_invert_planes", [](W& w, int m) { w.planeInit(PI_INVERT, m); })
        .def("_random_planes", &W::planeRandomise, py::arg("planes"), py::arg("percent"))
        .def(
            "buffer_store",
            [](W& w, std::optional<int> p, std::optional<int> b) { w.buffer(W::Transfer::Store, p, b); },
            py::arg("plane") = py::none(), py::arg("buffer_plane") = py::none(), doc::buffer_store)
        .def(
            "buffer_recall",
            [](W& w, std::optional<int> p, std::optional<int> b) { w.buffer(W::Transfer::Recall, p, b); },
            py::arg("plane") = py::none(), py::arg("buffer_plane") = py::none(), doc::buffer_recall)
        .def(
            "buffer_swap", [](W& w, std::optional<int> p, std::optional<int> b) { w.buffer(W::Transfer::Swap, p, b); },
            py::arg("plane") = py::none(), py::arg("buffer_plane") = py::none(), doc::buffer_swap)
        .def("buffer", &W::bufferStates, doc::buffer)
        .def("_run", &W::run, py::arg("n"), py::arg("progress"), py::arg("every"), py::arg("population"),
             py::arg("states"), py::arg("max_bytes"))
        .def("_run_until_settled", &W::runUntilSettled, py::arg("max_generations"), py::arg("period_limit"),
             py::arg("max_bytes"))
        .def("_measure", &W::measure, py::arg("generations"), py::arg("verify_generations"))
        .def("step", &W::step, doc::step)
        .def("reset", &W::resetGeneration, doc::reset)
        .def_property_readonly("generation", &W::generationCount, doc::generation)
        .def_property("histogram", &W::histogram, &W::setHistogram, doc::histogram)
        .def("population", &W::population, doc::population)
        .def("states", &W::states, py::kw_only(), py::arg("out") = py::none(), doc::states)
        .def("set_states", &W::setStates, py::arg("states"), doc::set_states)
        .def("plane", &W::plane, py::arg("k"), doc::plane)
        .def("set_plane", &W::setPlane, py::arg("k"), py::arg("values"), doc::set_plane)
        .def_property(
            "table", [](py::object self) { return W::table(self); }, &W::setTable, doc::table)
        .def("open_log", &W::openLog, py::arg("path"), doc::open_log)
        .def("log_every", &W::logEvery, py::arg("n"), doc::log_every)
        .def("dump_population", &W::dumpPopulation, doc::dump_population)
        .def("close_log", &W::closeLog, doc::close_log)
        .def_property_readonly("log_open", &W::logOpen, doc::log_open)
        .def("image", &W::image, py::kw_only(), py::arg("zoom") = 1, doc::image)
        .def("png", &W::png, py::kw_only(), py::arg("zoom") = 2, doc::png)
        .def("screenshot", &W::screenshot, py::arg("path"), py::kw_only(), py::arg("zoom") = 1, doc::screenshot)
        .def("start_movie", &W::startMovie, py::arg("path"), doc::start_movie)
        .def("stop_movie", &W::stopMovie, doc::stop_movie)
        .def_property_readonly("recording", &W::recording, doc::recording)
        .def_property("table_path", &W::tablePath, &W::setTablePath, doc::table_path)
        .def_property_readonly(
            "route", [](const W&) { return W::route(); }, doc::route);

    m.def("encode_png", &encodePngArray, py::arg("image"), doc::encode_png);
    m.def("_explore", &explore, py::arg("family"), py::arg("count"), py::arg("generations"), py::arg("seed"),
          py::arg("soup"), py::arg("pattern"), py::arg("world"), py::arg("wrap"), py::arg("jobs"), py::arg("out"),
          py::arg("keep"), py::arg("gallery"), py::arg("size") = py::none());
    m.def("_info", &info, py::arg("path"));
    m.attr("__version__") = KINETA_VERSION;
    // The start-up world's size (world_size gives the current one).
    m.attr("WIDTH") = WORLD_W;
    m.attr("HEIGHT") = WORLD_H;
}
