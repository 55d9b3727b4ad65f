// The page's binding to the core: plain C entry points over the one world, called from
// web/site/app.js through Emscripten's ccall. Files live in Emscripten's in-memory file
// system: the page writes what the user picks or drops there and reads back what a save
// wrote, so every load and save runs the same code, with the same bytes, as the desktop
// program's. Messages and diagnostics are queued for the page to show; questions are
// answered no (the page runs no native code).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/experiment.h"
#include "display/painter.h"
#include "display/palette.h"
#include "display/reduce.h"
#include "display/screen.h"
#include "engine/geometry.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "interop/pattern.h"
#include "world/foreignpattern.h"
#include "platform/messages.h"
#include "platform/question.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace {

// Lines for the page: "M" a message box's text, "D" a diagnostic, "Q" a refused question.
std::string pending;

void queue(char kind, const char* text)
{
    pending += kind;
    pending += '\t';
    for (const char* p = text; *p; ++p)
        pending += *p == '\n' ? ' ' : *p;  // one line each; the page splits on newlines
    pending += '\n';
}

class PageMessages : public MessageSink {
public:
    void message(const char* text, const char*, MessageIcon) override
    {
        queue('M', text);
        ++count;
    }
    void diagnostic(const char* text) override { queue('D', text); }
    int count = 0;
};

class PageQuestions : public QuestionSink {
public:
    bool askYesNo(const char* text, const char*, const char*) override
    {
        queue('Q', text);
        return false;
    }
};

PageMessages messages;
PageQuestions questions;

// The dashboard's fields are read by the page after each call; nothing to refresh here.
class PageHooks : public ShellHooks {
public:
    void slapdash() override {}
    void invalidate() override {}
    void halt() override {}
};
PageHooks hooks;

// The part of the world in view, as RGBA for a canvas's ImageData, and its plane bytes.
std::vector<uint32_t> frame;
std::vector<uint8_t> frameBytes;
// The largest view the page asks for, a side in canvas pixels (an 8K screen at one device
// pixel a cell).
constexpr int MAX_VIEW_SIDE = 8192;

// The colour of each plane byte as RGBA in memory order (little-endian 0xAABBGGRR): the
// palette entry of the byte's state, as the window's palette maps it.
void planeColours(uint32_t out[256])
{
    for (int s = 0; s < 256; ++s) {
        const auto& e = vgapal[size_t(s)];
        out[byteOf(uint8_t(s))] = 0xFF000000u | uint32_t(colour8(e[2])) << 16 | uint32_t(colour8(e[1])) << 8 |
                                  colour8(e[0]);
    }
}

std::string sizeWhy;

bool hasParens(const char* s) { return std::strchr(s, '(') && std::strchr(s, ')'); }

int loaded(int before, Boolean ok) { return ok == True && messages.count == before ? 1 : 0; }

// v resized to n elements; false (v as it was) when memory is short. The page is built
// without exceptions, so a failed growth must not reach std::vector's own allocation.
template <class T>
bool tryResize(std::vector<T>& v, size_t n)
{
    void* probe = std::malloc(n * sizeof(T));
    if (!probe)
        return false;
    std::free(probe);
    v.resize(n);
    return true;
}

}  // namespace

