/*
 * Works out what kind of file a path names from its leading bytes and its extension, then prints
 * what it learned as text or JSON. describeFile tries the kinds in a fixed order and passes one
 * Report to the code for the first that matches; the report goes to stdout only at the end, while
 * messages go to stderr at once. Rules, patterns, palettes and soundtracks pass through the
 * program's own loaders, and their facts are read back from globals such as arule, amap and
 * vgapal, so loading must come before reporting. Population logs and movies are decoded directly
 * from the bytes in memory.
 */
#include "cli/info.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/worldtype.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "interop/pattern.h"
#include "interop/rulestring.h"
#include "display/dib.h"
#include "platform/elfkind.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "rules/rule.h"
#include "sound/midifile.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// Collects name/value pairs and prints them as aligned text or as one JSON object.
class Report {
public:
    // Text from a file: its control characters are escaped in the text form.
    void add(const std::string& key, const std::string& value)
    {
        // Both forms are built when the item is added, so print only has to pick one.
        items.push_back({key, quote(value), printable(value)});
    }
    // Decimal digits read the same in both forms, so nothing is quoted or escaped.
    void addNumber(const std::string& key, long long v)
    {
        items.push_back({key, std::to_string(v), std::to_string(v)});
    }
    // value is already JSON; text is how it reads in the text form.
    void addRaw(const std::string& key, const std::string& json, const std::string& text)
    {
        // Neither string is checked or escaped here. A caller that puts file text into json must
        // quote it first, as describeLog does with the rule names.
        items.push_back({key, json, text});
    }
    // Items come out in the order they were added. Keys are not checked for duplicates, so a key
    // added twice would give a JSON object with a repeated member.
    void print(bool json) const
    {
        if (json) {
            std::printf("{");
            for (size_t i = 0; i < items.size(); ++i)
                std::printf("%s%s: %s", i ? ", " : "", quote(items[i].key).c_str(), items[i].json.c_str());
            std::printf("}\n");
        } else {
            // The value column starts after 18 characters of key and colon. A longer key, such as
            // "horizontal texture:" with 19, pushes its own value to the right.
            for (const Item& it : items)
                std::printf("%-18s %s\n", (it.key + ":").c_str(), it.text.c_str());
        }
    }
    // JSON string: valid UTF-8 is kept, every byte that is not part of it becomes \u00XX
    // (the byte read as Latin-1), as do control characters (C0 and C1) and DEL.
    static std::string quote(const std::string& s)
    {
        std::string out = "\"";
        const size_t n = s.size();
        // The loop header has no increment: each branch moves i past exactly the bytes it used, so
        // a multi-byte sequence is never entered in the middle.
        for (size_t i = 0; i < n;) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const size_t len = utf8SequenceLength(s, i);
            if (len == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(s[i + 1]));
                out += buf;
                i += len;
                continue;
            }
            if (len > 1) {
                out.append(s, i, len);
                i += len;
                continue;
            }
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20 || c >= 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
            ++i;
        }
        return out + "\"";
    }
    // describeFile uses the count to decide whether a failed description still holds enough to
    // print.
    size_t size() const { return items.size(); }

private:
    struct Item {
        std::string key, json, text;
    };
    std::vector<Item> items;
};

// Compares the end of the path without regard to case. The length test comes first, because path +
// n - e would otherwise point before the start of a path shorter than the extension.
bool hasExtension(const char* path, const char* ext)
{
    size_t n = std::strlen(path), e = std::strlen(ext);
    return n >= e && strcasecmp(path + n - e, ext) == 0;
}

// The states the current plane holds: counts of each state present, most frequent first.
void addStates(Report& r)
{
    // The counts are read back from inside amap's newv buffer, so they must be used before
    // anything else writes there.
    MAPHIST(amap.oldv(), amap.newv());
    const uint8_t* c = amap.newv() + MAPHIST_COUNTS;
    std::vector<std::pair<int, unsigned>> present;
    for (int s = 0; s < 256; ++s) {
        // Each count is 16 bits with the low byte first: the bytes 00 FA give 64000, which is
        // every cell of a 320 x 200 world. The loop runs by state number, so the list is in
        // ascending state order.
        unsigned n = unsigned(c[2 * s]) | (unsigned(c[2 * s + 1]) << 8);
        if (n)
            present.push_back({s, n});
    }
    std::string json = "{", text;
    for (size_t i = 0; i < present.size(); ++i) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s\"%d\": %u", i ? ", " : "", present[i].first, present[i].second);
        json += buf;
        // The text form stops after 16 states and is marked with dots below; the JSON form holds
        // them all.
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

