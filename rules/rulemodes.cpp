#include "rules/rulemodes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

#include "display/screen.h"
#include "engine/worldmode.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

Boolean flag(bool b) { return b ? True : False; }

// A run of planes b .. b+n-1 requests something only with 0 <= b < 8 and n > 0.
bool isRun(int16_t b, int16_t n) { return b >= 0 && b < 8 && n > 0; }

// State-form mask of a run; planes above 7 are dropped.
int16_t runMask(int16_t b, int16_t n)
{
    const int top = std::min(int(b) + int(n), 8);
    return int16_t(((1 << top) - (1 << b)) & 0xFF);
}

// Everything up to and including the last '\', or failing that the last '/'.
std::string directoryOf(const char* fname)
{
    const char* cut = std::strrchr(fname, '\\');
    if (!cut)
        cut = std::strrchr(fname, '/');
    return cut ? std::string(fname, size_t(cut - fname + 1)) : std::string();
}

// A rule names files beside itself; a name that could reach elsewhere is not opened.
bool plainName(const char* name) { return std::strpbrk(name, "/\\") == nullptr && std::strcmp(name, "..") != 0; }

bool acceptName(const char* name)
{
    if (plainName(name))
        return true;
    showMessagef("The rule requests the file \"%s\", which is not a plain file name; it was not opened.",
                 printable(name).c_str());
    return false;
}

bool endsWithJco(const std::string& s) { return s.size() >= 4 && strcasecmp(s.c_str() + s.size() - 4, ".jco") == 0; }

}  // namespace

void rulemodes(const char* fname)
{
    if (!fname)
        fname = "";
    int16_t w = int16_t(arule.world());  // any byte: decoded by its bits
    int16_t r = arule.rand();
    int16_t x = arule.auxp();
    const std::string dir = directoryOf(fname);

    if (w == int16_t(WorldType::None))
        w = int16_t(WorldType::TwoDWrapped);
    amap.settorus(flag(w & 1));
    oned = flag(w & 2);
    oned2 = flag(w & 4);
    oned4 = flag(w & 8);
    owncode = arule.hasown();
    custom = laplace = margn = False;
    if (w >= 10 && w <= 13) {
        margn = flag(w == 10);
        laplace = flag(w == 11);
        custom = flag(w >= 12);
        amap.settorus(w <= 11 ? True : flag(w & 1));
        oned = oned2 = oned4 = False;
        stotmask = x >= 1 && x <= 127 ? x : 0;
        x = 0;
    }
    if (oned2)
        oned = False;
    if (oned4)
        oned2 = oned = False;

    if (x == -1)
        x = 0;
    plane1 = x;
    if (r == -1)
        r = 0;
    if (r == 0) {
        plane1 = int16_t(plane1 & ~8);
        randens = 0;
    } else {
        plane1 = 8;  // random input replaces the auxiliary parameter
        randens = int16_t(r + 31) >> 5;
    }

    amap.sethtext(0, 0);
    amap.setvtext(0, 0);
    irandmask = 0;
    plrandmask = 0;
    int16_t b, n, p;
    arule.htext(b, n);
    if (isRun(b, n))
        amap.sethtext(int16_t(1 << b), runMask(b, n));
    arule.vtext(b, n);
    if (isRun(b, n))
        amap.setvtext(int16_t(1 << b), runMask(b, n));
    arule.rbits(b, n);
    if (isRun(b, n))
        plrandmask = runMask(b, n);
    arule.rseed(b, n, p);
    irandens = p;
    if (isRun(b, n))
        irandmask = runMask(b, n);
    amap.setirand(irandmask, irandens);
    amap.stexture(True);

    if (const char* pat = arule.rpat(); pat && acceptName(pat))
        amap.load((dir + pat + ".jcp").c_str(), 0);
    if (const char* pal = arule.rpal(); pal && acceptName(pal))
        ascreen.load_pal((dir + pal + ".jcc").c_str(), 0);
    if (const char* code = arule.rocode(); code && acceptName(code)) {
        std::string name = dir + code;
        if (!endsWithJco(name))
            name += ".jco";
        arule.loadRequestedCode(name.c_str(), fname);  // a native library only if the user agrees
        owncode = arule.hasown();
    }

    // The embedded parts come from the bytes the rule was read from, not from the file as
    // it may be by now.
    FileSnapshot sameVersion(fname, arule.loadedFile());
    if (arule.repat() != 0)
        amap.load(fname, arule.repat());
    if (arule.repal() != 0)
        ascreen.load_pal(fname, arule.repal());
    if (arule.reocode() != 0) {
        arule.loadcode(fname, arule.reocode());
        owncode = arule.hasown();
    }
    arule.releaseLoadedFile();
    amap.stexture(True);
}

WorldType currentWorldType()
{
    WorldType open = WorldType::TwoD;
    if (custom)
        open = WorldType::User;
    else if (oned)
        open = WorldType::OneD8;
    else if (oned2)
        open = WorldType::OneD4;
    else if (oned4)
        open = WorldType::OneD2;
    else if (margn)
        return WorldType::Sum8;
    else if (laplace)
        return WorldType::Sum4;
    return withWrap(open, amap.torus() == True);
}
