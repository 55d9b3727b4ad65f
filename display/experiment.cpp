#include "display/experiment.h"

#include <cstdio>
#include <string>

#include "display/dib.h"
#include "display/palette.h"
#include "display/screen.h"
#include "platform/atomicfile.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

bool putOffset(std::FILE* f, long at, uint32_t value)
{
    uint8_t bytes[4];
    putLE32(bytes, value);
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, f) == 4;
}

// Appends the pattern and palette to the rule part in f and fills in their offsets.
bool appendParts(std::FILE* f, map& m, const PaletteTable& palette)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long P = std::ftell(f);
    if (P <= 0)
        return false;
    if (!m.dumpbinary(f, True)) {
        // Refused before writing anything when the compressed form would not fit its
        // 16-bit length; the plain binary form holds any world.
        if (std::ferror(f) || std::ftell(f) != P || !m.dumpbinary(f, False))
            return false;
    }
    const long Q = std::ftell(f);
    if (Q <= P || !writePaletteTable(f, palette, false))
        return false;
    return putOffset(f, 1, uint32_t(P)) && putOffset(f, 6, uint32_t(Q));
}

}  // namespace

bool writeExperimentFile(const char* name, const rule& r, map& m, const PaletteTable& palette, bool durable)
{
    // The pattern inside an experiment is the 320 x 200 world; no part of a file is written
    // for a world of another size.
    if (!m.geometry().isDefault())
        return false;
    // Rule, pattern and palette are assembled in one save and put in place together, so
    // a failure at any step leaves the target as it was.
    AtomicFile out;
    out.setDurable(durable);
    if (!name || !out.open(name) || !r.writeTo(out, True) || !appendParts(out.stream(), m, palette) || !out.commit()) {
        out.discard();
        return false;
    }
    return true;
}

Boolean writeExperiment(const char* name, const rule& r, map& m)
{
    if (!m.geometry().isDefault()) {
        showMessagef("Cannot save the experiment %s: an experiment holds the pattern of the 320 x 200 world only, "
                     "and this world is %d x %d. Save the rule alone and the world as RLE, macrocell, plaintext, "
                     "Life 1.06, PNG or BMP.",
                     printable(name ? name : "").c_str(), m.width(), m.height());
        return False;
    }
    if (!writeExperimentFile(name, r, m, vgapal, true)) {
        showMessagef("Cannot create rule definition file %s", printable(name ? name : "").c_str());
        return False;
    }
    return True;
}

Boolean saveExperiment(const char* name)
{
    if (!writeExperiment(name, arule, amap))
        return False;
    arule.setname(name);
    return True;
}

Boolean savePatternBitmap(const char* name)
{
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> dib = ascreen.makeDIB(amap.oldv(), &length);
    if (!dib) {
        showMessage("Insufficient memory to create bitmap file.");
        return False;
    }
    BitmapFileHeader bf;
    bf.bfSize = uint32_t(BITMAPFILEHEADER_SIZE) + length;
    bf.bfOffBits = BITMAP_PIXEL_OFFSET;
    uint8_t header[BITMAPFILEHEADER_SIZE];
    writeFileHeader(bf, header);

    AtomicFile out;
    if (!out.open(name) || !out.write(header, sizeof header) || !out.write(dib.get(), length) || !out.commit()) {
        showMessage("Cannot create bitmap file.");
        return False;
    }
    return True;
}
