#include "world/foreignpattern.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "display/experiment.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "interop/life106.h"
#include "interop/macrocell.h"
#include "interop/mcell.h"
#include "interop/plaintext.h"
#include "interop/png.h"
#include "interop/rle.h"
#include "interop/rulestring.h"
#include "platform/atomicfile.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "rules/foreignrule.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

using interop::Box;
using interop::ForeignPattern;
using interop::PatternFormat;

std::vector<uint8_t> placeForeignPattern(const ForeignPattern& p, int w, int h, bool& cropped)
{
    std::vector<uint8_t> states(size_t(w) * size_t(h), 0);
    cropped = false;
    const Box& b = p.box;
    if (b.empty())
        return states;
    // World column of pattern column x is x + ox.
    int64_t ox = w / 2, oy = h / 2;
    const bool fits = b.x0 + ox >= 0 && b.x1 + ox <= w && b.y0 + oy >= 0 && b.y1 + oy <= h;
    if (!fits) {
        // Centred: a box larger than the world keeps its middle (the window the reader kept).
        ox = -b.x0 + (int64_t(w) - b.width()) / 2;
        oy = -b.y0 + (int64_t(h) - b.height()) / 2;
        cropped = b.width() > w || b.height() > h;
    }
    const Box& win = p.window;
    for (int64_t y = std::max(win.y0, -oy); y < std::min(win.y1, int64_t(h) - oy); ++y)
        for (int64_t x = std::max(win.x0, -ox); x < std::min(win.x1, int64_t(w) - ox); ++x)
            states[size_t(y + oy) * size_t(w) + size_t(x + ox)] = p.at(x, y);
    return states;
}

namespace {

// Whether this load gives the world the pattern's own size (the program's world only).
bool fitting(const map& m) { return &m == &amap && m.fitnext; }

// Everything after the read: the checks that may still refuse the pattern, then the
// changes. what names the pattern in messages.
Boolean apply(map& m, const ForeignPattern& p, const std::string& what)
{
    const bool world = &m == &amap;
    const Geometry g = fitting(m) ? fittingGeometry(p) : m.geometry();
    const int W = g.width(), H = g.height();
    // Everything that may still refuse the pattern, before anything changes.
    const PatternRule rule = patternRule(p, what);
    bool cropped = false;
    std::vector<uint8_t> states = placeForeignPattern(p, W, H, cropped);
    if (rule.generations) {
        // Generations states become ours: dying state d is our state 2(d-1).
        for (uint8_t& s : states) {
            const int ours = interop::ourState(rule.spec, s);
            if (ours < 0) {
                showMessagef("Cannot load the pattern %s: it holds state %d, but its rule %s has %d states.",
                             what.c_str(), int(s), rule.spec.name.c_str(), rule.spec.states);
                return False;
            }
            s = uint8_t(ours);
        }
    }

    for (const std::string& w : p.warnings)
        warning(("The pattern " + what + ": " + printable(w) + ".").c_str());
    // The world takes the pattern's size before the rule is applied, so that nothing of the
    // pattern is in place when there is no memory for it.
    if (g != m.geometry() && !resizeWorld(g))
        return False;
    if (cropped) {
        const std::string d = "The pattern " + what + " is larger than the " + std::to_string(W) + " x " +
                              std::to_string(H) + " world; its cells beyond the world's edges were left out.";
        warning(d.c_str());
    }
    if (world) {
        if (!rule.warning.empty())
            warning(rule.warning.c_str());
        applyPatternRule(rule);
    }

    uint8_t* plane = m.oldv();
    std::memset(plane, 0, g.used());
    for (int y = 0; y < H; ++y) {
        uint8_t* to = plane + g.cellOffset(0, y);
        const uint8_t* from = &states[size_t(y) * size_t(W)];
        for (int x = 0; x < W; ++x)
            to[x] = byteOf(from[x]);
    }
    m.settorus(m.torus());
    if (!world)
        return True;
    if (p.hasPalette) {
        // Rounded here and in the writer, so that a PNG this program wrote gives its
        // palette back exactly.
        const size_t n = std::min<size_t>(p.palette.size(), 256);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                vgapal[i][size_t(c)] = uint8_t((p.palette[i][size_t(c)] * 63 + 127) / 255);
        ascreen.createPalette();
    } else if (rule.apply) {
        // The file's rule replaces the current one: its states get the colours a fresh
        // program gives them, not those of the experiment loaded before.
        resetPalette();
        ascreen.createPalette();
    }
    ascreen.setgeneration(p.generation > 0 ? p.generation : 0);
    invalidateMain();
    slapdash();
    return True;
}

}  // namespace

