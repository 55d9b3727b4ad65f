// The page's binding to the core: plain C entry points over the one world, called from
// web/site/app.js through Emscripten's ccall. Files live in Emscripten's in-memory file
// system: the page writes what the user picks or drops there and reads back what a save
// wrote, so every load and save runs the same code, with the same bytes, as the desktop
// program's. Messages and diagnostics are queued for the page to show; questions are
// answered no (the page runs no native code).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/experiment.h"
#include "display/painter.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "interop/pattern.h"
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

// What the window shows, as RGBA for a canvas's ImageData.
uint8_t frame[WORLD_W * WORLD_H * 4];

bool hasParens(const char* s) { return std::strchr(s, '(') && std::strchr(s, ')'); }

int loaded(int before, Boolean ok) { return ok == True && messages.count == before ? 1 : 0; }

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

// format: 0 binary compressed, 1 binary, 2 text compressed, 3 text, 4 bitmap, 5 RLE.
EMSCRIPTEN_KEEPALIVE int kw_save_pattern(const char* name, int format)
{
    if (format == 4)
        return savePatternBitmap(name) == True;
    if (format == 5)
        return interop::savePatternFile(name, interop::PatternFormat::Rle) == True;
    if (format < 0 || format > 3)
        return 0;
    const Boolean ascii = format >= 2 ? True : False;
    const Boolean compress = format % 2 == 0 ? True : False;
    return amap.dump(name, ascii, compress, 0) == True;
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
EMSCRIPTEN_KEEPALIVE int kw_world_type() { return currentWorldType(); }
EMSCRIPTEN_KEEPALIVE int kw_wrapped() { return amap.torus() == True; }

EMSCRIPTEN_KEEPALIVE void kw_random_map() { randomMap(); }
EMSCRIPTEN_KEEPALIVE void kw_random_rule() { randomRule(); }

// The world through the palette (or the histogram when it is on), 320 x 200 RGBA.
EMSCRIPTEN_KEEPALIVE const uint8_t* kw_frame()
{
    static MemoryPainter mp(WORLD_W, WORLD_H);
    amap.show(&mp, int16_t(WORLD_W), int16_t(WORLD_H));
    uint8_t* o = frame;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x) {
            const uint32_t c = mp.at(x, y);
            *o++ = uint8_t(c >> 16);
            *o++ = uint8_t(c >> 8);
            *o++ = uint8_t(c);
            *o++ = 255;
        }
    return frame;
}

// 0xRRGGBB of a state in the current palette (components scaled from 0..63 to 0..255).
EMSCRIPTEN_KEEPALIVE uint32_t kw_state_colour(int state)
{
    const auto& e = vgapal[size_t(state & 255)];
    return uint32_t(colour8(e[0])) << 16 | uint32_t(colour8(e[1])) << 8 | colour8(e[2]);
}

EMSCRIPTEN_KEEPALIVE int kw_get_state(int x, int y)
{
    if (x < 0 || x >= WORLD_W || y < 0 || y >= WORLD_H)
        return -1;
    return stateOf(amap.oldv()[cellOffset(x, y)]);
}

// Drawing: the cell at (x, y) of the visible world set to state; outside the world nothing.
EMSCRIPTEN_KEEPALIVE void kw_set_state(int x, int y, int state)
{
    if (x < 0 || x >= WORLD_W || y < 0 || y >= WORLD_H)
        return;
    amap.oldv()[cellOffset(x, y)] = byteOf(uint8_t(state));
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
