#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/palette.h"
#include "display/screen.h"
#include "platform/atomicfile.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"

namespace {

constexpr int PIECE = 79;  // longest piece of a line read at once, its line end included

// Reads the next piece of a line: up to PIECE characters, ending after a line end, which
// is LF or CR LF and is stored as one '\n'. False when the stream ends before any character.
bool readPiece(std::FILE* f, char (&buf)[PIECE + 1])
{
    int n = 0;
    while (n < PIECE) {
        int c = std::fgetc(f);
        if (c == EOF)
            break;
        if (c == '\r') {
            int d = std::fgetc(f);
            if (d == '\n') {
                c = '\n';
            } else if (d != EOF) {
                std::ungetc(d, f);
            }
        }
        buf[n++] = char(c);
        if (c == '\n')
            break;
    }
    buf[n] = '\0';
    return n > 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads up to count decimal numbers separated by white space from the start of text, as
// far as they go; values beyond the int range are held as INT_MIN / INT_MAX, which every
// range check refuses. Returns how many were read.
int readNumbers(const char* text, int* out, int count)
{
    int got = 0;
    const char* p = text;
    while (got < count) {
        while (isSpace(*p))
            ++p;
        bool negative = false;
        const char* q = p;
        if (*q == '+' || *q == '-')
            negative = *q++ == '-';
        if (*q < '0' || *q > '9')
            break;
        long long v = 0;
        for (; *q >= '0' && *q <= '9'; ++q)
            if (v <= INT_MAX)
                v = v * 10 + (*q - '0');
        if (negative)
            v = -v;
        out[got++] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
        p = q;
    }
    return got;
}

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Palette messages carry no icon.
void tell(const char* format, int number)
{
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    showMessage(text, nullptr, MessageIcon::None);
}

void tell(const char* format, const char* name)
{
    std::string text = format;
    text.replace(text.find("%s"), 2, name);
    showMessage(text.c_str(), nullptr, MessageIcon::None);
}

}  // namespace

Boolean screen::load_pal(const char* rndf, int32_t epos)
{
    if (!rndf)
        rndf = "";
    std::string why;
    FileBytes bytes = readRegularFile(rndf, &why);
    std::FILE* f = openBytes(bytes);
    if (!f) {
        tell("Cannot open colour palette file %s", printable(rndf).c_str());
        reportFileFailure(rndf, why.empty() ? "cannot be read" : why);
        return False;
    }

    Boolean status = True;
    char line[PIECE + 1];
    int code = 0;
    if (epos < 0 || std::fseek(f, epos, SEEK_SET) != 0 || !readPiece(f, line) || readNumbers(line, &code, 1) != 1 ||
        !inRange(code, 1, 4)) {
        showMessage("Incorrect format code in colour palette file.", nullptr, MessageIcon::None);
        status = False;
    } else if (code == 4) {
        std::fclose(f);
        f = openBytes(bytes);  // the same bytes, read as binary
        if (!f || std::fseek(f, long(epos) + 3, SEEK_SET) != 0) {
            showMessage("Error in binary colour palette file.", nullptr, MessageIcon::None);
            status = False;
        } else {
            // A file cut short leaves the entries it does not reach as they were.
            uint8_t entry[3];
            for (int i = 0; i < 256 && std::fread(entry, 1, 3, f) == 3; ++i)
                vgapal[i] = {uint8_t(entry[0] & 0x3F), uint8_t(entry[1] & 0x3F), uint8_t(entry[2] & 0x3F)};
        }
    } else {
        const bool hasCga = code == 1 || code == 3;
        const bool hasVga = code == 2 || code == 3;
        const int wanted = code == 1 ? 1 : code == 2 ? 3 : 4;
        for (int i = 0; i < 256 && readPiece(f, line); ++i) {
            int v[4] = {-1, -1, -1, -1};
            readNumbers(line, v, wanted);
            if (hasCga && !inRange(v[wanted - 1], 0, 3)) {
                tell("Invalid CGA data on line %d", i + 2);
                status = False;
            }
            if (hasVga) {
                if (!inRange(v[0], 0, 63) || !inRange(v[1], 0, 63) || !inRange(v[2], 0, 63)) {
                    tell("Invalid VGA data on line %d", i + 2);
                    status = False;
                }
                // Kept even when invalid; the device palette is rebuilt only after a clean load.
                vgapal[i] = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])};
            }
        }
    }

    if (f)
        std::fclose(f);
    if (status)
        createPalette();
    invalidateMain();
    return status;
}

bool writePaletteTable(std::FILE* f, const PaletteTable& pal, bool binmode)
{
    if (!f)
        return false;
    if (binmode) {
        uint8_t bytes[3 + 768] = {'4', '\r', '\n'};
        for (int i = 0; i < 256; ++i)
            std::memcpy(bytes + 3 + 3 * i, pal[size_t(i)].data(), 3);
        return std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    }
    bool ok = std::fputs("3;R    G    B   CGA\r\n", f) >= 0;
    for (size_t i = 0; i < 256 && ok; ++i)
        ok = std::fprintf(f, "%3d  %3d  %3d    %d    ; %3d\r\n", pal[i][0], pal[i][1], pal[i][2], 0, int(i)) > 0;
    return ok && !std::ferror(f);
}

Boolean screen::writepal(std::FILE* f, Boolean binmode) const
{
    return writePaletteTable(f, vgapal, binmode == True) ? True : False;
}

Boolean screen::dump_pal(const char* rndf, int32_t epos, Boolean binmode)
{
    if (!rndf)
        rndf = "";
    if (epos == 0) {
        AtomicFile out;
        if (!out.open(rndf)) {
            tell("Cannot open colour palette file %s", rndf);
            return False;
        }
        if (!writepal(out.stream(), binmode) || !out.commit()) {
            out.discard();
            tell("Cannot write colour palette file %s", rndf);
            return False;
        }
        return True;
    }

    std::FILE* f = epos > 0 ? std::fopen(rndf, "r+b") : nullptr;
    if (!f) {
        tell("Cannot open colour palette file %s", rndf);
        return False;
    }
    bool ok = std::fseek(f, epos, SEEK_SET) == 0 && writepal(f, binmode);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        tell("Cannot write colour palette file %s", rndf);
        return False;
    }
    return True;
}
