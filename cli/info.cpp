#include "cli/info.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "interop/pattern.h"
#include "interop/rulestring.h"
#include "platform/elfkind.h"
#include "rules/rule.h"
#include "sound/midifile.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// Collects name/value pairs and prints them as aligned text or as one JSON object.
class Report {
public:
    void add(const std::string& key, const std::string& value) { items.push_back({key, quote(value), value}); }
    void addNumber(const std::string& key, long long v) { items.push_back({key, std::to_string(v), std::to_string(v)}); }
    // value is already JSON; text is how it reads in the text form.
    void addRaw(const std::string& key, const std::string& json, const std::string& text)
    {
        items.push_back({key, json, text});
    }
    void print(bool json) const
    {
        if (json) {
            std::printf("{");
            for (size_t i = 0; i < items.size(); ++i)
                std::printf("%s%s: %s", i ? ", " : "", quote(items[i].key).c_str(), items[i].json.c_str());
            std::printf("}\n");
        } else {
            for (const Item& it : items)
                std::printf("%-18s %s\n", (it.key + ":").c_str(), it.text.c_str());
        }
    }
    static std::string quote(const std::string& s)
    {
        std::string out = "\"";
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
        return out + "\"";
    }

private:
    struct Item {
        std::string key, json, text;
    };
    std::vector<Item> items;
};

std::vector<uint8_t> readHead(const char* path, size_t max, long* fileSize)
{
    std::vector<uint8_t> head;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return head;
    head.resize(max);
    head.resize(std::fread(head.data(), 1, max, f));
    *fileSize = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    return head;
}

bool hasExtension(const char* path, const char* ext)
{
    size_t n = std::strlen(path), e = std::strlen(ext);
    return n >= e && strcasecmp(path + n - e, ext) == 0;
}

// The states the current plane holds: counts of each state present, most frequent first.
void addStates(Report& r)
{
    MAPHIST(amap.oldv(), amap.newv());
    const uint8_t* c = amap.newv() + MAPHIST_COUNTS;
    std::vector<std::pair<int, unsigned>> present;
    for (int s = 0; s < 256; ++s) {
        unsigned n = unsigned(c[2 * s]) | (unsigned(c[2 * s + 1]) << 8);
        if (n)
            present.push_back({s, n});
    }
    std::string json = "{", text;
    for (size_t i = 0; i < present.size(); ++i) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s\"%d\": %u", i ? ", " : "", present[i].first, present[i].second);
        json += buf;
        if (i < 16) {
            std::snprintf(buf, sizeof buf, "%s%d:%u", i ? " " : "", present[i].first, present[i].second);
            text += buf;
        }
    }
    if (present.size() > 16)
        text += " ...";
    r.addNumber("distinct states", long(present.size()));
    r.addRaw("states", json + "}", text);
}

std::string patternForm(const std::vector<uint8_t>& head, size_t at)
{
    if (at < head.size() && head[at] == 0x3A)
        return at + 1 < head.size() && head[at + 1] == 1 ? "binary, uncompressed" : "binary, compressed";
    for (size_t k = at; k < head.size(); ++k) {
        if (head[k] == '*')
            return "ASCII, compressed";
        if (head[k] > ' ')
            break;
    }
    return "ASCII, uncompressed";
}

const char* worldName(int code)
{
    switch (code) {
    case -1: return "none (two-dimensional, wrapped)";
    case 0: return "two-dimensional, open";
    case 1: return "two-dimensional, wrapped";
    case 2: return "one-dimensional 8 x 1 bit, open";
    case 3: return "one-dimensional 8 x 1 bit, wrapped";
    case 4: return "one-dimensional 4 x 2 bits, open";
    case 5: return "one-dimensional 4 x 2 bits, wrapped";
    case 8: return "one-dimensional 2 x 4 bits, open";
    case 9: return "one-dimensional 2 x 4 bits, wrapped";
    case 10: return "sum of 8";
    case 11: return "sum of 4";
    case 12: return "user evaluator, open";
    case 13: return "user evaluator, wrapped";
    default: return "other (decoded by its bits)";
    }
}

