/*
 * Tells which format some bytes are in and reads them into a ForeignPattern. detectFormat goes by
 * signature, then content, then file name, and readPattern takes the format as given. Behind it
 * readFormat unpacks gzip, hands PNG and macrocell data to their own readers, and runs the other
 * readers twice over the same text: first to measure the live cells, then to keep those inside a
 * window no larger than the world. Canvas::run serves both passes, with keeping telling them
 * apart. The table of forms links names and extensions to formats.
 */
#include "interop/pattern.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "interop/gzip.h"
#include "interop/life106.h"
#include "interop/macrocell.h"
#include "interop/mcell.h"
#include "interop/plaintext.h"
#include "interop/png.h"
#include "interop/rle.h"

namespace interop {

// Written into a file as a comment when no rule can be named. Readers look for exactly this text
// and set ruleOfItsOwn, so after a change the files already written would show it as an ordinary
// comment.
const char* const NO_RULE_MARK = "Kineta Workshop: a rule of its own; keep the current rule";

namespace {

bool hasExtension(const std::string& name, const char* ext)
{
    const size_t n = std::strlen(ext);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

// The length is tested first, so short data is not read past its end. s is measured with strlen: a
// signature containing a zero byte would be cut off there.
bool startsWith(const uint8_t* data, size_t len, const char* s)
{
    const size_t n = std::strlen(s);
    return len >= n && std::memcmp(data, s, n) == 0;
}

// A UTF-8 byte-order mark, which some editors put in front of text files.
size_t bomLength(const uint8_t* data, size_t len) { return startsWith(data, len, "\xEF\xBB\xBF") ? 3 : 0; }

// The first line that is not blank, and whether every line before it starts with '#'.
bool rleByContent(const uint8_t* data, size_t len)
{
    size_t i = bomLength(data, len);
    while (i < len) {
        while (i < len && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
            ++i;
        if (i >= len)
            return false;
        // Only the text of the '#' line is skipped here; its line end goes with the blanks on the
        // next turn.
        if (data[i] == '#') {
            while (i < len && data[i] != '\n' && data[i] != '\r')
                ++i;
            continue;
        }
        // The header "x = 3, y = 3" is known by its first letter and the '=' after it; the numbers
        // are left to the reader.
        if (data[i] != 'x' && data[i] != 'y')
            return false;
        ++i;
        while (i < len && (data[i] == ' ' || data[i] == '\t'))
            ++i;
        return i < len && data[i] == '=';
    }
    return false;
}

using TextReader = bool (*)(std::string_view, ForeignPattern&, Canvas&, std::string&);

// The readers that draw on a Canvas and can therefore be run twice. PNG and macrocell are
// dispatched before this is asked, so in readFormat a null result means there is no pattern to
// read.
TextReader textReader(PatternFormat f)
{
    switch (f) {
    case PatternFormat::Rle: return readRle;
    case PatternFormat::Plaintext: return readPlaintext;
    case PatternFormat::Life105: return readLife105;
    case PatternFormat::Life106: return readLife106;
    case PatternFormat::Mcell: return readMcell;
    default: return nullptr;
    }
}

}  // namespace

// Draws n cells of state s from (x, y) rightwards. While measuring, box and live grow in the
// file's coordinates, without dx and dy; while keeping, the shift is applied and the run is
// clipped to window, for which states must already be sized.
void Canvas::run(int64_t x, int64_t y, int64_t n, uint8_t s)
{
    // Dead runs leave the box alone, so it encloses live cells only.
    if (!s || n <= 0)
        return;
    if (!keeping) {
        // The first live run sets the box outright, as there is nothing yet to widen.
        if (live == 0) {
            box = {x, y, x + n, y + 1};
        } else {
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + n);
            box.y1 = std::max(box.y1, y + 1);
        }
        // An unsigned sum smaller than what it started from has wrapped; the count then stays at
        // the maximum.
        live = live + uint64_t(n) < live ? UINT64_MAX : live + uint64_t(n);
        return;
    }
    const int64_t r = y + dy;
    if (r < window.y0 || r >= window.y1)
        return;
    // A run covering columns -5 to 14 in a window from 0 to 10 is cut to a = 0, b = 10. The ends
    // x1 and y1 lie just outside the window.
    const int64_t a = std::max(x + dx, window.x0), b = std::min(x + dx + n, window.x1);
    if (a >= b)
        return;
    std::memset(&states[size_t(r - window.y0) * size_t(window.width()) + size_t(a - window.x0)], s, size_t(b - a));
    kept += uint64_t(b - a);
}

// Takes shifted coordinates, the same as window's; a cell outside the window reads as dead even if
// the file has it alive.
uint8_t ForeignPattern::at(int64_t x, int64_t y) const
{
    if (x < window.x0 || x >= window.x1 || y < window.y0 || y >= window.y1)
        return 0;
    return states[size_t(y - window.y0) * size_t(window.width()) + size_t(x - window.x0)];
}

// The order matters: signatures win over RLE content, and content wins over the name, so an RLE
// pattern called "a.lif" is still read as RLE.
PatternFormat detectFormat(const std::string& name, const uint8_t* data, size_t len)
{
    if (isGzip(data, len)) {
        // Only the start is needed to tell the format.
        uint8_t head[4096];
        const size_t got = gunzipHead(data, len, head, sizeof head);
        std::string inner = name;
        // "glider.rle.gz" is judged as "glider.rle", so the extension rules below work on packed
        // files too.
        if (hasExtension(inner, ".gz"))
            inner.resize(inner.size() - 3);
        // Gzip within gzip is turned down, which also keeps the recursion to one step.
        return got && !isGzip(head, got) ? detectFormat(inner, head, got) : PatternFormat::None;
    }
    if (startsWith(data, len, "BM"))
        return PatternFormat::None;  // a bitmap, whatever its name
    if (startsWith(data, len, "\x89PNG\r\n\x1a\n"))
        return PatternFormat::Png;
    const size_t bom = bomLength(data, len);
    data += bom;
    len -= bom;
    // These headers must be tested before rleByContent, which steps over lines starting with '#'
    // as comments.
    if (startsWith(data, len, "[M2]"))
        return PatternFormat::Macrocell;
    if (startsWith(data, len, "#Life 1.06"))
        return PatternFormat::Life106;
    if (startsWith(data, len, "#Life 1.05"))
        return PatternFormat::Life105;
    if (startsWith(data, len, "#MCell"))
        return PatternFormat::Mcell;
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
    if (hasExtension(name, ".mcl"))
        return PatternFormat::Mcell;
    // Our own text patterns are hexadecimal; a plaintext pattern opens with '!'.
    if (startsWith(data, len, "!"))
        return PatternFormat::Plaintext;
    return PatternFormat::None;
}

// A phrase for a message about a file that cannot be read, or null when the kind is not
// recognised. Gzip data gets its answer without a look inside, so ask only after detectFormat has
// returned None.
const char* refusedFormatName(const std::string& name, const uint8_t* data, size_t len)
{
    if (isGzip(data, len))
        return "gzip data that does not hold a pattern this program reads";
    // The second signature is that of an archive without entries, which has no file header to
    // begin with.
    if (startsWith(data, len, "PK\x03\x04") || startsWith(data, len, "PK\x05\x06") || hasExtension(name, ".zip"))
        return "a zip archive";
    if (startsWith(data, len, "@RULE") || hasExtension(name, ".rule"))
        return "a Golly rule file";
    if (hasExtension(name, ".lua"))
        return "a Lua script";
    if (hasExtension(name, ".py"))
        return "a Python script";
    if (hasExtension(name, ".tree"))
        return "a rule tree";
    if (hasExtension(name, ".table"))
        return "a rule table";
    if (hasExtension(name, ".colors") || hasExtension(name, ".icons"))
        return "a Golly colour or icon file";
    return nullptr;
}

// The order counts: row 0 is what patternFormForFile falls back on, and the first row with a
// matching extension wins. Extensions are separated by single spaces; a row with an empty list can
// be reached only by its name.
const PatternForm PATTERN_FORMS[11] = {
    {"binz", ".jcp", FormKind::Own, false, true},
    {"bin", "", FormKind::Own, false, false},
    {"asciiz", "", FormKind::Own, true, true},
    {"ascii", "", FormKind::Own, true, false},
    {"bmp", ".bmp", FormKind::Bitmap},
    {"rle", ".rle", FormKind::Foreign, false, false, PatternFormat::Rle},
    {"png", ".png", FormKind::Foreign, false, false, PatternFormat::Png},
    {"cells", ".cells", FormKind::Foreign, false, false, PatternFormat::Plaintext},
    {"mc", ".mc", FormKind::Foreign, false, false, PatternFormat::Macrocell},
    {"life", ".lif .life", FormKind::Foreign, false, false, PatternFormat::Life106},
    {"mcl", ".mcl", FormKind::Foreign, false, false, PatternFormat::Mcell},
};

const PatternForm* patternFormNamed(std::string_view name)
{
    for (const PatternForm& f : PATTERN_FORMS)
        if (name == f.name)
            return &f;
    return nullptr;
}

// Compares the end of the file name with each extension, ignoring case. For ".lif .life" the first
// turn takes ".lif" and leaves ".life"; the second finds no space and empties the list.
const PatternForm& patternFormForFile(std::string_view file)
{
    for (const PatternForm& f : PATTERN_FORMS)
        for (std::string_view e = f.extensions; !e.empty();) {
            const size_t cut = e.find(' ');
            const std::string_view one = e.substr(0, cut);
            if (!one.empty() && file.size() >= one.size() &&
                strncasecmp(file.data() + file.size() - one.size(), one.data(), one.size()) == 0)
                return f;
            e = cut == std::string_view::npos ? std::string_view() : e.substr(cut + 1);
        }
    return PATTERN_FORMS[0];
}

std::string patternFormNames(const char* sep)
{
    std::string out;
    for (const PatternForm& f : PATTERN_FORMS)
        out += (out.empty() ? "" : sep) + std::string(f.name);
    return out;
}

const char* formatName(PatternFormat f)
{
    switch (f) {
    case PatternFormat::Rle: return "RLE";
    case PatternFormat::Plaintext: return "plaintext";
    case PatternFormat::Life105: return "Life 1.05";
    case PatternFormat::Life106: return "Life 1.06";
    case PatternFormat::Macrocell: return "macrocell";
    case PatternFormat::Png: return "PNG";
    case PatternFormat::Mcell: return "MCell";
    // Listed instead of a default, so that compilers which warn about unhandled enumerators can
    // point out a new format here.
    case PatternFormat::None: break;
    }
    return "none";
}

namespace {

bool readFormat(PatternFormat f, const std::vector<uint8_t>& data, ForeignPattern& out, std::string& error, int w,
                int h)
{
    out = ForeignPattern{};
    out.format = f;
    // Declared out here because bytes, and later text, point into it until the end of the
    // function.
    std::vector<uint8_t> inflated;
    const uint8_t* bytes = data.data();
    size_t len = data.size();
    if (isGzip(bytes, len)) {
        if (!gunzip(bytes, len, maxPatternFile(w, h), inflated, error))
            return false;
        bytes = inflated.data();
        len = inflated.size();
    }
    if (f == PatternFormat::Png)
        return readPng(bytes, len, out, error, w, h);
    const size_t bom = bomLength(bytes, len);
    const std::string_view text(reinterpret_cast<const char*>(bytes) + bom, len - bom);
    if (f == PatternFormat::Macrocell)
        return readMacrocell(text, out, error, w, h);
    const TextReader reader = textReader(f);
    if (!reader) {
        error = "it is not a pattern file";
        return false;
    }
    // First pass: what the file says and where its live cells lie.
    Canvas measure;
    if (!reader(text, out, measure, error))
        return false;
    out.live = measure.live;
    if (measure.live) {
        // The measured box is in the file's coordinates; adding the shift puts it in those of
        // window and of the kept cells.
        out.box = {measure.box.x0 + measure.dx, measure.box.y0 + measure.dy, measure.box.x1 + measure.dx,
                   measure.box.y1 + measure.dy};
        out.window = keptWindow(out.box, w, h);
    }
    // Second pass over the same bytes: keep the window's cells.
    Canvas keep;
    keep.keeping = true;
    // A reader such as readMcell finds its shift only at the end of the text, so the second pass
    // must start with the one the first pass found.
    keep.dx = measure.dx;
    keep.dy = measure.dy;
    keep.window = out.window;
    keep.states.assign(size_t(out.window.width()) * size_t(out.window.height()), 0);
    // The second pass fills a pattern of its own, as reading into out again would append the
    // comments twice. Its result is not looked at: the same reader has just accepted the same
    // text.
    ForeignPattern again;
    std::string unused;
    reader(text, again, keep, unused);
    out.states = std::move(keep.states);
    return true;
}

}  // namespace

// When memory runs out, out is emptied again so that no half-read pattern remains; after other
// failures it may hold part of what was read.
bool readPattern(PatternFormat f, const std::vector<uint8_t>& data, ForeignPattern& out, std::string& error, int w,
                 int h)
{
    out = ForeignPattern{};
    try {
        return readFormat(f, data, out, error, w, h);
    } catch (const std::bad_alloc&) {
        // A reader's tables are a few times the file's size; a file can still ask for more
        // than the machine has.
        out = ForeignPattern{};
        error = "there is not enough memory to read it";
        return false;
    }
}

// Keeps the middle of a box too large for the world, each direction by itself. Columns 0 to 1000
// in a world 320 wide give x0 = 0 + 680 / 2 = 340 and x1 = 660; with an odd excess the extra
// column is lost on the right.
Box keptWindow(const Box& b, int w, int h)
{
    Box win = b;
    if (b.width() > w) {
        win.x0 = b.x0 + (b.width() - w) / 2;
        win.x1 = win.x0 + w;
    }
    if (b.height() > h) {
        win.y0 = b.y0 + (b.height() - h) / 2;
        win.y1 = win.y0 + h;
    }
    return win;
}

// Ends a line at "\n", "\r\n" or a lone "\r" and leaves i at the start of the next. Blank lines
// are returned as empty views, so callers can count lines; the view points into t.
std::string_view nextLine(std::string_view t, size_t& i)
{
    const size_t start = i;
    while (i < t.size() && t[i] != '\n' && t[i] != '\r')
        ++i;
    std::string_view l = t.substr(start, i - start);
    if (i < t.size() && t[i] == '\r')
        ++i;
    if (i < t.size() && t[i] == '\n' && (i == start + l.size() || t[i - 1] == '\r'))
        ++i;
    return l;
}

PatternFormat textFormat(const std::string& text)
{
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    // With an empty name no extension can match, so the text alone decides. Formats other than RLE
    // and plaintext come out as None in the end.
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

// Leaves i after the last digit. limit is tested before each further digit, so it guards against
// overflow and the result may still exceed it: ten times limit plus nine must fit 64 bits. On
// false, i may have moved and v may hold a partial value.
bool readSignedNumber(std::string_view t, size_t& i, int64_t limit, int64_t& v)
{
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        neg = t[i++] == '-';
    // The digits must follow the sign directly: "- 5" is no number.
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

}  // namespace interop