extern "C" {

// What opening the window does: the page's sinks installed, the start-up world from tick.
EMSCRIPTEN_KEEPALIVE void kw_start(uint32_t tick)
{
    setMessageSink(&messages);
    setQuestionSink(&questions);
    setShellHooks(&hooks);
    startupWorld(tick);
}

// As kineta-cli --seed: the random sources reseeded and the start-up fill made again.
EMSCRIPTEN_KEEPALIVE void kw_seed(uint32_t seed) { seedWorld(seed); }

// Load Rule: a file of the in-memory file system, or an algorithmic rule name. 1 when
// nothing went wrong (no message was shown).
EMSCRIPTEN_KEEPALIVE int kw_load_rule(const char* name)
{
    const int before = messages.count;
    // A bracketed name is an algorithmic rule unless a file of that name exists.
    if (hasParens(name) && !nameExists(name)) {
        Boolean ok = arule.load(name);
        owncode = False;
        if (!ok)
            showMessagef("'%s' is not an algorithmic rule that can be built", name);
        return loaded(before, ok);
    }
    // The requests are applied whatever the load returned: they were reset by it.
    Boolean ok = arule.load(name);
    rulemodes(name);
    if ((arule.rocode() || arule.reocode() != 0) && !arule.hasown())
        queue('M', "The rule asks for a user evaluator, which the page does not run (neither own-code "
                   "modules nor native libraries): the world runs with the built-in kernel. The desktop "
                   "program runs it.");
    return loaded(before, ok);
}

EMSCRIPTEN_KEEPALIVE int kw_load_pattern(const char* name)
{
    const int before = messages.count;
    return loaded(before, amap.load(name, 0));
}

EMSCRIPTEN_KEEPALIVE int kw_load_palette(const char* name)
{
    const int before = messages.count;
    return loaded(before, ascreen.load_pal(name, 0));
}

EMSCRIPTEN_KEEPALIVE int kw_save_rule(const char* name) { return arule.dump(name, False) == True; }
EMSCRIPTEN_KEEPALIVE int kw_save_experiment(const char* name) { return saveExperiment(name) == True; }

// form: a name of interop::PATTERN_FORMS ("binz", "rle", ...).
EMSCRIPTEN_KEEPALIVE int kw_save_pattern(const char* name, const char* form)
{
    const interop::PatternForm* f = interop::patternFormNamed(form ? form : "");
    return f && savePatternAs(name, *f) == True;
}

EMSCRIPTEN_KEEPALIVE int kw_save_palette(const char* name, int binary)
{
    return ascreen.dump_pal(name, 0, binary ? True : False) == True;
}

// n generations, each followed by a repaint's work, as kineta-cli -n runs them: at once
// when nothing watches the generations in between.
EMSCRIPTEN_KEEPALIVE void kw_run(int n)
{
    for (long k = 0; k < n;)
        k += generationSteps(n - k);
}

// A double holds every count the page can reach exactly (up to 2^53).
EMSCRIPTEN_KEEPALIVE double kw_generation() { return double(generation); }
EMSCRIPTEN_KEEPALIVE const char* kw_version() { return KINETA_VERSION; }
EMSCRIPTEN_KEEPALIVE const char* kw_rule_name() { return arule.name() ? arule.name() : ""; }
EMSCRIPTEN_KEEPALIVE int kw_world_type() { return int(currentWorldType()); }
EMSCRIPTEN_KEEPALIVE int kw_wrapped() { return amap.torus() == True; }

EMSCRIPTEN_KEEPALIVE void kw_random_map() { randomMap(); }
EMSCRIPTEN_KEEPALIVE void kw_random_rule() { randomRule(); }

// The view: cols x rows canvas pixels, RGBA, where pixel (px, py) shows the k x k block of
// cells from ((bx + px) k, (by + py) k) by its largest state (k = 1: the cell itself), as
// kineta-cli --screenshot --zoom 1:k draws the whole world; pixels past the world's edge are
// black. With the histogram on, 1:1 shows the window's bars instead, as the screenshot does.
// Null for a view outside the bounds (k 1..64, origin at or past 0, sides 1..8192) or when
// there is no memory for its pixels.
EMSCRIPTEN_KEEPALIVE const uint8_t* kw_view(int k, int bx, int by, int cols, int rows)
{
    if (k < 1 || k > MAX_REDUCTION || bx < 0 || by < 0 || cols < 1 || rows < 1 || cols > MAX_VIEW_SIDE ||
        rows > MAX_VIEW_SIDE)
        return nullptr;
    const Geometry& g = amap.geometry();
    const size_t n = size_t(cols) * size_t(rows);
    if (frame.size() < n) {
        frame.clear();
        frameBytes.clear();
        frame.shrink_to_fit();
        frameBytes.shrink_to_fit();
        if (!tryResize(frame, n) || !tryResize(frameBytes, n))
            return nullptr;
    }
    // (the bars are drawn over the world's whole picture, clipped to the part up to the
    // view's far corner; without memory for that, the cells themselves are shown)
    const int histW = std::min(g.width(), bx + cols), histH = std::min(g.height(), by + rows);
    void* probe = k == 1 && amap.gethisto() == True ? std::malloc(size_t(histW) * size_t(histH) * 4) : nullptr;
    if (probe) {
        std::free(probe);
        MemoryPainter mp(histW, histH);
        amap.show(&mp, int16_t(g.width()), int16_t(g.height()));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const int cx = bx + x, cy = by + y;
                const uint32_t c = cx < histW && cy < histH ? mp.at(cx, cy) : 0;
                frame[size_t(y) * size_t(cols) + size_t(x)] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) |
                                                              (c >> 16 & 0xFF);
            }
        return reinterpret_cast<const uint8_t*>(frame.data());
    }
    // At 1:1 the cells are read straight from the plane; zoomed out, from their blocks.
    if (k > 1)
        reduceBlocks(g, amap.oldv(), k, bx, by, cols, rows, frameBytes.data(), size_t(cols), amap.pool());
    uint32_t colours[256];
    planeColours(colours);
    const uint32_t black = 0xFF000000u;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = k > 1 ? frameBytes.data() + size_t(y) * size_t(cols)
                            : by + y < g.height() ? amap.oldv() + g.cellOffset(std::min(bx, g.width() - 1), by + y)
                                                  : nullptr;
        uint32_t* out = frame.data() + size_t(y) * size_t(cols);
        // Blocks wholly past the right or bottom edge are not the world's: black, as the
        // canvas around the world is.
        const int inside = (by + y) * int64_t(k) < g.height()
                               ? int(std::clamp<int64_t>(reducedSide(g.width(), k) - int64_t(bx), 0, cols))
                               : 0;
        for (int x = 0; x < inside; ++x)
            out[x] = colours[in[x]];
        for (int x = inside; x < cols; ++x)
            out[x] = black;
    }
    return reinterpret_cast<const uint8_t*>(frame.data());
}