std::string runText(int16_t b, int16_t n)
{
    if (b < 0 || n <= 0 || b >= 8)
        return "none";
    int top = b + n - 1 > 7 ? 7 : b + n - 1;
    return top == b ? std::to_string(b) : std::to_string(b) + "-" + std::to_string(top);
}

void addPalette(Report& r)
{
    std::vector<uint32_t> seen;
    for (int i = 0; i < 256; ++i) {
        uint32_t c = uint32_t(vgapal[i][0]) << 16 | uint32_t(vgapal[i][1]) << 8 | vgapal[i][2];
        bool found = false;
        for (uint32_t s : seen)
            found = found || s == c;
        if (!found)
            seen.push_back(c);
    }
    r.addNumber("distinct colours", long(seen.size()));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u %u %u", vgapal[1][0], vgapal[1][1], vgapal[1][2]);
    r.add("colour of state 1", buf);
}

int describeRule(const char* path, Report& r, const std::vector<uint8_t>& head)
{
    if (!arule.load(path))
        return 1;
    bool experiment = arule.repat() != 0 || arule.repal() != 0;
    r.add("kind", experiment ? "experiment" : "rule");
    int16_t a, b, c;
    r.addRaw("world", std::to_string(arule.world()), worldName(arule.world()));
    r.addNumber("random input", arule.rand());
    r.addNumber("auxiliary", arule.auxp());
    arule.htext(a, b);
    r.add("horizontal texture", runText(a, b));
    arule.vtext(a, b);
    r.add("vertical texture", runText(a, b));
    arule.rbits(a, b);
    r.add("random planes", runText(a, b));
    arule.rseed(a, b, c);
    r.add("initial random", runText(a, b));
    r.addNumber("initial density", c);
    r.add("pattern request", arule.rpat() ? arule.rpat() : "");
    r.add("palette request", arule.rpal() ? arule.rpal() : "");
    r.add("evaluator request", arule.rocode() ? arule.rocode() : "");
    r.addNumber("embedded pattern", arule.repat());
    r.addNumber("embedded palette", arule.repal());
    r.addNumber("embedded module", arule.reocode());
    // How much of the table differs from the identity: a quick hint of what the rule does.
    const uint8_t* t = arule.ltab();
    long changed = 0;
    for (long i = 0; i < 65536; ++i)
        changed += t[i] != uint8_t(i >> 8);
    r.addNumber("entries not identity", changed);
    if (arule.repat() > 0) {
        std::vector<uint8_t> ph;
        long size = 0;
        std::vector<uint8_t> whole = readHead(path, size_t(arule.repat()) + 8, &size);
        r.add("embedded form", patternForm(whole, size_t(arule.repat())));
        if (amap.load(path, arule.repat()))
            addStates(r);
    }
    if (arule.repal() > 0 && ascreen.load_pal(path, arule.repal()))
        addPalette(r);
    (void)head;
    return 0;
}

// The soundtrack's tracks and the part each plays: track 0 the tempo map, the last two
// the opening and the closing, the others the body tracks chosen as the world runs.
int describeMidi(const char* path, Report& r)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return 1;
    int ok = loadTracks(f);
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "kineta-cli: Soundtrack load failed\n");
        return 1;
    }
    r.add("kind", "soundtrack");
    r.addNumber("format", mh.format);
    r.addNumber("tracks", mh.ntrks);
    std::string json = "[", text;
    for (int t = 0; t < mh.ntrks; ++t) {
        const char* role = t == 0 ? "tempo map" : t == mh.ntrks - 2 ? "opening" : t == mh.ntrks - 1 ? "closing" : "body";
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s{\"track\": %d, \"bytes\": %u, \"role\": \"%s\"}", t ? ", " : "", t,
                      unsigned(tracklen[t]), role);
        json += buf;
        std::snprintf(buf, sizeof buf, "%s%d: %u bytes (%s)", t ? "; " : "", t, unsigned(tracklen[t]), role);
        text += buf;
    }
    r.addRaw("track list", json + "]", text);
    unloadTracks();
    return 0;
}

}  // namespace

