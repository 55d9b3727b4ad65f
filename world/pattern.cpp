// Pattern files: the 64400 bytes of the current plane's visible block as ASCII states or
// binary plane bytes, each plain or compressed, possibly embedded in another file at an
// offset; and .bmp files loaded as patterns. A load decodes into the idle plane and makes
// it current only on success, so a failed load leaves the world as it was. The program's
// own forms hold the 320 x 200 world only: in a world of another size they are refused,
// and other programs' formats and bitmaps carry the world instead.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "display/bitmapfile.h"
#include "display/dib.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "interop/pattern.h"
#include "world/foreignpattern.h"
#include "platform/atomicfile.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace {

// Long forms of the run codes; they occur only in compressed binary patterns.
constexpr uint8_t RLLRUN = 7;
constexpr uint8_t RLLUNCS = 8;

constexpr uint8_t PATTERN_MARK = ':';
// Bytes of vec1 beyond the plane rows that hold the histogram's grouping table.
constexpr size_t GROUP_TABLE = 65234;

void messagef(MessageIcon icon, const char* format, ...) __attribute__((format(printf, 2, 3)));
void messagef(MessageIcon icon, const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    showMessage(text, nullptr, icon);
}

void diagnosticf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void diagnosticf(const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    diagnostic(text);
}

void loadError() { showMessage("Error loading pattern definition file.", nullptr, MessageIcon::None); }

// The formats that hold a world of any size, as the refusals of the fixed-size ones name them.
constexpr const char* SIZED_FORMATS = "RLE, macrocell, plaintext, Life 1.06, PNG or BMP";

std::string sizeText(const Geometry& g) { return std::to_string(g.width()) + " x " + std::to_string(g.height()); }

bool isScanSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Value of each byte as a hexadecimal digit, -1 for the rest.
constexpr auto HEX = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = int8_t(c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1);
    return t;
}();

// Buffered reading by peeking, with the absolute file position, so that diagnostics can
// name the byte where a text pattern went wrong.
class PatternReader {
public:
    explicit PatternReader(std::FILE* file) : f(file) {}

    bool seek(long pos)
    {
        n = i = 0;
        if (pos < 0 || std::fseek(f, pos, SEEK_SET) != 0)
            return false;
        base = pos;
        return true;
    }
    // The next byte without taking it; EOF at the end.
    int peek()
    {
        if (i == n && !fill())
            return EOF;
        return buf[i];
    }
    void skip() { ++i; }
    int get()
    {
        const int c = peek();
        if (c != EOF)
            ++i;
        return c;
    }
    long pos() const { return base + long(i); }
    size_t read(uint8_t* dst, size_t len)
    {
        size_t done = 0;
        while (done < len) {
            if (i == n && !fill())
                break;
            size_t take = std::min(len - done, n - i);
            std::memcpy(dst + done, buf + i, take);
            i += take;
            done += take;
        }
        return done;
    }

    void skipSpace()
    {
        for (int c = peek(); c != EOF && isScanSpace(c); c = peek())
            ++i;
    }

    // A number after optional white space, as a scanf conversion reads it; false when no
    // digit is there, and then nothing but the white space is taken. Values too large
    // for 32 bits stay at the maximum rather than wrapping into a legal one.
    template <unsigned RADIX>
    bool number(uint32_t& value)
    {
        skipSpace();
        int c = peek();
        int d = c == EOF ? -1 : HEX[size_t(c)];
        if (unsigned(d) >= RADIX)
            return false;
        uint32_t v = 0;
        do {
            v = v > (UINT32_MAX - 15) / 16 ? UINT32_MAX : v * RADIX + unsigned(d);
            ++i;
            c = peek();
            d = c == EOF ? -1 : HEX[size_t(c)];
        } while (unsigned(d) < RADIX);
        value = v;
        return true;
    }

private:
    bool fill()
    {
        base += long(n);
        i = 0;
        n = std::fread(buf, 1, sizeof buf, f);
        return n != 0;
    }

    std::FILE* f;
    uint8_t buf[16384];
    size_t n = 0;
    size_t i = 0;
    long base = 0;  // file position of buf[0]
};

