/*
 * Carries out the world commands that several front ends share, acting on the global map, rule,
 * screen and texture masks. The cell edits rewrite the visible block of the map's current plane in
 * place, byte by byte, while the generation calls go through turn or quietTurns and then
 * paintWork. Two mask forms meet here: the edits take masks in the map's own byte layout, and the
 * texture rows use state-form masks in which bit k is plane k, so byteOf converts between them.
 */
#include "world/worldops.h"

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/randtab.h"
#include "engine/sized.h"
#include "engine/worldmode.h"
#include "platform/shellhooks.h"
#include "rules/rule.h"
#include "world/commands.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/turn.h"

namespace {

// Worked out anew for each command, because a turn swaps the planes and a resize changes the
// geometry; don't keep the pointer across either.
uint8_t* visibleBlock() { return amap.oldv() + amap.geometry().visibleStart(); }
size_t visibleLen() { return amap.geometry().visibleLen(); }

}  // namespace

void seedRandomSources(uint32_t seed)
{
    kineta::srandom(seed);
    nrand = seed ^ 0xBEADBACEu;
}

void startupWorld(uint32_t tick)
{
    seedRandomSources(tick);
    amap.setscreen(&ascreen);
    amap.sethtext(0, 0);
    amap.setvtext(0, 0);
    irandmask = 0;
    plrandmask = 0;
    amap.randomise(0x80, 0, &nrand, 0);
    amap.stexture(True);
}

// Unlike startupWorld this leaves the texture and random-input masks alone. The textures go on
// after the random fill, so they lie over the new cells.
void seedWorld(uint32_t seed)
{
    seedRandomSources(seed);
    amap.randomise(0x80, 0, &nrand, 0);
    amap.stexture(True);
    ascreen.setgeneration(0);
}

void closeWorld()
{
    if (ascreen.shooting())
        ascreen.makemovie(nullptr);
    if (amap.pophfile())
        amap.pophist(nullptr);
    arule.load("");
}

void paintWork() { ascreen.dispca(nullptr, int16_t(amap.width()), int16_t(amap.height())); }

void generationStep()
{
    turn();
    paintWork();
}

// Callers loop on the returned count until their total is reached. n should be at least 1: when
// quietTurns gives 0, one generation runs whatever n is.
long generationSteps(long n)
{
    if (const long m = quietTurns(n)) {
        paintWork();
        return m;
    }
    generationStep();
    return 1;
}

Boolean resizeWorld(const Geometry& g)
{
    // A movie's frames all have the size of its first: the movie ends with the old world.
    if (g != amap.geometry() && ascreen.shooting())
        ascreen.makemovie(nullptr);
    // The steps below run only after a successful resize, so a failure leaves the kept words, the
    // evaluator's size and the generation count as they were.
    if (!amap.resize(g))
        return False;
    // The words a run of the old size kept for the next one are of no more use.
    og8RunSizedRelease();
    // A bound plug-in hears of the new plane size at once.
    arule.fitEvaluator(g.width(), g.height());
    ascreen.setgeneration(0);
    return True;
}

void randomMap()
{
    if (amap.geometry().isDefault()) {
        randtab rt(uint16_t(VISIBLE_LEN), visibleBlock());
        rt.randgen();
    } else {
        randfill(visibleBlock(), visibleLen(), 0xFF);
    }
    ascreen.setgeneration(0);
    slapdash();
}

// In a map byte plane 0 is bit 7 and plane 1 is bit 0, so the two end bits trade places and 0x7E
// keeps the other six: 0x80 becomes 0x01, and 0x81 stays as it is.
void swapPlanes01()
{
    uint8_t* p = visibleBlock();
    for (size_t k = 0, n = visibleLen(); k < n; ++k) {
        uint8_t c = p[k];
        p[k] = uint8_t((c & 0x7E) | ((c & 0x80) >> 7) | ((c & 0x01) << 7));
    }
}

void randomRule()
{
    ascreen.setgeneration(0);
    arule.randomise();
    // After the new rule is in place, so that the dialogs show its name.
    slapdash();
}