// A rule string given where a file was expected: what it builds.
int describeRuleString(const char* text, bool json)
{
    interop::RuleSpec spec;
    std::string error;
    if (!interop::parseRuleString(text, spec, error)) {
        std::fprintf(stderr, "kineta-cli: info: cannot build the rule \"%s\": %s\n", text, error.c_str());
        return 1;
    }
    Report r;
    r.add("rule string", text);
    r.add("kind", spec.states > 2 ? "Generations rule" : "two-state rule");
    r.add("name", spec.name);
    r.addNumber("states", spec.states);
    r.add("wrap", spec.wrap == interop::GridWrap::Torus  ? "on (:T320,200)"
                  : spec.wrap == interop::GridWrap::Plane ? "off (:P320,200)"
                                                          : "as it is");
    r.print(json);
    return 0;
}

const char* foreignFormName(interop::PatternFormat f)
{
    switch (f) {
    case interop::PatternFormat::Rle: return "RLE";
    case interop::PatternFormat::Plaintext: return "plaintext";
    case interop::PatternFormat::Life105: return "Life 1.05";
    case interop::PatternFormat::Life106: return "Life 1.06";
    case interop::PatternFormat::Macrocell: return "macrocell";
    case interop::PatternFormat::Png: return "PNG";
    case interop::PatternFormat::None: break;
    }
    return "unknown";
}

int describeFile(const char* path, bool json)
{
    if (interop::looksLikeRuleString(path))
        return describeRuleString(path, json);
    long size = -1;
    std::vector<uint8_t> head = readHead(path, 4096, &size);
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) {
        std::fprintf(stderr, "kineta-cli: info: cannot open %s\n", path);
        return 1;
    }
    std::fclose(probe);

    Report r;
    r.add("file", path);
    r.addNumber("size", size);
    auto starts = [&](const char* magic) {
        size_t n = std::strlen(magic);
        return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
    };
    int status = 0;
    if (starts("MThd") || hasExtension(path, ".mid")) {
        status = describeMidi(path, r);
    } else if (starts("\x7f" "ELF") || hasExtension(path, ".jco")) {
        Boolean lib = isLibraryHeader(head.data(), head.size());
        r.add("kind", lib ? "user evaluator library" : "own-code module");
        if (!lib) {
            r.addNumber("module bytes", size);
            r.add("fits", size >= 0 && size <= 32511 ? "yes" : "no (at most 32511 bytes)");
        }
    } else if (starts("BM") || hasExtension(path, ".bmp")) {
        r.add("kind", "bitmap");
        if (head.size() >= 54) {
            auto le32 = [&](size_t o) { return int32_t(uint32_t(head[o]) | uint32_t(head[o + 1]) << 8 | uint32_t(head[o + 2]) << 16 | uint32_t(head[o + 3]) << 24); };
            auto le16 = [&](size_t o) { return int(head[o] | head[o + 1] << 8); };
            r.addNumber("width", le32(18));
            r.addNumber("height", le32(22));
            r.addNumber("bits per pixel", le16(28));
            r.addNumber("compression", le32(30));
        }
        if (amap.load(path, 0)) {
            addStates(r);
            addPalette(r);
        } else {
            status = 1;
        }
    } else if (interop::PatternFormat f = interop::detectFormat(path, head.data(), head.size());
               f != interop::PatternFormat::None) {
        r.add("kind", "pattern");
        r.add("form", foreignFormName(f));
        // Loading it loads the rule it names, when that can be built.
        if (amap.load(path, 0)) {
            r.add("rule", arule.name());
            addStates(r);
            if (f == interop::PatternFormat::Png)
                addPalette(r);
        } else {
            status = 1;
        }
    } else if (hasExtension(path, ".jcc")) {
        r.add("kind", "palette");
        r.add("form", starts("4\r\n") ? "binary" : "text");
        if (ascreen.load_pal(path, 0))
            addPalette(r);
        else
            status = 1;
    } else if (hasExtension(path, ".jcp") || starts(":") || starts("*")) {
        r.add("kind", "pattern");
        r.add("form", patternForm(head, 0));
        if (amap.load(path, 0))
            addStates(r);
        else
            status = 1;
    } else {
        status = describeRule(path, r, head);
    }
    if (status == 0)
        r.print(json);
    return status;
}