enum class Scan { Done, Failed, Binary };

// The text forms: plain hexadecimal states, and after a '*' groups of count,state.
Scan scanText(PatternReader& rd, uint8_t* dst)
{
    size_t stored = 0;
    bool groups = false;
    while (stored < VISIBLE_LEN) {
        if (groups) {
            uint32_t count = 0, value = 0xFFFF;
            int sep = 0xFF;
            bool complete = false;
            if (rd.number<10>(count)) {
                int c = rd.get();
                if (c != EOF) {
                    sep = c;
                    complete = rd.number<16>(value);
                }
            }
            if (!complete || value > 255 || count == 0 || count > VISIBLE_LEN - stored || sep != ',') {
                diagnosticf("Illegal group '%u%c%X' at byte %ld in compressed pattern file.\n", count, sep, value,
                            rd.pos());
                return Scan::Failed;
            }
            const uint8_t b = byteOf(uint8_t(value));
            if (count == 1)
                dst[stored] = b;
            else
                std::memset(dst + stored, b, count);
            stored += count;
            rd.skipSpace();
            continue;
        }
        const int c = rd.peek();
        if (c == EOF) {
            loadError();
            return Scan::Failed;
        }
        if (c <= ' ' || c == 127) {
            rd.skip();
            continue;
        }
        if (c == PATTERN_MARK)
            return Scan::Binary;
        if (c == '*') {
            rd.skip();
            groups = true;
            continue;
        }
        uint32_t value = 0xFFFF;
        if (!rd.number<16>(value) || value > 255) {
            diagnosticf("Illegal value %X at byte %ld in pattern file.\n", value, rd.pos());
            return Scan::Failed;
        }
        dst[stored++] = byteOf(uint8_t(value));
    }
    return Scan::Done;
}

// Decodes a compressed stream of len bytes into the 64400 bytes at dst. Lenient as the
// format has always been: an illegal code or a wrong total is reported, not a failure;
// bytes not produced keep what dst held.
void decodeStream(const uint8_t* s, size_t len, uint8_t* dst)
{
    size_t i = 0, out = 0;
    auto bad = [] { showMessage("Bad compressed binary pattern file.", nullptr, MessageIcon::None); };
    for (;;) {
        if (i >= len) {
            bad();
            return;
        }
        const uint8_t code = s[i++];
        size_t count, operands;
        switch (code) {
        case RLRUN: operands = 2; break;
        // One line per opcode, as the format lists them.
        case RLONEB: operands = 1; break;  // NOLINT(bugprone-branch-clone)
        case RLUNCS: operands = 1; break;
        case RLEND:
            if (out != VISIBLE_LEN)
                bad();
            return;
        case RLLRUN: operands = 3; break;
        case RLLUNCS: operands = 2; break;
        default: messagef(MessageIcon::None, "Illegal instruction %d in compressed pattern.", code); return;
        }
        if (len - i < operands) {
            bad();
            return;
        }
        const uint8_t* op = s + i;
        i += operands;
        const uint8_t* literal = nullptr;
        uint8_t value = 0;
        switch (code) {
        case RLRUN:
            count = size_t(op[0]) + 1;
            value = op[1];
            break;
        case RLONEB:
            count = 1;
            value = op[0];
            break;
        case RLUNCS:
            count = size_t(op[0]) + 1;
            literal = s + i;
            break;
        case RLLRUN:
            count = ((size_t(op[0]) << 8) | op[1]) + 1;
            value = op[2];
            break;
        default:
            count = ((size_t(op[0]) << 8) | op[1]) + 1;
            literal = s + i;
            break;
        }
        if (count > VISIBLE_LEN - out || (literal && count > len - i)) {
            bad();
            return;
        }
        if (literal) {
            std::memcpy(dst + out, literal, count);
            i += count;
        } else {
            std::memset(dst + out, value, count);
        }
        out += count;
    }
}

enum class Binary { Done, Failed };

