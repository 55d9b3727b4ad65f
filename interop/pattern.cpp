#include "interop/pattern.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "interop/life106.h"
#include "interop/macrocell.h"
#include "interop/plaintext.h"
#include "interop/png.h"
#include "interop/rle.h"
#include "interop/rulestring.h"
#include "platform/atomicfile.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "world/globals.h"
#include "world/map.h"

namespace interop {

namespace {

// Patterns are text or small pictures; anything larger is refused before it is read.
constexpr uint64_t MAX_FILE = uint64_t(64) << 20;

bool hasExtension(const std::string& name, const char* ext)
{
    const size_t n = std::strlen(ext);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

// The first line that is not blank, and whether every line before it starts with '#'.
bool rleByContent(const uint8_t* data, size_t len)
{
    size_t i = 0;
    while (i < len) {
        while (i < len && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
            ++i;
        if (i >= len)
            return false;
        if (data[i] == '#') {
            while (i < len && data[i] != '\n')
                ++i;
            continue;
        }
        if (data[i] != 'x')
            return false;
        ++i;
        while (i < len && (data[i] == ' ' || data[i] == '\t'))
            ++i;
        return i < len && data[i] == '=';
    }
    return false;
}

bool startsWith(const uint8_t* data, size_t len, const char* s)
{
    const size_t n = std::strlen(s);
    return len >= n && std::memcmp(data, s, n) == 0;
}

void place(const Canvas& c, uint8_t* plane)
{
    std::memset(plane, 0, PLANE_USED);
    for (int y = 0; y < Canvas::H; ++y)
        for (int x = 0; x < Canvas::W; ++x)
            plane[cellOffset(x, y)] = byteOf(c.states[size_t(y) * Canvas::W + size_t(x)]);
}

// Everything after the read: the checks that may still refuse the pattern, then the
// changes. what names the pattern in messages.
Boolean apply(ForeignPattern& p, const std::string& what)
{
    RuleSpec spec;
    std::string ruleError;
    const bool buildable = !p.rule.empty() && parseRuleString(p.rule, spec, ruleError);
    if (buildable && spec.states > 2) {
        // Generations states become ours: dying state d is our state 2(d-1).
        for (uint8_t& s : p.canvas.states) {
            const int ours = ourState(spec, s);
            if (ours < 0) {
                showMessagef("Cannot load the pattern %s: it holds state %d, but its rule %s has %d states.",
                             what.c_str(), int(s), spec.name.c_str(), spec.states);
                return False;
            }
            s = uint8_t(ours);
        }
    }

    if (buildable) {
        // The rule as Load Rule gives it (a plain two-dimensional world, no textures); a
        // file that names no grid keeps the world's wrap.
        const Boolean torus = amap.torus();
        arule.loadstring(spec.name.c_str());
        rulemodes("");
        if (spec.wrap == GridWrap::None)
            amap.settorus(torus);
    } else if (!p.rule.empty()) {
        const std::string d = "The rule \"" + printable(p.rule) + "\" of the pattern " + what + " cannot be built here (" +
                              printable(ruleError) + "); the current rule stays.";
        diagnostic(d.c_str());
    }
    if (p.canvas.outside) {
        const std::string d = "The pattern " + what +
                              " is larger than the 320 x 200 world; its cells beyond the world's edges were left out.";
        diagnostic(d.c_str());
    }

    place(p.canvas, amap.oldv());
    amap.settorus(amap.torus());
    if (p.hasPalette) {
        // Rounded here and in the writer, so that a PNG this program wrote gives its
        // palette back exactly.
        const size_t n = std::min<size_t>(p.palette.size(), 256);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                vgapal[i][size_t(c)] = uint8_t((p.palette[i][size_t(c)] * 63 + 127) / 255);
        ascreen.createPalette();
    } else if (buildable) {
        // The file's rule replaces the current one: its states get the colours a fresh
        // program gives them, not those of the experiment loaded before.
        resetPalette();
        ascreen.createPalette();
    }
    ascreen.setgeneration(p.generation > 0 ? int32_t(std::min<int64_t>(p.generation, INT32_MAX)) : 0);
    invalidateMain();
    slapdash();
    return True;
}

}  // namespace

void Canvas::run(int64_t x, int64_t y, int64_t n, uint8_t s)
{
    const int64_t r = oy + y;
    const int64_t c0 = ox + x, c1 = c0 + n;
    const int64_t a = std::max<int64_t>(c0, 0), b = std::min<int64_t>(c1, W);
    if (r >= 0 && r < H && a < b)
        std::memset(&states[size_t(r) * W + size_t(a)], s, size_t(b - a));
    if (s)
        outside += uint64_t(n - (r >= 0 && r < H && a < b ? b - a : 0));
}

PatternFormat detectFormat(const std::string& name, const uint8_t* data, size_t len)
{
    if (startsWith(data, len, "BM"))
        return PatternFormat::None;  // a bitmap, whatever its name
    if (startsWith(data, len, "\x89PNG\r\n\x1a\n"))
        return PatternFormat::Png;
    if (startsWith(data, len, "[M2]"))
        return PatternFormat::Macrocell;
    if (startsWith(data, len, "#Life 1.06"))
        return PatternFormat::Life106;
    if (startsWith(data, len, "#Life 1.05"))
        return PatternFormat::Life105;
    if (rleByContent(data, len))
        return PatternFormat::Rle;
    if (hasExtension(name, ".rle"))
        return PatternFormat::Rle;
    if (hasExtension(name, ".cells"))
        return PatternFormat::Plaintext;
    if (hasExtension(name, ".lif") || hasExtension(name, ".life"))
        return startsWith(data, len, "#Life 1.05") ? PatternFormat::Life105 : PatternFormat::Life106;
    if (hasExtension(name, ".mc"))
        return PatternFormat::Macrocell;
    if (hasExtension(name, ".png"))
        return PatternFormat::Png;
    // Our own text patterns are hexadecimal; a plaintext pattern opens with '!'.
    if (startsWith(data, len, "!"))
        return PatternFormat::Plaintext;
    return PatternFormat::None;
}

bool readPattern(PatternFormat f, const std::vector<uint8_t>& data, ForeignPattern& out, std::string& error)
{
    const std::string text(data.begin(), data.end());
    switch (f) {
    case PatternFormat::Rle: return readRle(text, out, error);
    case PatternFormat::Plaintext: return readPlaintext(text, out, error);
    case PatternFormat::Life105: return readLife105(text, out, error);
    case PatternFormat::Life106: return readLife106(text, out, error);
    case PatternFormat::Macrocell: return readMacrocell(text, out, error);
    case PatternFormat::Png: return readPng(data, out, error);
    case PatternFormat::None: break;
    }
    error = "it is not a pattern file";
    return false;
}

bool isForeignPatternFile(const char* path)
{
    std::string why;
    const FileBytes bytes = readRegularFile(path, &why, MAX_FILE);
    return bytes && detectFormat(path, bytes->data(), bytes->size()) != PatternFormat::None;
}

Boolean loadPatternData(const char* name, const std::vector<uint8_t>& data)
{
    invalidateMain();
    ForeignPattern p;
    std::string error;
    const std::string what = printable(name ? name : "");
    if (data.size() > MAX_FILE) {
        showMessagef("Cannot load the pattern file %s: it is larger than 64 MB.", what.c_str());
        return False;
    }
    if (!readPattern(detectFormat(name ? name : "", data.data(), data.size()), data, p, error)) {
        showMessagef("Cannot load the pattern file %s: %s.", what.c_str(), printable(error).c_str());
        return False;
    }
    return apply(p, what);
}

Boolean loadPatternFile(const char* path)
{
    std::string why;
    const FileBytes bytes = readRegularFile(path, &why, MAX_FILE);
    if (!bytes) {
        showMessagef("Cannot load the pattern file %s: %s.", printable(path ? path : "").c_str(),
                     why.empty() ? "it cannot be read" : why.c_str());
        return False;
    }
    return loadPatternData(path, *bytes);
}

namespace {

PatternFormat textFormat(const std::string& text)
{
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const PatternFormat f = detectFormat("", data, text.size());
    if (f == PatternFormat::Rle || f == PatternFormat::Plaintext)
        return f;
    // Plaintext on the clipboard often comes without its '!' name line: rows of '.' and 'O'.
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (f == PatternFormat::None && start != std::string::npos && (text[start] == '.' || text[start] == 'O') &&
        text.find_first_not_of(".O*\r\n \t", start) == std::string::npos)
        return PatternFormat::Plaintext;
    return PatternFormat::None;
}

}  // namespace

bool isPatternText(const std::string& text) { return textFormat(text) != PatternFormat::None; }

bool readSignedNumber(const std::string& t, size_t& i, int64_t limit, int64_t& v)
{
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        neg = t[i++] == '-';
    if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i])))
        return false;
    v = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        if (v > limit)
            return false;
        v = v * 10 + (t[i++] - '0');
    }
    if (neg)
        v = -v;
    return true;
}

