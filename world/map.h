// map: the world. Owns both 64 KB cell planes, the bit-plane buffer and the open population
// log, and does everything done to the world as a whole (wrap mode, textures, random fills,
// scrolls, pattern files, histogram). The screen it points to (mscr) is not owned.
// Invariants: oldvec and newvec are vec1 and vec2 in one order or the other; between
// generations newvec is scratch; pophfd is -1 exactly when no log is open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/boolean.h"
#include "engine/geometry.h"
#include "engine/randtab.h"

class screen;
class painter;
class BandPool;

class map {
public:
    map();
    ~map();
    map(const map&) = delete;
    map& operator=(const map&) = delete;

    void setscreen(screen* s) { mscr = s; }

    // The world's size and plane layout.
    const Geometry& geometry() const { return geo; }
    int width() const { return geo.width(); }
    int height() const { return geo.height(); }
    // Replaces the world with an empty one of geometry g (the buffer plane and the screen's
    // bitmap follow); wrap mode, textures, the rule and the palette stay. False, with the
    // message shown and the world as it was, when the memory is not there.
    Boolean resize(const Geometry& g);
    // The threads a generation of a large world is split over (made on first use with
    // setthreads' count, else engineThreads()).
    BandPool* pool();
    // 0 = the default count (engineThreads()).
    void setthreads(int n);

    uint8_t* oldv() const { return oldvec; }
    uint8_t* newv() const { return newvec; }
    void swap();
    Boolean torus() const { return toroidal; }
    // False also clears the border ring of both planes.
    void settorus(Boolean istorus);

    // Texture fields are plane ranges: add = 1 << first, mask = the range's planes (state form).
    void sethtext(int16_t add, int16_t mask)
    {
        txbyteadd = add;
        txbytemask = mask;
    }
    void setvtext(int16_t add, int16_t mask)
    {
        txlineadd = add;
        txlinemask = mask;
    }
    int16_t gethtext() const { return txbytemask; }
    int16_t getvtext() const { return txlinemask; }
    // mask in state form, density 0..255 (255 = no thinning).
    void setirand(int16_t mask, int16_t density)
    {
        irand = mask;
        irandd = density;
    }
    // Applies the textures and, when initload, the initial random fill to the current plane.
    void stexture(Boolean initload);
    // Random bits in the planes of mask (plane-byte form); keep, nrand and dens are used
    // only when mask has at most one bit (RANDBIT), otherwise each bit is set with
    // probability one half.
    void randomise(int16_t mask, int16_t keep, uint32_t* nrand, int16_t dens);

    // n must be 1..height (vertical) or 1..width (horizontal); other values do nothing.
    void scroll_up(int16_t n);
    void scroll_down(int16_t n);
    void scroll_left(int16_t n);
    void scroll_right(int16_t n);

    // bmask: buffer bits (state form); pmask: world planes (plane-byte form).
    // False, changing nothing, when the buffer cannot be allocated.
    Boolean buffer_save(int16_t bmask, int16_t pmask);
    Boolean buffer_load(int16_t bmask, int16_t pmask);
    Boolean buffer_exchange(int16_t bmask, int16_t pmask);

    // Pattern files (world/pattern.cpp). load reads the pattern that starts at byte epos of
    // mapf (text or binary in any of the four forms; a bitmap only at epos 0) into the
    // current plane; on failure the world is left as it was, also when a reader runs out
    // of memory (refused as a file that cannot be read).
    Boolean load(const char* mapf, int32_t epos);
    // Writes the current plane: ASCII or binary, compressed or not. Binary forms with epos
    // 0 replace mapf only when complete; with epos > 0 they are written into the existing
    // file at that offset (an experiment's embedded pattern).
    Boolean dump(const char* mapf, Boolean ascii, Boolean compress, int32_t epos);
    // Writes the binary form at the stream's current position (for writers that hold the
    // file open, such as the experiment writer). False on a write error, or for the
    // compressed form of a world that does not fit its 16-bit length; reports nothing.
    Boolean dumpbinary(std::FILE* f, Boolean compress);
    // Builds the compressed binary form of the current plane in newvec and returns its
    // total length, or 0 when the form would not fit the 16-bit length field.
    uint16_t compmap();

    // Histogram and population log (world/histogram.cpp, world/poplog.cpp).
    void sethisto(Boolean hmode);
    Boolean gethisto() const { return histograph; }
    // Paints the world, or the histogram bars when the histogram display is on.
    void show(painter* hdc, int16_t width, int16_t height);
    // With a log open: closes it and returns True. Otherwise creates tablefile and writes
    // the header; False (reported) when it cannot be created.
    Boolean pophist(const char* tablefile);
    Boolean pophfile() const { return pophfd != -1 ? True : False; }
    int pophf() const { return pophfd; }

    // Fields, in the design's order. Plain data: the screen and the dialogs read them.
    uint8_t* bvec1;      // first plane block as allocated
    uint8_t* bvec2;      // second plane block as allocated
    uint8_t* vec1;       // plane 1 (block bvec1); in the default world bytes 65234..65489 hold the histogram groups
    uint8_t* vec2;       // plane 2 (block bvec2)
    uint8_t* oldvec;     // the current plane
    uint8_t* newvec;     // the other plane: next generation's output, scratch between them
    Boolean toroidal;    // True: the world wraps; False: border cells stay 0
    int16_t txbyteadd;   // horizontal texture: step from one column to the next
    int16_t txbytemask;  // horizontal texture planes (state form)
    int16_t txlineadd;   // vertical texture: step from one row to the next
    int16_t txlinemask;  // vertical texture planes (state form)
    int16_t irand;       // planes of the initial random fill (state form); 0 = none
    int16_t irandd;      // density threshold of the initial random fill; 255 = no thinning
    uint8_t* buffer;     // bit-plane buffer, geo.used() bytes (65044 by default); null until first needed
    randtab maprt;       // random fills of this map
    int16_t cursx;       // cursor column (kept, never used)
    int16_t cursy;       // cursor row (kept, never used)
    int16_t pcolour;     // drawing colour (kept, never used)
    Boolean cursup;      // cursor shown (kept, never used)
    screen* mscr;        // the screen that shows this map
    Boolean histograph;  // histogram display on
    int16_t histobars;   // number of colour groups (bars)
    int16_t hbarscale;   // vertical bar scale, always 1
    int pophfd;          // file descriptor of the open population log, -1 when none
    Boolean fitnext;     // the next pattern loaded gives the world its own size (then False)
    uint8_t histleader[256];  // state -> lowest state of its colour group, outside the default world

    // Where the histogram's colour groups are kept: in vec1 past the rows by default.
    uint8_t* groupTable();

private:
    Geometry geo;
    std::unique_ptr<BandPool> bands;
    int threadCount = 0;
    // load without the out-of-memory guard.
    Boolean loadPattern(const char* mapf, int32_t epos);
    Boolean buffer_allocate();
    uint8_t* row(uint8_t* plane, int r) const;
    // Clears row 0, row 201 and columns 0 and 321 of both planes.
    void clearborder();
};