Boolean worldCommand(int cmd)
{
    // Wrap is independent of the world type, so it returns before the type flags are touched.
    if (cmd == cmd::Wrap) {
        amap.settorus(amap.torus() ? False : True);
        return True;
    }
    // Stays null for World2D8, which has no flag of its own: all six flags False means the plain
    // two-dimensional type. An unknown number returns before the flags are cleared and so changes
    // nothing.
    Boolean* chosen = nullptr;
    switch (cmd) {
    case cmd::World1D8: chosen = &oned; break;
    case cmd::World1D4: chosen = &oned2; break;
    case cmd::World1D2: chosen = &oned4; break;
    case cmd::World2D8: break;
    case cmd::WorldSum8: chosen = &margn; break;
    case cmd::WorldSum4: chosen = &laplace; break;
    case cmd::WorldEvaluator: chosen = &custom; break;
    default: return False;
    }
    oned = oned2 = oned4 = margn = laplace = custom = False;
    if (chosen)
        *chosen = True;
    return True;
}

const WorldTypeChoice WORLD_TYPE_CHOICES[7] = {
    {"2d", cmd::World2D8, WorldType::TwoD},         {"sum8", cmd::WorldSum8, WorldType::Sum8},
    {"sum4", cmd::WorldSum4, WorldType::Sum4},      {"1d8", cmd::World1D8, WorldType::OneD8},
    {"1d4", cmd::World1D4, WorldType::OneD4},       {"1d2", cmd::World1D2, WorldType::OneD2},
    {"user", cmd::WorldEvaluator, WorldType::User},
};

const WorldTypeChoice* worldTypeChoice(std::string_view name)
{
    for (const WorldTypeChoice& c : WORLD_TYPE_CHOICES)
        if (name == c.name)
            return &c;
    return nullptr;
}

const char* worldTypeName(WorldType t)
{
    // The table holds unwrapped types only, so the wrap is taken off before comparing.
    const WorldType open = openWorldType(t);
    for (const WorldTypeChoice& c : WORLD_TYPE_CHOICES)
        if (open == c.type)
            return c.name;
    return "2d";
}

// Each mask counts as one truth value: a cell has S or D when any bit of that mask is set, and the
// result sets or clears the whole destination mask. With s = 0x80 and d = 0x01, PO_XOR turns 0x81
// into 0x80 and leaves 0x01 alone.
void planeOperation(PlaneOp op, uint8_t s, uint8_t d)
{
    uint8_t* p = visibleBlock();
    for (size_t k = 0, n = visibleLen(); k < n; ++k) {
        uint8_t c = p[k];
        bool hasS = (c & s) != 0, hasD = (c & d) != 0;
        uint8_t out = c;
        switch (op) {
        case PO_AND: out = uint8_t((c & ~d) | ((hasS && hasD) ? d : 0)); break;
        case PO_OR: out = uint8_t((c & ~d) | ((hasS || hasD) ? d : 0)); break;
        case PO_XOR: out = uint8_t((c & ~d) | ((hasS != hasD) ? d : 0)); break;
        case PO_COPY: out = uint8_t((c & ~d) | (hasS ? d : 0)); break;
        case PO_SWAP: out = uint8_t((c & ~(s | d)) | (hasD ? s : 0) | (hasS ? d : 0)); break;
        }
        p[k] = out;
    }
}

void planeInitialise(PlaneInit op, uint8_t m)
{
    uint8_t* p = visibleBlock();
    for (size_t k = 0, n = visibleLen(); k < n; ++k) {
        switch (op) {
        case PI_CLEAR: p[k] = uint8_t(p[k] & ~m); break;
        case PI_SET: p[k] = uint8_t(p[k] | m); break;
        case PI_INVERT: p[k] = uint8_t(p[k] ^ m); break;
        }
    }
}

// Gives 7 for the sparsest fill and 0 for half: 25 percent gives 7 - 175/50 = 4, and 75 folds to
// 26, also 4. Folding from 101 makes 51 meet 50, and anything above 100 counts as 100.
int16_t planeRandomDensity(uint32_t percent)
{
    uint32_t x = percent <= 50 ? percent : 101 - (percent < 100 ? percent : 100);
    return int16_t(7 - (7 * x) / 50);
}

void planeRandom(uint8_t m, uint32_t percent)
{
    amap.randomise(m, uint8_t(~m), &nrand, planeRandomDensity(percent));
    // The fill was made with the folded, sparse density; inverting the same planes turns it into
    // the dense one asked for.
    if (percent > 50)
        planeInitialise(PI_INVERT, m);
}

