// Rule files: a stream of one-byte opcodes that rebuilds the table page by page and sets
// the requests, RLEND, then up to three request bytes. Numbers are little-endian.
#include <cstdio>
#include <cstring>
#include <string>

#include "display/screen.h"
#include "interop/rulestring.h"
#include "platform/atomicfile.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "engine/kernels.h"
#include "rules/rule.h"
#include "world/globals.h"

namespace {

// Byte-at-a-time reader over a buffered stream; -1 at the end of the file.
class RuleReader {
public:
    explicit RuleReader(FILE* f) : fp(f) { std::setvbuf(fp, buffer, _IOFBF, sizeof buffer); }
    ~RuleReader() { std::fclose(fp); }
    int byte() { return std::getc(fp); }
    // Reads a little-endian 32-bit value; false when the file ends first.
    bool int32(int32_t& v)
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            int b = byte();
            if (b < 0)
                return false;
            u |= uint32_t(b) << (8 * i);
        }
        v = int32_t(u);
        return true;
    }
    // Reads a length byte and that many characters into a 256-byte buffer.
    bool string(char* dst)
    {
        int len = byte();
        if (len < 0)
            return false;
        char tmp[256];
        for (int i = 0; i < len; ++i) {
            int c = byte();
            if (c < 0)
                return false;
            tmp[i] = char(c);
        }
        std::memcpy(dst, tmp, size_t(len));
        dst[len] = '\0';
        return true;
    }

private:
    FILE* fp;
    char buffer[8192];
};

void copyName(char* dst, const char* src) { std::snprintf(dst, 256, "%s", src); }

}  // namespace

Boolean rule::load(const char* rndf)
{
    tableChanged();  // whatever follows rewrites the table in place
    initreq();
    lastFile.reset();
    if (!rndf || !*rndf) {
        identity();
        ascreen.setgeneration(0);
        slapdash();
        return True;
    }
    // "life (1).jc" is a file; only a name that names nothing is built from its numbers.
    if (std::strchr(rndf, '(') && std::strchr(rndf, ')') && !nameExists(rndf))
        return algorithmic(rndf);
    if (interop::looksLikeRuleString(rndf))
        return rulestring(rndf);

    std::string why;
    FileBytes bytes = readRegularFile(rndf, &why);
    FILE* f = openBytes(bytes);
    if (!f) {
        showMessage("Cannot open rule definition file.");
        reportFileFailure(rndf, why.empty() ? "cannot be read" : why);
        return False;
    }
    lastFile = bytes;
    RuleReader in(f);

    // Written entries wrap at the table's end; such a file fails the count check at RLEND.
    uint64_t pos = 0;
    auto put = [&](uint8_t v) { lutab[pos++ & 0xFFFF] = v; };
    auto illop = [] {
        showMessage("Error ILLOP loading rule file.");
        return False;
    };

    for (;;) {
        int op = in.byte();
        int a, b, c;
        switch (op) {
        case RLUNCOMP:
            while (pos < TABLE_SIZE) {
                if ((a = in.byte()) < 0) {
                    showMessage("Error RLUNCOMP loading rule file.");
                    return False;
                }
                put(uint8_t(a));
            }
            break;
        case RLRUN:
            if ((a = in.byte()) < 0 || (b = in.byte()) < 0)
                return illop();
            for (int i = 0; i <= a; ++i)
                put(uint8_t(b));
            break;
        case RLONEB:
            if ((a = in.byte()) < 0)
                return illop();
            put(uint8_t(a));
            break;
        case RLUNCS:
            if ((a = in.byte()) < 0)
                return illop();
            for (int i = 0; i <= a; ++i) {
                if ((b = in.byte()) < 0)
                    return illop();
                put(uint8_t(b));
            }
            break;
        case RLCOPYB:
            if ((a = in.byte()) < 0)
                return illop();
            if (pos % 256 != 0) {
                showMessage("Error COPYB loading rule file.");
                return False;
            }
            // Whole pages never overlap unless they are the same page.
            std::memmove(lutab + (pos & 0xFFFF), lutab + size_t(a) * 256, 256);
            pos += 256;
            break;
        case RLEND:
            if (pos != TABLE_SIZE) {
                showMessage("Rule file incomplete.");
                return False;
            }
            if ((a = in.byte()) >= 0) {
                reqworld = int8_t(a);
                if ((a = in.byte()) >= 0) {
                    reqrand = int8_t(a);
                    if ((a = in.byte()) >= 0)
                        reqauxp = int8_t(a);
                }
            }
            copyName(currule, rndf);
            ascreen.setgeneration(0);
            slapdash();
            return True;
        case RSHTEXT:
        case RSVTEXT:
        case RSRAND:
            if ((a = in.byte()) < 0 || (b = in.byte()) < 0)
                return illop();
            if (op == RSHTEXT)
                texthb = int16_t(a), texthn = int16_t(b);
            else if (op == RSVTEXT)
                textvb = int16_t(a), textvn = int16_t(b);
            else
                randb = int16_t(a), randn = int16_t(b);
            break;
        case RSRSEED:
            if ((a = in.byte()) < 0 || (b = in.byte()) < 0 || (c = in.byte()) < 0)
                return illop();
            rseedb = int16_t(a), rseedn = int16_t(b), rseedp = int16_t(c);
            break;
        case RSPAT:
            if (!in.string(patreq))
                return illop();
            break;
        case RSPAL:
            if (!in.string(palreq))
                return illop();
            break;
        case RSOCODE:
            if (!in.string(ocodereq))
                return illop();
            break;
        case RSEPAT:
            if (!in.int32(embpat))
                return illop();
            break;
        case RSEPAL:
            if (!in.int32(embpal))
                return illop();
            break;
        case RSEOCODE:
            if (!in.int32(embocode))
                return illop();
            break;
        default:  // an unknown byte, or the end of the file where an opcode is due
            return illop();
        }
    }
}