Boolean loadForeignPattern(map& m, const char* name, const std::vector<uint8_t>& data)
{
    if (&m == &amap)
        invalidateMain();
    const std::string path = name ? name : "";
    const std::string what = printable(path);
    // A pattern that sets the world's size is read up to the largest world.
    const int W = fitting(m) ? Geometry::MAX_SIDE : m.width(), H = fitting(m) ? Geometry::MAX_SIDE : m.height();
    const uint64_t limit = interop::maxPatternFile(W, H);
    if (data.size() > limit) {
        showMessagef("Cannot load the pattern file %s: it is larger than %llu MB.", what.c_str(),
                     static_cast<unsigned long long>(limit >> 20));
        return False;
    }
    ForeignPattern p;
    std::string error;
    if (!interop::readPattern(interop::detectFormat(path, data.data(), data.size()), data, p, error, W, H)) {
        showMessagef("Cannot load the pattern file %s: %s.", what.c_str(), printable(error).c_str());
        return False;
    }
    return apply(m, p, what);
}

uint64_t patternFileLimit()
{
    const int side = amap.fitnext ? Geometry::MAX_SIDE : 0;
    return interop::maxPatternFile(std::max(side, amap.width()), std::max(side, amap.height()));
}

Geometry fittingGeometry(const ForeignPattern& p)
{
    auto side = [](int64_t n) { return int(std::clamp<int64_t>(n, Geometry::MIN_SIDE, Geometry::MAX_SIDE)); };
    int64_t w = p.ownWidth(), h = p.ownHeight();
    // A file made on a bounded grid (rule B3/S23:T500,400) was made for a world of that
    // size; a side of 0 is unbounded and takes the pattern's own.
    interop::RuleSpec spec;
    std::string error;
    if (!p.rule.empty() && interop::parseRuleString(p.rule, spec, error)) {
        if (spec.gridW > 0)
            w = spec.gridW;
        if (spec.gridH > 0)
            h = spec.gridH;
    }
    return *Geometry::of(side(w), side(h));
}

Boolean loadPatternFitting(const char* file)
{
    amap.fitnext = True;
    const Boolean ok = amap.load(file, 0);
    amap.fitnext = False;
    return ok;
}

bool patternFileFit(const char* path, Geometry& fit, bool& croppedHere)
{
    std::string why;
    const FileBytes bytes = readRegularFile(path, &why,
                                            interop::maxPatternFile(Geometry::MAX_SIDE, Geometry::MAX_SIDE));
    if (!bytes)
        return false;
    const std::vector<uint8_t>& data = *bytes;
    const Geometry& here = amap.geometry();
    if (data.size() >= 26 && data[0] == 'B' && data[1] == 'M') {
        // A bitmap's size is in its header; loading checks the rest.
        auto le32 = [&](size_t at) {
            return int32_t(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                           uint32_t(data[at + 3]) << 24);
        };
        const int64_t w = le32(18), h = std::abs(int64_t(le32(22)));
        if (w <= 0 || h <= 0)
            return false;
        auto side = [](int64_t n) { return int(std::clamp<int64_t>(n, Geometry::MIN_SIDE, Geometry::MAX_SIDE)); };
        fit = *Geometry::of(side(w), side(h));
        croppedHere = w > here.width() || h > here.height();
        return true;
    }
    const PatternFormat f = interop::detectFormat(path ? path : "", data.data(), data.size());
    if (f == PatternFormat::None) {
        // The program's own text and binary forms hold the 320 x 200 world.
        const bool own = !data.empty() &&
                         (data[0] == ':' || data[0] == '*' || std::isxdigit(data[0]) || std::isspace(data[0]));
        if (!own)
            return false;
        fit = Geometry();
        croppedHere = !here.isDefault();
        return true;
    }
    // Read within the current world: the box and the file's own size come from the first
    // pass whatever the bound, and only the bound's cells are kept.
    ForeignPattern p;
    std::string error;
    if (!interop::readPattern(f, data, p, error, std::max(here.width(), interop::WORLD_W),
                              std::max(here.height(), interop::WORLD_H)))
        return false;
    fit = fittingGeometry(p);
    croppedHere = p.box.width() > here.width() || p.box.height() > here.height();
    return true;
}

