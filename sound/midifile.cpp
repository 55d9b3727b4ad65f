// Standard MIDI file reading: header, then one block per track chunk.
#include "sound/midifile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Loads a Standard MIDI file into one shared table: loadTracks checks the header, then walks the
// declared chunks and gives each track's bytes a heap block of its own. The table lives in globals
// that the soundtrack code reads directly, so failures go through failLoad, which empties it
// before giving the reason. A load starts by freeing the earlier table, so pointers into the old
// blocks die at that call even when the new file is refused.
mhead mh;
uint8_t* tracktab[MAXTRACKS];
uint32_t tracklen[MAXTRACKS];

namespace {

// Shifts each byte in from the right, so the first one read ends up highest: 00 00 01 E0 gives
// 480. A missing byte still shifts, as a 0.
uint32_t readBytes(std::FILE* fp, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int c = std::fgetc(fp);
        v = (v << 8) | uint32_t(c == EOF ? 0 : c);
    }
    return v;
}

bool readName(std::FILE* fp, char* name, const char* expected)
{
    // Zeros left here after a short read are how loadTracks recognises a file that has ended.
    std::memset(name, 0, 4);
    size_t n = std::fread(name, 1, 4, fp);
    return n == 4 && std::memcmp(name, expected, 4) == 0;
}

// Reads up to want bytes into a block of exactly what was read (at least one byte, so
// that a loaded entry is never null). The block grows with what the file really holds,
// so a length field far beyond the file's end costs no memory.
uint8_t* readTrack(std::FILE* fp, uint32_t want, uint32_t& got)
{
    size_t cap = std::clamp<size_t>(want, 1, 65536);
    auto* block = static_cast<uint8_t*>(std::calloc(cap, 1));
    if (!block)
        return nullptr;
    size_t n = 0;
    while (n < want) {
        if (n == cap) {
            // Doubles, but stops at want: 200,000 bytes take capacities of 65536, 131072 and
            // 200000.
            size_t bigger = std::min<size_t>(want, cap * 2);
            auto* b = static_cast<uint8_t*>(std::realloc(block, bigger));
            if (!b) {
                std::free(block);
                return nullptr;
            }
            block = b;
            cap = bigger;
        }
        size_t r = std::fread(block + n, 1, std::min<size_t>(cap, want) - n, fp);
        n += r;
        if (r == 0)
            break;
    }
    if (n < cap) {
        // If shrinking fails, the larger block is still valid and stays in use.
        if (auto* b = static_cast<uint8_t*>(std::realloc(block, std::max<size_t>(n, 1))))
            block = b;
    }
    got = uint32_t(n);
    return block;
}

int failLoad(char* why, size_t whySize, const char* format, ...) __attribute__((format(printf, 3, 4)));

int failLoad(char* why, size_t whySize, const char* format, ...)
{
    // The caller's format arguments were evaluated before this call, so values taken from mh still
    // print correctly.
    unloadTracks();
    if (why && whySize) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(why, whySize, format, args);
        va_end(args);
    }
    return 0;
}

// What a soundtrack's tracks are for, for the reasons below.
const char ROLES[] = "track 0 the tempo map, then the body tracks, the opening and the closing";

}  // namespace

int32_t readlong(std::FILE* fp) { return int32_t(readBytes(fp, 4)); }

int16_t readshort(std::FILE* fp) { return int16_t(readBytes(fp, 2)); }

int loadTracks(std::FILE* fp, char* why, size_t whySize)
{
    unloadTracks();
    if (!readName(fp, mh.chunktype, "MThd"))
        return failLoad(why, whySize, "not a MIDI file (it does not begin with MThd)");
    mh.length = readlong(fp);
    mh.format = readshort(fp);
    mh.ntrks = readshort(fp);
    mh.division = readshort(fp);
    const int declared = mh.ntrks;
    // The format field is not used: what counts is the tracks the file holds, so a file
    // whose header says format 0 but which holds a soundtrack's tracks plays. A true
    // format-0 file holds one track, and its reason says so.
    if (declared < MINTRACKS && mh.format == 0)
        return failLoad(why, whySize, "a format-0 file of %d track%s: a soundtrack needs at least %d (%s)", declared,
                        declared == 1 ? "" : "s", MINTRACKS, ROLES);
    if (declared < MINTRACKS)
        return failLoad(why, whySize, "%d tracks: a soundtrack needs at least %d (%s)", declared, MINTRACKS, ROLES);
    if (declared > MAXTRACKS)
        return failLoad(why, whySize, "%d tracks: a soundtrack holds at most %d", declared, MAXTRACKS);
    uint32_t lastWanted = 0, lastGot = 0;
    for (int i = 0; i < declared; ++i) {
        mtrack mt;
        if (!readName(fp, mt.chunktype, "MTrk")) {
            if (i == 0 && mh.length != 6)
                return failLoad(why, whySize, "a header of %ld bytes, where a MIDI file's header has 6",
                                long(mh.length));
            if (i > 0 && lastGot < lastWanted)
                return failLoad(why, whySize, "track %d is cut short: the file holds %lu of its %lu bytes", i - 1,
                                static_cast<unsigned long>(lastGot), static_cast<unsigned long>(lastWanted));
            if (std::feof(fp) || std::memcmp(mt.chunktype, "\0\0\0\0", 4) == 0)
                return failLoad(why, whySize, "the file ends before track %d of the %d it declares", i, declared);
            return failLoad(why, whySize, "chunk %d after the header is not a track (MTrk)", i);
        }
        mt.length = readlong(fp);
        uint32_t got = 0;
        tracktab[i] = readTrack(fp, uint32_t(mt.length), got);
        if (!tracktab[i])
            return failLoad(why, whySize, "no memory for track %d", i);
        tracklen[i] = got;
        lastWanted = uint32_t(mt.length);
        lastGot = got;
    }
    return 1;
}

void unloadTracks()
{
    for (int i = 0; i < MAXTRACKS; ++i) {
        std::free(tracktab[i]);
        tracktab[i] = nullptr;
        tracklen[i] = 0;
    }
    mh.ntrks = 0;
}