// Page compression. A literal stretch ends where four equal entries begin; only windows
// that lie wholly inside the page are looked at, so a page is encoded without knowing
// the next one (a run that continues into the next page simply starts there).
void rule::encodePage(const uint8_t* page, std::vector<uint8_t>& out)
{
    int at = 0;
    while (at < 256) {
        int r = 256 - at;
        uint8_t c = page[at];
        int run = 1;
        while (run < r && page[at + run] == c)
            ++run;
        if (run >= 3) {
            out.insert(out.end(), {RLRUN, uint8_t(run - 1), c});
            at += run;
            continue;
        }
        int len = r;
        for (int j = 1; j <= r - 4; ++j) {
            const uint8_t* w = page + at + j;
            if (w[0] == w[1] && w[1] == w[2] && w[2] == w[3]) {
                len = j;
                break;
            }
        }
        if (len == 1) {
            out.insert(out.end(), {RLONEB, c});
        } else {
            out.insert(out.end(), {RLUNCS, uint8_t(len - 1)});
            out.insert(out.end(), page + at, page + at + len);
        }
        at += len;
    }
}

void rule::pagerun(const uint8_t* buf, FILE* fp)
{
    std::vector<uint8_t> bytes;
    encodePage(buf, bytes);
    // A short write leaves the stream's error flag set, which the commit checks.
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
}

Boolean rule::dump(const char* filename, Boolean dexp)
{
    if (!filename)
        filename = "";
    AtomicFile out;
    if (!out.open(filename) || !writeTo(out, dexp) || !out.commit()) {
        out.discard();
        showMessagef("Cannot create rule definition file %s", printable(filename).c_str());
        return False;
    }
    copyName(currule, filename);
    return True;
}

bool rule::writeTo(AtomicFile& out, Boolean dexp) const
{
    FILE* fp = out.stream();
    if (!fp)
        return false;
    auto bytes = [&](std::initializer_list<uint8_t> b) { out.write(b.begin(), b.size()); };

    if (dexp) {
        bytes({RSEPAT, 0, 0, 0, 0});
        bytes({RSEPAL, 0, 0, 0, 0});
    }
    // The module record's position is known only at the end; its field is filled in then.
    long ocodeField = dexp ? 11 : 1;
    if (ocodeb)
        bytes({RSEOCODE, 0, 0, 0, 0});

    // Each page is a copy of the lowest earlier page with the same entries, or encoded.
    std::vector<int> distinct;
    for (int p = 0; p < 256; ++p) {
        const uint8_t* page = lutab + size_t(p) * 256;
        int same = -1;
        for (int q : distinct)
            if (std::memcmp(lutab + size_t(q) * 256, page, 256) == 0) {
                same = q;
                break;
            }
        if (same >= 0) {
            bytes({RLCOPYB, uint8_t(same)});
        } else {
            distinct.push_back(p);
            pagerun(page, fp);
        }
    }

    // Values are written as their low bytes: -1 becomes 255, which reads as "none".
    bytes({RSHTEXT, uint8_t(texthb), uint8_t(texthn)});
    bytes({RSVTEXT, uint8_t(textvb), uint8_t(textvn)});
    bytes({RSRAND, uint8_t(randb), uint8_t(randn)});
    bytes({RSRSEED, uint8_t(rseedb), uint8_t(rseedn), uint8_t(rseedp)});
    if (evaluator && ocodereq[0]) {
        size_t len = std::strlen(ocodereq);
        bytes({RSOCODE, uint8_t(len)});
        out.write(ocodereq, len);
    }
    bytes({RLEND, uint8_t(reqworld), uint8_t(reqrand), uint8_t(reqauxp)});

    bool ok = true;
    if (ocodeb) {
        long at = std::ftell(fp);
        uint16_t size = uint16_t(ocodesize);
        bytes({uint8_t(size), uint8_t(size >> 8)});
        out.write(ocodep, size_t(ocodesize > 0 ? ocodesize : 0));
        const uint8_t field[4] = {uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24)};
        ok = at > 0 && std::fseek(fp, ocodeField, SEEK_SET) == 0 && out.write(field, 4);
    }
    return ok && !std::ferror(fp);
}