Binary readBinary(PatternReader& rd, long epos, uint8_t* dst)
{
    uint8_t head[4];
    if (!rd.seek(epos) || rd.read(head, 2) != 2) {
        loadError();
        return Binary::Failed;
    }
    if (head[1] == RLUNCOMP) {
        if (rd.read(dst, VISIBLE_LEN) != VISIBLE_LEN || rd.get() != RLEND) {
            loadError();
            return Binary::Failed;
        }
        return Binary::Done;
    }
    if (rd.read(head + 2, 2) != 2) {
        loadError();
        return Binary::Failed;
    }
    const size_t total = (size_t(head[2]) << 8) | head[3];
    std::vector<uint8_t> stream(total > 4 ? total - 4 : 0);
    // A file cut short leaves a short stream, which the decoder reports.
    const size_t got = rd.read(stream.data(), stream.size());
    decodeStream(stream.data(), got, dst);
    return Binary::Done;
}

// compmap may fill the whole idle block; when that is vec1, the histogram's grouping
// table beyond its rows must survive the save.
class GroupTableGuard {
public:
    explicit GroupTableGuard(map& m) : m(m), saved(m.newvec == m.vec1)
    {
        if (saved)
            std::memcpy(keep, m.vec1 + GROUP_TABLE, sizeof keep);
    }
    ~GroupTableGuard()
    {
        if (saved)
            std::memcpy(m.vec1 + GROUP_TABLE, keep, sizeof keep);
    }

private:
    map& m;
    bool saved;
    uint8_t keep[256];
};

bool writeAll(std::FILE* f, const void* p, size_t n) { return std::fwrite(p, 1, n, f) == n; }

// The binary form: the compressed stream compmap left in newvec (length L), or the
// uncompressed block between its mark and end code.
bool writeBinaryForm(const map& m, std::FILE* f, uint16_t L)
{
    if (L != 0)
        return writeAll(f, m.newvec, L);
    const uint8_t head[2] = {PATTERN_MARK, RLUNCOMP};
    const uint8_t end = RLEND;
    return writeAll(f, head, 2) && writeAll(f, m.oldvec + VISIBLE_START, VISIBLE_LEN) && writeAll(f, &end, 1);
}

// "%X " of a state at p; returns the end.
char* putHex(char* p, unsigned v)
{
    static const char digits[] = "0123456789ABCDEF";
    *p = digits[v >> 4];
    p += v >= 16;
    *p++ = digits[v & 15];
    *p++ = ' ';
    return p;
}

char* putDecimal(char* p, size_t v)
{
    if (v < 10) {  // most runs of a busy world
        *p++ = char('0' + v);
        return p;
    }
    char d[20];
    size_t nd = 0;
    do
        d[nd++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    while (nd > 0)
        *p++ = d[--nd];
    return p;
}

// The ASCII forms, formatted into a buffer that goes to the file whenever it is nearly
// full. The cursor stays in a local so the compiler can keep it in a register.
bool writeAsciiForm(const uint8_t* visible, Boolean compress, AtomicFile& file)
{
    char buf[32768];
    constexpr long FULL = long(sizeof buf) - 32;  // room for one more item and a line end
    char* p = buf;
    size_t column = 0;  // characters since the start of the line
    bool ok = true;
    auto endLine = [](char* q) {
        *q++ = '\r';
        *q++ = '\n';
        return q;
    };
    auto flush = [&](char* q) {
        ok = file.write(buf, size_t(q - buf)) && ok;
        return buf;
    };

    if (!compress) {
        for (size_t k = 0; k < VISIBLE_LEN; ++k) {
            char* start = p;
            p = putHex(p, stateOf(visible[k]));
            column += size_t(p - start);
            if ((k + 1) % PLANE_ROW == 0 || column > 70) {
                p = endLine(p);
                column = 0;
            }
            if (p - buf > FULL)
                p = flush(p);
        }
        p = endLine(p);
        flush(p);
        return ok;
    }
    *p++ = '*';
    column = 1;
    for (size_t k = 0; k < VISIBLE_LEN;) {
        size_t r = 1;
        while (k + r < VISIBLE_LEN && visible[k + r] == visible[k])
            ++r;
        char* start = p;
        p = putDecimal(p, r);
        *p++ = ',';
        p = putHex(p, stateOf(visible[k]));
        column += size_t(p - start);
        k += r;
        if (column > 70) {
            p = endLine(p);
            column = 0;
        }
        if (p - buf > FULL)
            p = flush(p);
    }
    p = endLine(endLine(p));
    flush(p);
    return ok;
}

}  // namespace