Boolean loadPatternText(const std::string& text, bool& recognised)
{
    const std::vector<uint8_t> data(text.begin(), text.end());
    const PatternFormat f = textFormat(text);
    recognised = f != PatternFormat::None;
    if (!recognised)
        return False;
    ForeignPattern p;
    std::string error;
    if (!readPattern(f, data, p, error)) {
        showMessagef("Cannot paste the pattern on the clipboard: %s.", printable(error).c_str());
        return False;
    }
    return apply(p, "on the clipboard");
}

std::string recordedRule()
{
    RuleSpec spec;
    if (!currentRuleSpec(spec))
        return std::string();
    return spec.bare + (amap.torus() ? ":T320,200" : ":P320,200");
}

bool writePattern(PatternFormat f, std::vector<uint8_t>& out, std::string& error)
{
    std::vector<uint8_t> states(size_t(Canvas::W) * Canvas::H);
    const uint8_t* plane = amap.oldv();
    for (int y = 0; y < Canvas::H; ++y)
        for (int x = 0; x < Canvas::W; ++x)
            states[size_t(y) * Canvas::W + size_t(x)] = stateOf(plane[cellOffset(x, y)]);
    const std::string rule = recordedRule();
    std::string text;
    switch (f) {
    case PatternFormat::Rle: {
        RuleSpec spec;
        const bool known = currentRuleSpec(spec);
        text = writeRle(states, rule, known ? &spec : nullptr);
        break;
    }
    case PatternFormat::Plaintext:
        if (!writePlaintext(states, text, error))
            return false;
        break;
    case PatternFormat::Life106:
        if (!writeLife106(states, text, error))
            return false;
        break;
    case PatternFormat::Macrocell: {
        RuleSpec spec;
        const bool known = currentRuleSpec(spec);
        text = writeMacrocell(states, rule, known ? &spec : nullptr, generation);
        break;
    }
    case PatternFormat::Png: {
        std::vector<std::array<uint8_t, 3>> colours(256);
        for (size_t i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                colours[i][size_t(c)] = uint8_t((vgapal[i][size_t(c)] * 255 + 31) / 63);
        return writePng(states, colours, out, error);
    }
    default:
        error = "no such format";
        return false;
    }
    out.assign(text.begin(), text.end());
    return true;
}

Boolean savePatternFile(const char* path, PatternFormat f)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!writePattern(f, bytes, error)) {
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

}  // namespace interop