// Tells a pattern's form from its first bytes, starting at offset at, which is 0 for a pattern
// file and the embedded offset for an experiment. An offset at or past the end reads nothing and
// gives the last answer, uncompressed ASCII.
std::string patternForm(const std::vector<uint8_t>& head, size_t at)
{
    if (at < head.size() && head[at] == 0x3A)
        return at + 1 < head.size() && head[at + 1] == 1 ? "binary, uncompressed" : "binary, compressed";
    // Blanks and control bytes are skipped, and the first visible byte decides. A line break
    // followed by * is therefore compressed, while a * after any other visible character does not
    // count.
    for (size_t k = at; k < head.size(); ++k) {
        if (head[k] == '*')
            return "ASCII, compressed";
        if (head[k] > ' ')
            break;
    }
    return "ASCII, uncompressed";
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// here when a world type is added. Values without a name fall through to the last line.
const char* worldName(WorldType type)
{
    switch (type) {
    case WorldType::None: return "none (two-dimensional, wrapped)";
    case WorldType::TwoD: return "two-dimensional, open";
    case WorldType::TwoDWrapped: return "two-dimensional, wrapped";
    case WorldType::OneD8: return "one-dimensional 8 x 1 bit, open";
    case WorldType::OneD8Wrapped: return "one-dimensional 8 x 1 bit, wrapped";
    case WorldType::OneD4: return "one-dimensional 4 x 2 bits, open";
    case WorldType::OneD4Wrapped: return "one-dimensional 4 x 2 bits, wrapped";
    case WorldType::OneD2: return "one-dimensional 2 x 4 bits, open";
    case WorldType::OneD2Wrapped: return "one-dimensional 2 x 4 bits, wrapped";
    case WorldType::Sum8: return "sum of 8";
    case WorldType::Sum4: return "sum of 4";
    case WorldType::User: return "user evaluator, open";
    case WorldType::UserWrapped: return "user evaluator, wrapped";
    }
    return "other (decoded by its bits)";
}

// Turns a first bit b and a count n into a range within bits 0 to 7. b = 2, n = 3 gives "2-4"; b =
// 6, n = 5 would end at 10 and is cut to "6-7"; n = 1 gives the single number. A negative start, a
// start past 7 or an empty run gives "none".
std::string runText(int16_t b, int16_t n)
{
    if (b < 0 || n <= 0 || b >= 8)
        return "none";
    int top = b + n - 1 > 7 ? 7 : b + n - 1;
    return top == b ? std::to_string(b) : std::to_string(b) + "-" + std::to_string(top);
}

// Reports on vgapal as it stands, so the file's colours must have been loaded before the call.
void addPalette(Report& r)
{
    std::vector<uint32_t> seen;
    for (int i = 0; i < 256; ++i) {
        // The three components are packed into one number so that colours compare in one step.
        // With at most 256 entries in seen, a linear search is enough.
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

// Where an embedded part would start: inside the file, or reported as outside it.
bool insideFile(Report& r, const char* what, int32_t at, size_t size)
{
    // Zero and negative offsets are refused, and so is one equal to the size, since its first byte
    // would already lie past the end. Only the start is checked; how far the part reaches is left
    // to its loader.
    if (at > 0 && uint64_t(at) < size)
        return true;
    r.add(std::string(what) + " form", "outside the file");
    std::fprintf(stderr, "kineta-cli: info: the %s's offset %ld lies outside the file (%zu bytes)\n", what, long(at),
                 size);
    return false;
}

// Loads the rule into arule and reports its settings, then follows the offsets it holds to the
// embedded parts. file must be the image of the same path, because the offsets are checked against
// its size.
int describeRule(const char* path, Report& r, const std::vector<uint8_t>& file)
{
    // Nothing has been added at this point, so describeFile prints no report for a rule that fails
    // to load.
    if (!arule.load(path))
        return 1;
    // An embedded pattern or palette makes the file an experiment; an embedded module alone does
    // not.
    bool experiment = arule.repat() != 0 || arule.repal() != 0;
    r.add("kind", experiment ? "experiment" : "rule");
    // These are reused for each query: a takes the first bit and b the count that runText expects.
    // Only rseed fills c, with the density.
    int16_t a, b, c;
    r.addRaw("world", std::to_string(int(arule.world())), worldName(arule.world()));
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
    // The request strings may be null, which is reported as an empty value.
    r.add("pattern request", arule.rpat() ? arule.rpat() : "");
    r.add("palette request", arule.rpal() ? arule.rpal() : "");
    r.add("evaluator request", arule.rocode() ? arule.rocode() : "");
    r.addNumber("embedded pattern", arule.repat());
    r.addNumber("embedded palette", arule.repal());
    r.addNumber("embedded module", arule.reocode());
    // How much of the table differs from the identity: a quick hint of what the rule does.
    const uint8_t* t = arule.ltab();
    long changed = 0;
    // In an identity table each entry equals the high byte of its index: entries 0x0500 to 0x05FF
    // all hold 5. An untouched table therefore counts 0.
    for (long i = 0; i < 65536; ++i)
        changed += t[i] != uint8_t(i >> 8);
    r.addNumber("entries not identity", changed);
    // A bad offset sets the status but does not stop the description, so the remaining parts are
    // still reported.
    int status = 0;
    if (arule.repat() != 0) {
        if (!insideFile(r, "embedded pattern", arule.repat(), file.size()))
            status = 1;
        else {
            // insideFile has shown the offset to be positive and within the file, so the
            // conversion to size_t keeps its value.
            r.add("embedded form", patternForm(file, size_t(arule.repat())));
            if (amap.load(path, arule.repat()))
                addStates(r);
        }
    }
    if (arule.repal() != 0) {
        if (!insideFile(r, "embedded palette", arule.repal(), file.size()))
            status = 1;
        else if (ascreen.load_pal(path, arule.repal()))
            addPalette(r);
    }
    // For the module only the offset is checked; its code is not loaded here.
    if (arule.reocode() != 0 && !insideFile(r, "embedded module", arule.reocode(), file.size()))
        status = 1;
    return status;
}

// Population logs: a 24-byte header, then records of the rule's short name (16 bytes),
// the generation (32 bits) and 256 counts of 16 bits.
constexpr char LOG_HEADER[] = "Kineta population log\r\n\x1a";
// The mark is 21 characters of text, then CR, LF and 1A: 24 bytes without the literal's
// terminating zero, which is not part of the file.
constexpr size_t LOG_HEADER_BYTES = 24;
constexpr size_t LOG_RECORD = 16 + 4 + 512;
// Limits the names kept, and with them the cost of searching the list for every record.
constexpr size_t MAX_LOG_NAMES = 16;

bool isPopulationLog(const std::vector<uint8_t>& file)
{
    // The size is tested first so that memcmp never reads past a short file. A file of exactly 24
    // bytes is a log with no records.
    return file.size() >= LOG_HEADER_BYTES && std::memcmp(file.data(), LOG_HEADER, LOG_HEADER_BYTES) == 0;
}

// Requires a file that isPopulationLog has accepted; with fewer than 24 bytes the unsigned
// subtractions below would wrap around. A file of 1188 bytes gives 2 records of 532 bytes and a
// rest of 100.
int describeLog(const std::vector<uint8_t>& file, Report& r)
{
    r.add("kind", "population log");
    const size_t records = (file.size() - LOG_HEADER_BYTES) / LOG_RECORD;
    const size_t rest = (file.size() - LOG_HEADER_BYTES) % LOG_RECORD;
    r.addNumber("records", long(records));
    std::vector<std::string> names;
    bool moreNames = false;
    long long first = 0, last = 0;
    for (size_t k = 0; k < records; ++k) {
        const uint8_t* rec = file.data() + LOG_HEADER_BYTES + k * LOG_RECORD;
        // A name that fills all 16 bytes has no terminating zero, so strnlen stops at the field's
        // end instead of running into the generation.
        const std::string name(reinterpret_cast<const char*>(rec), strnlen(reinterpret_cast<const char*>(rec), 16));
        // A log changes names only with its rule; a file of endless names lists the first few.
        if (names.size() < MAX_LOG_NAMES && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        else if (names.size() == MAX_LOG_NAMES && std::find(names.begin(), names.end(), name) == names.end())
            moreNames = true;
        const long long gen = int32_t(getLE32(rec + 16));
        // First and last go by position in the file; they are not the lowest and highest
        // generation.
        if (k == 0)
            first = gen;
        last = gen;
    }
    std::string json = "[", text;
    for (size_t i = 0; i < names.size(); ++i) {
        json += (i ? ", " : "") + Report::quote(names[i]);
        text += (i ? ", " : "") + printable(names[i]);
    }
    // The JSON list is cut at the same 16 names but carries no dots, so the separate "more rules"
    // entry tells a program reading it that names were left out.
    r.addRaw("rule", json + "]", text + (moreNames ? ", ..." : ""));
    if (moreNames)
        r.addRaw("more rules", "true", "yes");
    if (records) {
        r.addNumber("first generation", first);
        r.addNumber("last generation", last);
    }
    // A partial last record is reported but is not a failure: the whole records before it have
    // been described and the status stays 0.
    if (rest) {
        r.addNumber("bytes after the last record", long(rest));
        std::fprintf(stderr, "kineta-cli: info: the population log ends in a partial record (%zu bytes)\n", rest);
    }
    return 0;
}

// Movies: the RIFF chunks walked within the file, never past its end.
struct MovieFacts {
    // Zero or false means not found. describeMovie relies on this when it falls back from one
    // source to another.
    bool avih = false, strh = false;
    uint32_t usPerFrame = 0, totalFrames = 0, width = 0, height = 0;
    uint32_t handler = 0, scale = 0, rate = 0, length = 0, compression = 0, odmlFrames = 0;
    bool idx1 = false, superIndex = false;
};

// Walks the chunks in [from, to), which must lie inside f, and enters only the header lists; other
// lists, such as the frame data, are stepped over by their size. depth limits the recursion,
// however deeply a file nests its lists.
void walkChunks(const std::vector<uint8_t>& f, size_t from, size_t to, MovieFacts& m, int depth)
{
    auto fcc = [&](size_t at, const char* name) { return std::memcmp(f.data() + at, name, 4) == 0; };
    size_t at = from;
    // at < to is tested before the subtraction, which is unsigned and would wrap. The eight bytes
    // are the chunk's name and size.
    while (depth < 4 && at < to && to - at >= 8) {
        const uint32_t size = getLE32(f.data() + at + 4);
        const size_t body = at + 8;
        // The size is compared with the room left instead of being added first, so a huge value
        // cannot overflow. With body 100, to 150 and size 80, the chunk ends at 150.
        const size_t end = size > to - body ? to : body + size;
        if (fcc(at, "LIST") && end - body >= 4) {
            if (fcc(body, "hdrl") || fcc(body, "strl") || fcc(body, "odml"))
                walkChunks(f, body + 4, end, m, depth + 1);
        } else if (fcc(at, "avih") && end - body >= 40) {
            // The 40 bytes required above reach just past the last field read, the height at 36 to
            // 39. The other branches set their minimum in the same way.
            m.avih = true;
            m.usPerFrame = getLE32(f.data() + body);
            m.totalFrames = getLE32(f.data() + body + 16);
            m.width = getLE32(f.data() + body + 32);
            m.height = getLE32(f.data() + body + 36);
        } else if (fcc(at, "strh") && end - body >= 36 && !m.strh) {
            // Only the first stream header is taken, so a later stream cannot replace its rate and
            // length.
            m.strh = true;
            m.handler = getLE32(f.data() + body + 4);
            m.scale = getLE32(f.data() + body + 20);
            m.rate = getLE32(f.data() + body + 24);
            m.length = getLE32(f.data() + body + 32);
        } else if (fcc(at, "strf") && end - body >= 20 && m.compression == 0) {
            m.compression = getLE32(f.data() + body + 16);
        } else if (fcc(at, "dmlh") && end - body >= 4) {
            m.odmlFrames = getLE32(f.data() + body);
        } else if (fcc(at, "idx1")) {
            m.idx1 = true;
        } else if (fcc(at, "indx")) {
            m.superIndex = true;
        }
        // A chunk that reaches the end is the last. Leaving before the padding is added keeps at
        // from passing to.
        if (end >= to)
            break;
        at = end + (size & 1);  // chunks are padded to an even length
    }
}

// getLE32 puts the file's first byte in the low bits, so the low byte comes out first: 0x34363248
// gives "H264". The result may hold zeros or control bytes, which Report::add escapes.
std::string fourcc(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char(uint8_t(v >> (8 * i)));
    return s;
}

int describeMovie(const std::vector<uint8_t>& f, Report& r)
{
    MovieFacts m;
    if (f.size() >= 12)
        walkChunks(f, 12, f.size(), m, 0);
    // The size comes from the main header and the rate from the stream header, so a movie without
    // either is not described at all.
    if (!m.avih || !m.strh) {
        std::fprintf(stderr, "kineta-cli: info: the movie has no %s header\n", m.avih ? "stream" : "main");
        return 1;
    }
    r.add("kind", "movie");
    r.addNumber("width", m.width);
    r.addNumber("height", m.height);
    // The OpenDML count is preferred because the main header of such a file counts only the frames
    // of its first RIFF part. Next comes the stream's own length, and the main header's total is
    // the last resort.
    const uint32_t frames = m.odmlFrames ? m.odmlFrames : m.length ? m.length : m.totalFrames;
    char buf[64];
    // The rate is a fraction: 30000 over 1001 prints as 29.97, and 300 frames then last 10.01 s.
    // Both numbers are tested because each serves as a divisor.
    if (m.scale && m.rate) {
        std::snprintf(buf, sizeof buf, "%.6g", double(m.rate) / double(m.scale));
        r.addRaw("frame rate", buf, std::string(buf) + " frames per second");
        std::snprintf(buf, sizeof buf, "%.6g", double(frames) * double(m.scale) / double(m.rate));
        r.addRaw("duration", buf, std::string(buf) + " s");
    } else if (m.usPerFrame) {
        // Without a usable stream rate, the microseconds per frame give it: 40000 is 25 frames per
        // second. No duration is reported in this case.
        std::snprintf(buf, sizeof buf, "%.6g", 1e6 / double(m.usPerFrame));
        r.addRaw("frame rate", buf, std::string(buf) + " frames per second");
    }
    r.addNumber("frames", frames);
    // The frames' own form (the stream format's compression), then the handler the header names.
    r.add("codec", m.compression == 0   ? "uncompressed"
                   : m.compression <= 3 ? std::to_string(m.compression)
                                        : fourcc(m.compression));
    r.add("handler", fourcc(m.handler));
    r.add("index", m.idx1 && m.superIndex ? "idx1 and OpenDML" : m.idx1 ? "idx1" : m.superIndex ? "OpenDML" : "none");
    return 0;
}

// The soundtrack's tracks and the part each plays: track 0 the tempo map, the last two
// the opening and the closing, the others the body tracks chosen as the world runs.
int describeMidi(const char* path, Report& r)
{
    std::FILE* f = openRegularFile(path, nullptr);
    if (!f)
        return 1;
    char why[256] = "";
    int ok = loadTracks(f, why, sizeof why);
    // Closed before the result is looked at, so that success and failure both release the file.
    std::fclose(f);
    if (!ok) {
        // The same words the desktop program shows.
        std::fprintf(stderr, "kineta-cli: Soundtrack load failed: %s.\n", why);
        return 1;
    }
    r.add("kind", "soundtrack");
    r.addNumber("format", mh.format);
    r.addNumber("tracks", mh.ntrks);
    std::string json = "[", text;
    for (int t = 0; t < mh.ntrks; ++t) {
        // The order of the tests matters for short files: with two tracks, track 0 is also the
        // last but one, yet it stays the tempo map. With five, tracks 1 and 2 are body, 3 is the
        // opening and 4 the closing.
        const char* role = t == 0              ? "tempo map"
                           : t == mh.ntrks - 2 ? "opening"
                           : t == mh.ntrks - 1 ? "closing"
                                               : "body";
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s{\"track\": %d, \"bytes\": %u, \"role\": \"%s\"}", t ? ", " : "", t,
                      unsigned(tracklen[t]), role);
        json += buf;
        std::snprintf(buf, sizeof buf, "%s%d: %u bytes (%s)", t ? "; " : "", t, unsigned(tracklen[t]), role);
        text += buf;
    }
    r.addRaw("track list", json + "]", text);
    // Must come after the list is built, since the loop above still reads mh and tracklen.
    unloadTracks();
    return 0;
}

}  // namespace

// A rule string given where a file was expected: what it builds.
int describeRuleString(const char* text, bool json)
{
    interop::RuleSpec spec;
    std::string error;
    // A string that cannot be built gives only the message and status 1; no report is printed.
    if (!interop::parseRuleString(text, spec, error)) {
        std::fprintf(stderr, "kineta-cli: info: cannot build the rule \"%s\": %s\n", printable(text).c_str(),
                     printable(error).c_str());
        return 1;
    }
    Report r;
    r.add("rule string", text);
    r.add("kind", spec.states > 2 ? "Generations rule" : "two-state rule");
    r.add("name", spec.name);
    r.addNumber("states", spec.states);
    r.add("wrap", spec.wrap == interop::GridWrap::Torus   ? "on (:T320,200)"
                  : spec.wrap == interop::GridWrap::Plane ? "off (:P320,200)"
                                                          : "as it is");
    r.print(json);
    return 0;
}

const char* foreignFormName(interop::PatternFormat f) { return interop::formatName(f); }

// A pattern's own size and whether the default world holds it whole.
void addPatternSize(Report& r, int64_t w, int64_t h)
{
    r.add("pattern size", std::to_string(w) + " x " + std::to_string(h) + " cells");
    // A pattern of exactly 320 x 200 still fits. The sizes are 64 bits wide so that any bitmap
    // height can be passed as a positive number.
    const bool fits = w <= interop::WORLD_W && h <= interop::WORLD_H;
    r.add("fits", fits ? "yes (the 320 x 200 world)"
                       : "no: larger than the 320 x 200 world (--size fit --pattern FILE opens it whole)");
}

// The order of the tests decides how a file is described when several would match. failures is a
// reference because the count grows while the loaders run; a copy would never show a change.
int describeFile(const char* path, bool json, const int& failures)
{
    // Tested before anything is opened, so an argument that reads as a rule string is described as
    // a rule even if a file has that name.
    if (interop::looksLikeRuleString(path))
        return describeRuleString(path, json);
    std::string why;
    FileBytes bytes = readRegularFile(path, &why);
    if (!bytes) {
        std::fprintf(stderr, "kineta-cli: info: cannot open %s: %s\n", printable(path).c_str(), why.c_str());
        return 1;
    }
    // Every part is read from this one image of the file.
    FileSnapshot once(path, bytes);
    const std::vector<uint8_t>& head = *bytes;
    const int before = failures;

    Report r;
    r.add("file", path);
    r.addNumber("size", long(head.size()));
    auto starts = [&](const char* magic, size_t n) {
        return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
    };
    int status = 0;
    if (starts("MThd", 4) || hasExtension(path, ".mid")) {
        status = describeMidi(path, r);
    } else if (starts("\x7f"
                      "ELF",
                      4) ||
               hasExtension(path, ".jco")) {
        // The mark above is split into two literals because \x takes every hexadecimal digit that
        // follows, and would swallow the E of ELF.
        Boolean lib = isLibraryHeader(head.data(), head.size());
        r.add("kind", lib ? "user evaluator library" : "own-code module");
        if (!lib) {
            r.addNumber("module bytes", long(head.size()));
            r.add("fits", head.size() <= 32511 ? "yes" : "no (at most 32511 bytes)");
        }
    } else if (starts("BM", 2) || hasExtension(path, ".bmp")) {
        r.add("kind", "bitmap");
        // A bitmap's file header is 14 bytes and its usual information header 40, so all fields
        // read below lie within these 54.
        if (head.size() >= 54) {
            r.addNumber("width", int32_t(getLE32(head.data() + 18)));
            r.addNumber("height", int32_t(getLE32(head.data() + 22)));
            r.addNumber("bits per pixel", getLE16(head.data() + 28));
            r.addNumber("compression", getLE32(head.data() + 30));
            // A negative height means the rows are stored top first. It is widened before the sign
            // is changed, since -2147483648 has no positive counterpart in 32 bits.
            const int32_t h = int32_t(getLE32(head.data() + 22));
            addPatternSize(r, int32_t(getLE32(head.data() + 18)), h < 0 ? -int64_t(h) : int64_t(h));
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
        {
            // The size alone: read within the default world, so that nothing large is kept.
            interop::ForeignPattern p;
            // A failure here only leaves the size out; whether the file counts as readable is
            // decided by the load that follows.
            std::string error;
            if (interop::readPattern(f, head, p, error))
                addPatternSize(r, p.ownWidth(), p.ownHeight());
        }
        // Loading it loads the rule it names, when that can be built.
        if (amap.load(path, 0)) {
            r.add("rule", arule.name());
            addStates(r);
            if (f == interop::PatternFormat::Png)
                addPalette(r);
        } else {
            status = 1;
        }
    } else if (isPopulationLog(head)) {
        status = describeLog(head, r);
    } else if (starts("RIFF", 4) && head.size() >= 12 && std::memcmp(head.data() + 8, "AVI ", 4) == 0) {
        status = describeMovie(head, r);
    } else if (hasExtension(path, ".jcc")) {
        r.add("kind", "palette");
        r.add("form", starts("4\r\n", 3) ? "binary" : "text");
        if (ascreen.load_pal(path, 0))
            addPalette(r);
        else
            status = 1;
    } else if (hasExtension(path, ".jcp") || starts(":", 1) || starts("*", 1)) {
        r.add("kind", "pattern");
        r.add("form", patternForm(head, 0));
        addPatternSize(r, interop::WORLD_W, interop::WORLD_H);  // the form holds that world exactly
        if (amap.load(path, 0))
            addStates(r);
        else
            status = 1;
    } else if (hasExtension(path, ".jc")) {
        status = describeRule(path, r, head);
    } else {
        // No name or mark to go by: a rule file is the only form left, and only a file
        // that reads as one is described as one.
        bool rule = false;
        {
            // The sink lives only for this trial load. The block ends before describeRule loads
            // the file again for the report.
            RecordingMessageSink quiet;
            rule = arule.load(path) == True;
        }
        // Asked only after the trial load has failed, so a file that reads as a rule is never
        // refused for its name or its first bytes.
        if (!rule && interop::refusedFormatName(path, head.data(), head.size())) {
            std::fprintf(stderr, "kineta-cli: info: %s is %s, not a pattern format this program reads\n",
                         printable(path).c_str(), interop::refusedFormatName(path, head.data(), head.size()));
            return 1;
        }
        if (!rule) {
            std::fprintf(stderr,
                         "kineta-cli: info: %s is not a file this program knows (rule, experiment, "
                         "pattern, palette, bitmap, evaluator, soundtrack, population log or movie)\n",
                         printable(path).c_str());
            return 1;
        }
        status = describeRule(path, r, head);
    }
    // Whatever the parts printed as a failure fails the command too.
    if (failures != before)
        status = 1;
    // File, size and kind make three entries, so a failed description is printed only when it
    // holds something beyond them. The status still tells of the failure.
    if (status == 0 || r.size() > 3)
        r.print(json);
    return status;
}