// With allPlanes a mask of 0 replaces that of the side read from: the map's p here, the buffer's b
// in bufferRecall. bufferSwap also replaces b.
void bufferStore(uint8_t p, uint8_t b, Boolean allPlanes) { amap.buffer_save(b, allPlanes ? 0 : p); }

void bufferRecall(uint8_t p, uint8_t b, Boolean allPlanes) { amap.buffer_load(allPlanes ? 0 : b, p); }

void bufferSwap(uint8_t p, uint8_t b, Boolean allPlanes) { amap.buffer_exchange(allPlanes ? 0 : b, p); }

uint8_t runMask(PlaneRun run)
{
    if (run.length <= 0 || run.start < 0)
        return 0;
    int top = run.start + run.length;
    // The bits below top minus the bits below start: start 2, length 3 gives 0x1F & ~0x03 = 0x1C.
    // A top of 32 or more takes the full mask, since shifting a 32-bit value that far is
    // undefined. Planes past 7 are cut off by the final 0xFF.
    uint32_t m = (top >= 32 ? 0xFFFFFFFFu : ((1u << top) - 1)) & ~((1u << run.start) - 1);
    return uint8_t(m & 0xFF);
}

// Later runs are dropped: 0x6C (bits 2, 3, 5 and 6) gives start 2, length 2. An empty mask gives
// the default run of length 0.
PlaneRun firstRun(uint8_t stateMask)
{
    PlaneRun r;
    int k = 0;
    while (k < 8 && !(stateMask & (1 << k)))
        ++k;
    if (k == 8)
        return r;
    r.start = int16_t(k);
    while (k < 8 && (stateMask & (1 << k)))
        ++k;
    r.length = int16_t(k - r.start);
    return r;
}

void textureApply(const TextureSettings& t)
{
    static randtab rt;
    uint32_t d = t.densityPercent > 50 ? 50 : t.densityPercent;
    // Scales 0..50 percent to 0..255: 25 gives 127 and 50 gives 255.
    irandens = int16_t(d * 255 / 50);
    arule.setrseed(t.initial.start, t.initial.length, irandens);
    irandmask = runMask(t.initial);
    amap.setirand(irandmask, irandens);
    plrandmask = runMask(t.input);
    if (t.horizontal.length > 0)
        amap.sethtext(int16_t(1 << t.horizontal.start), runMask(t.horizontal));
    else
        amap.sethtext(0, 0);
    if (t.vertical.length > 0)
        amap.setvtext(int16_t(1 << t.vertical.start), runMask(t.vertical));
    else
        amap.setvtext(0, 0);
    amap.stexture(True);
    if (plrandmask != 0) {
        if (amap.geometry().isDefault()) {
            // The table is static and outlives the call, so it is aimed at the current visible
            // block each time before it generates.
            rt.randtset(uint16_t(VISIBLE_LEN), visibleBlock());
            rt.randmask(byteOf(uint8_t(plrandmask)));
            rt.randgen();
        } else {
            randfill(visibleBlock(), visibleLen(), byteOf(uint8_t(plrandmask)));
        }
    }
}

TextureSettings currentTextureSettings()
{
    TextureSettings t;
    int16_t rb, rn, rp;
    arule.rseed(rb, rn, rp);
    // A run that is empty or reaches outside planes 0 to 7 is not taken over; the initial row then
    // stays empty.
    if (rb >= 0 && rn > 0 && rb + rn - 1 <= 7)
        t.initial = PlaneRun{rb, rn};
    t.densityPercent = uint32_t(uint16_t(rp)) * 50 / 255;
    t.input = firstRun(uint8_t(plrandmask));
    t.horizontal = firstRun(uint8_t(amap.gethtext()));
    t.vertical = firstRun(uint8_t(amap.getvtext()));
    return t;
}

// Compares masks, so an empty row never clashes. Initial planes 0 and 1 (0x03) with a vertical
// texture on plane 1 (0x02) give false; mh and mv are never tested against each other.
bool textureRowsApart(const TextureSettings& t)
{
    uint8_t mi = runMask(t.initial), mr = runMask(t.input);
    uint8_t mh = runMask(t.horizontal), mv = runMask(t.vertical);
    return !((mi & mr) || (mi & (mh | mv)) || (mr & (mh | mv)));
}
