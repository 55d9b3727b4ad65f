// screen: shows the world in the main window. Owns the display bitmap (bi_bits), the
// device palette (sysPalette) and the movie being recorded; keeps the population-log
// schedule; every change of the generation counter passes through setgeneration.
// Invariants: bi describes bi_bits (the world's size, 320 x 200 by default, 8 bits,
// bottom-up, plane bytes); bi_palidx
// is the identity; tableh is -1 exactly when no movie is being recorded. The current colour
// palette itself is vgapal (display/palette.h); the map shown (amap) is not owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "display/dib.h"
#include "display/painter.h"
#include "engine/boolean.h"
#include "engine/geometry.h"

class map;
// Movie recording objects, defined by the movie writer (display/movie.cpp).
struct AviFile;
struct AviStream;

constexpr uint32_t DISPLAY_BITS_SIZE = 64000;  // 320 x 200, one byte per pixel
constexpr uint32_t PACKED_DIB_SIZE = 65064;    // info header + 256 colours + pixels
constexpr uint32_t BITMAP_FILE_SIZE = 65078;   // file header + packed DIB
constexpr uint32_t BITMAP_PIXEL_OFFSET = 1078;

// A part of the world as a view of the window shows it: world pixels [x0, x0 + w) x
// [y0, y0 + h) at scale 1:k (each pixel the largest state of a k x k block of cells, see
// display/reduce.h; k = 1 is the cells themselves), each drawn as z x z device pixels, the
// region's top left at (dx, dy) of the painter.
struct ViewRegion {
    int k = 1;
    int z = 1;
    int x0 = 0, y0 = 0;
    int w = 0, h = 0;
    int dx = 0, dy = 0;
};

class screen {
public:
    explicit screen(map* smap = nullptr);
    ~screen();
    screen(const screen&) = delete;
    screen& operator=(const screen&) = delete;

    // Palettes. getPalette builds a device palette from vgapal; with remap, entry p holds
    // the colour of the state whose plane byte is p, else entry s the colour of state s.
    // Null when no memory is left. createPalette replaces sysPalette with getPalette(True);
    // lostPalette asks the next paint to realise the palette again.
    std::unique_ptr<DevicePalette> getPalette(Boolean remap) const;
    void createPalette();
    void lostPalette();

    // Makes the display bitmap the size of a world of geometry g. False, keeping the old
    // one, when there is no memory for it.
    Boolean fitworld(const Geometry& g);
    // Draws plane vec so that it fills a width x height client area.
    void paint(painter* hdc, const uint8_t* vec, int16_t width, int16_t height);
    // Everything done on a paint of the main window: the due population record, the world
    // or histogram, the movie frame.
    void dispca(painter* hdc, int16_t width, int16_t height);
    // dispca for a view that shows only part of the world, or the world at another scale:
    // the same population record and movie frame, but what is painted (world or histogram
    // bars) is region r of its plane, reduced and scaled as r says. Only the cells in view
    // are read.
    void dispcaRegion(painter* hdc, const ViewRegion& r);
    // What paint draws while dispcaRegion runs (null: the whole plane, as dispca asks).
    const ViewRegion* region = nullptr;
    // The population record a paint would write now, if one is due; for generations that
    // are computed without being painted.
    void dumpIfDue();
    // generation := g; refreshes the dashboard; g = 0 writes a population record if a log
    // is open and re-arms the schedule.
    void setgeneration(int64_t g);

    // Palette files (display/palettefile.cpp). load_pal reads the palette starting at byte
    // epos of rndf; dump_pal writes vgapal, binary or text, creating the file when epos is
    // 0 (replaced only when complete) and writing into the existing file at epos otherwise.
    Boolean load_pal(const char* rndf, int32_t epos);
    Boolean dump_pal(const char* rndf, int32_t epos, Boolean binmode);
    // Writes vgapal at the stream's current position (for writers that hold the file
    // open, such as the experiment writer). False on a write error; reports nothing.
    Boolean writepal(std::FILE* f, Boolean binmode) const;

    // Bitmaps (display/dib.cpp). makeDIB builds the packed 8-bit DIB of plane map
    // (PACKED_DIB_SIZE bytes, pixels are states); length, when given, receives its size.
    // Null when no memory is left.
    std::unique_ptr<uint8_t[]> makeDIB(const uint8_t* map, uint32_t* length) const;
    // Takes a 1-, 4- or 8-bit uncompressed DIB into plane map and the first colours of
    // vgapal. buf holds buflen bytes from the info header on; bits holds bitslen bytes of
    // pixels, or is null when they follow the colour table inside buf. False, changing
    // nothing, when the bitmap is refused or does not fit the bytes given.
    Boolean loadDIB(const uint8_t* buf, size_t buflen, uint8_t* map, const uint8_t* bits, size_t bitslen);
    // A whole .bmp file of len bytes: checked against len, brought to a form loadDIB takes
    // (display/bitmapfile.h) and loaded through it. False, changing nothing, with the
    // reason in *why when the file cannot be used.
    Boolean loadBitmapFile(const uint8_t* file, size_t len, uint8_t* map, std::string* why = nullptr);

    // Population log (display/histview.cpp): one record if a log is open; the frequency
    // (0 manual, N > 0 every N generations; negative keeps it) then a record and re-arm.
    void dumphist();
    void setpopfreq(int16_t howoften);
    int16_t getpopfreq() const { return pophistfreq; }

    // Movie recording (display/movie.cpp). makemovie(name) starts recording into name,
    // makemovie(nullptr) stops it.
    Boolean makemovie(const char* tablefile);
    Boolean shooting() const;

    // Fields, in the design's order.
    int16_t tableh;                             // -1: no movie being recorded; 1: recording
    uint8_t movsmask;                           // state-form planes that change colours in a movie frame
    map* amap;                                  // the map shown
    char d_rulename[16];                        // "Unknown"; kept, never read
    int16_t d_worldtype;                        // kept, never read
    Boolean d_silent;                           // kept, never read
    int16_t pophistfreq;                        // population log frequency, 0 = manual
    int64_t popdumpgen;                         // generation at which the next automatic record is due
    std::unique_ptr<DevicePalette> sysPalette;  // painting palette, plane-byte order; null until needed
    Boolean ownPalette;                         // sysPalette realised since it was last replaced or lost
    BitmapInfoHeader bi;                        // header of the display bitmap
    uint16_t bi_palidx[256];                    // its colour table: palette indices 0..255
    uint8_t* bi_bits;                           // the display bitmap, width x height bytes; null if not allocated
    Boolean usingAVI;                           // the movie writer is initialised
    AviFile* pfile;                             // open movie file
    AviStream* ps;                              // uncompressed video stream
    AviStream* psCompressed;                    // compressed video stream the frames go to
    uint32_t frameTime;                         // number of the next movie frame

private:
    void paintRegion(painter* hdc, const uint8_t* vec, const ViewRegion& r);
    std::unique_ptr<uint8_t[]> regionBits;  // the region's pixels, reused from paint to paint
    size_t regionBytes = 0;
    void tabwrite();
    void closeAVI();
    // When the next automatic record falls due: pophistfreq after the current generation,
    // or never once the count is at its very top.
    void armPopDump();
};

// The rule name as a population record holds it: cut at the last '.', then the part after
// the last backslash (else '/', else ':'), at most 15 characters.
std::string popRecordName(const char* rulename);

// Whether a movie can record a world of geometry g (Video 1: sides multiples of 4, at most 4096).
bool movieFits(const Geometry& g);
// Shows msg in a box captioned "Simulation Halted" with the error icon and stops the run.
void abortrun(const char* msg);