uint16_t map::compmap()
{
    const uint8_t* src = oldvec + VISIBLE_START;
    uint8_t* out = newvec;
    // The length field is 16 bits: a stream that would pass 65535 bytes has no form here.
    constexpr size_t LIMIT = 65535;
    size_t pos = 4;
    auto room = [&](size_t k) { return pos + k + 1 <= LIMIT; };  // +1 keeps space for RLEND

    out[0] = PATTERN_MARK;
    out[1] = 0;
    size_t p = 0;
    while (p < VISIBLE_LEN) {
        const size_t ll = VISIBLE_LEN - p;
        size_t r = 1;
        while (r < ll && src[p + r] == src[p])
            ++r;
        if (r >= 3) {
            const size_t n = r - 1;
            if (!room(4))
                return 0;
            if (r > 256) {
                out[pos++] = RLLRUN;
                out[pos++] = uint8_t(n >> 8);
            } else {
                out[pos++] = RLRUN;
            }
            out[pos++] = uint8_t(n);
            out[pos++] = src[p];
            p += r;
            continue;
        }
        // A literal stretch ends where four equal bytes begin (the first of them after p).
        size_t stretch = ll;
        for (size_t q = p + 2, equal = 1; q < VISIBLE_LEN; ++q) {
            equal = src[q] == src[q - 1] ? equal + 1 : 1;
            if (equal == 4) {
                stretch = q - 3 - p;
                break;
            }
        }
        if (!room(3 + stretch))
            return 0;
        if (stretch == 1) {
            out[pos++] = RLONEB;
        } else if (stretch > 256) {
            out[pos++] = RLLUNCS;
            out[pos++] = uint8_t((stretch - 1) >> 8);
            out[pos++] = uint8_t(stretch - 1);
        } else {
            out[pos++] = RLUNCS;
            out[pos++] = uint8_t(stretch - 1);
        }
        std::memcpy(out + pos, src + p, stretch);
        pos += stretch;
        p += stretch;
    }
    out[pos++] = RLEND;
    out[2] = uint8_t(pos >> 8);
    out[3] = uint8_t(pos);
    return uint16_t(pos);
}

Boolean map::load(const char* mapf, int32_t epos)
{
    // A reader that runs out of memory refuses the file as one that cannot be read, and
    // the world is put back as it was (a foreign pattern is decoded before anything
    // changes; the copy covers what comes after). Only the program's own forms, which
    // exist in the default world alone, decode as they go, so only that world is copied; a
    // world that took a pattern's size has nothing left to put back.
    const Geometry before = geo;
    const size_t bytes = geo.isDefault() ? PLANE_SIZE : 0;
    std::unique_ptr<uint8_t[]> kept(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr);
    try {
        if (bytes && !kept)
            throw std::bad_alloc();
        if (kept)
            std::memcpy(kept.get(), oldvec, bytes);
        const Boolean ok = loadPattern(mapf, epos);
        // The size was the next pattern's to give, and it has been given.
        if (ok && epos == 0)
            fitnext = False;
        return ok;
    } catch (const std::bad_alloc&) {
        if (kept && geo == before)
            std::memcpy(oldvec, kept.get(), bytes);
        showMessagef("Cannot open pattern definition file %s", mapf ? printable(mapf).c_str() : "");
        reportFileFailure(mapf, "there is not enough memory to read it");
        return False;
    }
}