bool isForeignPatternFile(const char* path)
{
    std::string why;
    const FileBytes bytes = readRegularFile(path, &why, patternFileLimit());
    return bytes && interop::detectFormat(path, bytes->data(), bytes->size()) != PatternFormat::None;
}

Boolean loadPatternFile(const char* path)
{
    std::string why;
    const FileBytes bytes = readRegularFile(path, &why, patternFileLimit());
    if (!bytes) {
        showMessagef("Cannot load the pattern file %s: %s.", printable(path ? path : "").c_str(),
                     why.empty() ? "it cannot be read" : why.c_str());
        return False;
    }
    return loadForeignPattern(amap, path, *bytes);
}

bool isPatternText(const std::string& text) { return interop::textFormat(text) != PatternFormat::None; }

Boolean loadPatternText(const std::string& text, bool& recognised)
{
    const PatternFormat f = interop::textFormat(text);
    recognised = f != PatternFormat::None;
    if (!recognised)
        return False;
    const std::vector<uint8_t> data(text.begin(), text.end());
    ForeignPattern p;
    std::string error;
    if (!interop::readPattern(f, data, p, error, amap.width(), amap.height())) {
        showMessagef("Cannot paste the pattern on the clipboard: %s.", printable(error).c_str());
        return False;
    }
    return apply(amap, p, "on the clipboard");
}

std::string recordedRule()
{
    interop::RuleSpec spec;
    if (!currentRuleSpec(spec))
        return std::string();
    return spec.bare + (amap.torus() ? ":T" : ":P") + std::to_string(amap.width()) + "," +
           std::to_string(amap.height());
}

bool writeForeignPattern(PatternFormat f, std::vector<uint8_t>& out, std::string& error)
{
    const Geometry& g = amap.geometry();
    const int W = g.width(), H = g.height();
    std::vector<uint8_t> states(g.cells());
    const uint8_t* plane = amap.oldv();
    for (int y = 0; y < H; ++y) {
        const uint8_t* from = plane + g.cellOffset(0, y);
        uint8_t* to = &states[size_t(y) * size_t(W)];
        for (int x = 0; x < W; ++x)
            to[x] = stateOf(from[x]);
    }
    const std::string rule = recordedRule();
    interop::RuleSpec spec;
    const bool known = currentRuleSpec(spec);
    std::string text;
    switch (f) {
    case PatternFormat::Rle: text = interop::writeRleBlock(states, W, H, rule, known ? &spec : nullptr); break;
    case PatternFormat::Plaintext:
        if (!interop::writePlaintext(states, W, H, !rule.empty(), text, error))
            return false;
        break;
    case PatternFormat::Life106:
        if (!interop::writeLife106(states, W, H, !rule.empty(), text, error))
            return false;
        break;
    case PatternFormat::Macrocell:
        text = interop::writeMacrocell(states, W, H, rule, known ? &spec : nullptr, generation);
        break;
    case PatternFormat::Mcell:
        if (!interop::writeMcell(states, W, H, known ? &spec : nullptr, amap.torus(), text, error))
            return false;
        break;
    case PatternFormat::Png: {
        std::vector<std::array<uint8_t, 3>> colours(256);
        for (size_t i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                colours[i][size_t(c)] = uint8_t((vgapal[i][size_t(c)] * 255 + 31) / 63);
        return interop::writePng(states, W, H, colours, out, error);
    }
    default: error = "no such format"; return false;
    }
    out.assign(text.begin(), text.end());
    return true;
}

Boolean saveForeignPattern(const char* path, PatternFormat f)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!writeForeignPattern(f, bytes, error)) {
        showMessagef("Cannot save the pattern as %s: %s.", path, error.c_str());
        return False;
    }
    AtomicFile out;
    if (!out.open(path)) {
        showMessagef("Cannot open pattern definition file %s", path);
        return False;
    }
    if (!out.write(bytes.data(), bytes.size()) || !out.commit()) {
        showMessagef("Error writing pattern definition file %s", path);
        return False;
    }
    return True;
}

Boolean savePatternAs(const char* path, const interop::PatternForm& form)
{
    switch (form.kind) {
    case interop::FormKind::Own: return amap.dump(path, form.text ? True : False, form.compressed ? True : False, 0);
    case interop::FormKind::Bitmap: return savePatternBitmap(path);
    case interop::FormKind::Foreign: return saveForeignPattern(path, form.format);
    }
    return False;
}