// The smallest box holding every cell whose state is not 0: x0, y0, x1, y1 (inclusive);
// all -1 for an empty world.
EMSCRIPTEN_KEEPALIVE const int32_t* kw_live_bounds()
{
    static int32_t box[4];
    const Geometry& g = amap.geometry();
    int x0 = g.width(), y0 = -1, x1 = -1, y1 = -1;
    for (int y = 0; y < g.height(); ++y) {
        const uint8_t* row = amap.oldv() + g.cellOffset(0, y);
        int a = 0, b = g.width() - 1;
        // Whole words of zero first: most of a large world's rows are empty or nearly so.
        while (a + 8 <= g.width()) {
            uint64_t w;
            std::memcpy(&w, row + a, 8);
            if (w)
                break;
            a += 8;
        }
        while (a < g.width() && row[a] == 0)
            ++a;
        if (a == g.width())
            continue;
        while (row[b] == 0)
            --b;
        if (y0 < 0)
            y0 = y;
        y1 = y;
        x0 = std::min(x0, a);
        x1 = std::max(x1, b);
    }
    if (y0 < 0)
        x0 = -1;
    box[0] = x0;
    box[1] = y0;
    box[2] = x1;
    box[3] = y1;
    return box;
}

EMSCRIPTEN_KEEPALIVE int kw_width() { return amap.width(); }
EMSCRIPTEN_KEEPALIVE int kw_height() { return amap.height(); }

// What is wrong with a world size as typed ("WxH"), in the batch tool's words after its
// option's name; "" when it is a size a world can have.
EMSCRIPTEN_KEEPALIVE const char* kw_size_error(const char* text)
{
    sizeWhy.clear();
    if (!parseWorldSize(text ? text : "", &sizeWhy) && sizeWhy.empty())
        sizeWhy = "not a world size";
    return sizeWhy.c_str();
}

// A new empty world of the size typed, as kineta-cli --size: rule, palette and wrap kept,
// generation 0. 0 when the size is not one (see kw_size_error) or the browser gives the
// page no memory for it: then the world is as it was, and the message says so.
EMSCRIPTEN_KEEPALIVE int kw_resize(const char* text)
{
    const std::optional<Geometry> g = parseWorldSize(text ? text : "");
    if (!g)
        return 0;
    amap.fitnext = False;
    const size_t queued = pending.size();
    if (!resizeWorld(*g)) {
        // In place of the core's general words: what the page needed (the world's two
        // planes) and had.
        pending.resize(queued);
        const Geometry& now = amap.geometry();
        char line[200];
        std::snprintf(line, sizeof line,
                      "The browser gives the page no more memory: a world of %d x %d cells needs about %zu MB. "
                      "The world stays %d x %d.",
                      g->width(), g->height(), (2 * g->planeBytes() + (1u << 20) - 1) >> 20, now.width(), now.height());
        queue('M', line);
        return 0;
    }
    return 1;
}

// 0xRRGGBB of a state in the current palette (components scaled from 0..63 to 0..255).
EMSCRIPTEN_KEEPALIVE uint32_t kw_state_colour(int state)
{
    const auto& e = vgapal[size_t(state & 255)];
    return uint32_t(colour8(e[0])) << 16 | uint32_t(colour8(e[1])) << 8 | colour8(e[2]);
}

EMSCRIPTEN_KEEPALIVE int kw_get_state(int x, int y)
{
    if (x < 0 || x >= amap.width() || y < 0 || y >= amap.height())
        return -1;
    return stateOf(amap.oldv()[amap.geometry().cellOffset(x, y)]);
}

// Drawing: the cell at (x, y) of the visible world set to state; outside the world nothing.
EMSCRIPTEN_KEEPALIVE void kw_set_state(int x, int y, int state)
{
    if (x < 0 || x >= amap.width() || y < 0 || y >= amap.height())
        return;
    amap.oldv()[amap.geometry().cellOffset(x, y)] = byteOf(uint8_t(state));
}

// The engine's instruction path, for the benchmark: 0 portable, 1 SIMD (SSE2 on
// WebAssembly SIMD). False when the path is not built in.
EMSCRIPTEN_KEEPALIVE int kw_set_kernel_path(int path)
{
    return setKernelPath(path == 1 ? KernelPath::Sse2 : KernelPath::Scalar) ? 1 : 0;
}

// The queued messages, one per line, and the queue emptied.
EMSCRIPTEN_KEEPALIVE const char* kw_take_messages()
{
    static std::string out;
    out.swap(pending);
    pending.clear();
    return out.c_str();
}

}  // extern "C"