Boolean map::loadPattern(const char* mapf, int32_t epos)
{
    invalidateMain();
    // Only a pattern file of its own sets the world's size, not an experiment's pattern.
    const bool fit = this == &amap && fitnext && epos == 0;
    std::string why;
    FileBytes bytes = readRegularFile(mapf, &why, std::max(MAX_READ_FILE, patternFileLimit() + (uint64_t(1) << 20)));
    std::FILE* f = openBytes(bytes);
    if (!f) {
        showMessagef("Cannot open pattern definition file %s", mapf ? printable(mapf).c_str() : "");
        reportFileFailure(mapf, why.empty() ? "cannot be read" : why);
        return False;
    }
    // Other programs' patterns (RLE, .cells, Life 1.0x, macrocell, PNG), into this map.
    if (epos == 0 && interop::detectFormat(mapf, bytes->data(), bytes->size()) != interop::PatternFormat::None) {
        std::fclose(f);
        return loadForeignPattern(*this, mapf, *bytes);
    }
    // Files of the wider world that are no pattern at all: say what they are, rather than
    // what the first byte is not.
    if (const char* kind = epos == 0 ? interop::refusedFormatName(mapf, bytes->data(), bytes->size()) : nullptr) {
        std::fclose(f);
        showMessagef("Cannot load the pattern file %s: it is %s, not a pattern format this program reads.",
                     printable(mapf).c_str(), kind);
        return False;
    }
    PatternReader rd(f);

    if (epos == 0 && bytes->size() >= BITMAPFILEHEADER_SIZE && (*bytes)[0] == 'B' && (*bytes)[1] == 'M') {
        std::fclose(f);
        // A bitmap that cannot become the world says why and changes nothing. A bitmap as
        // large as the world (or, setting the world's size, as the largest world) is read.
        BitmapFileView view;
        const uint64_t side = fit ? uint64_t(Geometry::MAX_SIDE) : 0;
        const uint64_t cells = std::max<uint64_t>(side, uint64_t(geo.width())) *
                               std::max<uint64_t>(side, uint64_t(geo.height()));
        const bool ready = mscr && prepareBitmapFile(bytes->data(), bytes->size(), view, &why,
                                                     std::max(MAX_BITMAP_PIXELS, cells));
        if (!ready) {
            showMessagef("Cannot load Windows bitmap file %s: %s.", printable(mapf).c_str(),
                         mscr ? why.c_str() : "there is no screen to take its colours");
            return False;
        }
        if (fit) {
            const BitmapInfoHeader bi = readInfoHeader(view.dib);
            const int64_t h = bi.biHeight < 0 ? -int64_t(bi.biHeight) : int64_t(bi.biHeight);
            auto side = [](int64_t n) { return int(std::clamp<int64_t>(n, Geometry::MIN_SIDE, Geometry::MAX_SIDE)); };
            const Geometry g = *Geometry::of(side(bi.biWidth), side(h));
            if (g != geo && !resizeWorld(g))
                return False;
            if (bi.biWidth > Geometry::MAX_SIDE || h > Geometry::MAX_SIDE)
                warning(("The bitmap " + printable(mapf) + " is larger than the " + sizeText(g) +
                         " world; its pixels beyond the world's edges were left out.")
                            .c_str());
        }
        if (!mscr->loadDIB(view.dib, view.dibLength, oldvec, view.bits, view.bitsLength)) {
            showMessagef("Cannot load Windows bitmap file %s: its pixels do not fit its header.",
                         printable(mapf).c_str());
            return False;
        }
        mscr->setgeneration(0);
        slapdash();
        return True;
    }

    // The program's own forms hold exactly the 320 x 200 world. A pattern file that sets
    // the world's size gives it that size; otherwise a world of another size refuses them.
    const bool resizing = fit && !geo.isDefault();
    if (!geo.isDefault() && !fit) {
        std::fclose(f);
        if (epos == 0)
            showMessagef("Cannot load the pattern file %s: a .jcp pattern holds the 320 x 200 world only, and this "
                         "world is %s. A world of any size loads from %s files.",
                         printable(mapf).c_str(), sizeText(geo).c_str(), SIZED_FORMATS);
        else
            // Loading an experiment still takes its rule and settings.
            warning(("The pattern of the experiment " + printable(mapf) +
                     " holds the 320 x 200 world only, and this world is " + sizeText(geo) +
                     ": the rule and its settings were loaded, the cells were left as they were. A world of any "
                     "size loads from " +
                     SIZED_FORMATS + " files.")
                        .c_str());
        return False;
    }

    // Decode into the idle plane, which starts as a copy so that cells a lenient
    // compressed stream does not produce keep their content; a world that takes the
    // pattern's size starts empty, in a block of its own until the pattern has loaded.
    std::vector<uint8_t> scratch;
    uint8_t* target = newvec;
    if (resizing) {
        scratch.assign(PLANE_SIZE, 0);
        target = scratch.data();
    } else {
        std::memcpy(target, oldvec, PLANE_USED);
    }
    uint8_t* dst = target + VISIBLE_START;

    Scan scan = Scan::Failed;
    if (rd.seek(epos))
        scan = scanText(rd, dst);
    else
        loadError();
    bool binary = scan == Scan::Binary;
    if (binary && readBinary(rd, epos, dst) == Binary::Failed)
        scan = Scan::Failed;
    std::fclose(f);
    if (scan == Scan::Failed)
        return False;

    if (resizing) {
        if (!resizeWorld(Geometry()))
            return False;
        std::memcpy(oldvec, target, PLANE_USED);
    } else {
        newvec = oldvec;
        oldvec = target;
    }
    stexture(True);
    // Only a binary load re-applies the edge mode: an ASCII file's border columns stay.
    if (binary)
        settorus(toroidal);
    if (mscr)
        mscr->setgeneration(0);
    slapdash();
    return True;
}

Boolean map::dumpbinary(std::FILE* f, Boolean compress)
{
    if (!geo.isDefault())
        return False;
    clearborder();
    GroupTableGuard guard(*this);
    uint16_t L = 0;
    if (compress && (L = compmap()) == 0)
        return False;
    return writeBinaryForm(*this, f, L) ? True : False;
}

Boolean map::dump(const char* mapf, Boolean ascii, Boolean compress, int32_t epos)
{
    if (!mapf || !*mapf)
        return False;
    if (!geo.isDefault()) {
        showMessagef("Cannot save the pattern as %s: a .jcp pattern holds the 320 x 200 world only, and this world "
                     "is %s. Save it as %s.",
                     printable(mapf).c_str(), sizeText(geo).c_str(), SIZED_FORMATS);
        return False;
    }
    // Saved patterns carry 0 in the border; a wrapped world rebuilds it every generation.
    clearborder();

    if (ascii) {
        AtomicFile out;
        if (!out.open(mapf)) {
            diagnosticf("Cannot open pattern definition file %s\n", printable(mapf).c_str());
            return False;
        }
        if (!writeAsciiForm(oldvec + VISIBLE_START, compress, out) || !out.commit()) {
            showMessagef("Error writing pattern definition file %s", printable(mapf).c_str());
            return False;
        }
        return True;
    }

    GroupTableGuard guard(*this);
    uint16_t L = 0;
    if (compress && (L = compmap()) == 0) {
        showMessage("This world cannot be saved as a compressed binary pattern: its compressed "
                    "form would exceed 65535 bytes.");
        return False;
    }
    if (epos == 0) {
        AtomicFile out;
        if (!out.open(mapf)) {
            showMessagef("Cannot open pattern definition file %s", printable(mapf).c_str());
            return False;
        }
        if (!writeBinaryForm(*this, out.stream(), L) || !out.commit()) {
            showMessagef("Error writing pattern definition file %s", printable(mapf).c_str());
            return False;
        }
        return True;
    }
    // Embedded in a file that already exists (an experiment's rule file).
    std::FILE* f = epos > 0 ? std::fopen(mapf, "r+b") : nullptr;
    if (!f) {
        showMessagef("Cannot open pattern definition file %s", printable(mapf).c_str());
        return False;
    }
    bool ok = std::fseek(f, epos, SEEK_SET) == 0 && writeBinaryForm(*this, f, L);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        showMessagef("Error writing pattern definition file %s", printable(mapf).c_str());
        return False;
    }
    return True;
}
