// Patterns of other programs, in and out: the readers fill a ForeignPattern (the cells as
// they land in the 320 x 200 world, the rule the file names, a palette for pictures); the
// loader checks everything before it changes anything, then replaces the world as a bitmap
// load does and loads the file's rule when it can be built. The format readers and writers
// live in one file each (rle, plaintext, life106, macrocell, png); this file ties them to
// the program's world, rule and palette.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/boolean.h"

namespace interop {

enum class PatternFormat { None, Rle, Plaintext, Life105, Life106, Macrocell, Png };

// The world being built, one state per cell, row by row. Pattern coordinates are mapped by
// an origin; cells that fall outside the world are counted, not stored.
struct Canvas {
    static constexpr int W = 320, H = 200;
    std::vector<uint8_t> states = std::vector<uint8_t>(size_t(W) * H, 0);
    int64_t ox = 0, oy = 0;  // world column and row of pattern cell (0, 0)
    uint64_t outside = 0;    // cells other than state 0 that did not fit

    // A w x h pattern with its middle at the world's middle cell (160, 100).
    void centre(int64_t w, int64_t h)
    {
        ox = W / 2 - w / 2;
        oy = H / 2 - h / 2;
    }
    // Pattern cell (0, 0) at (x, y) from the world's middle cell.
    void at(int64_t x, int64_t y)
    {
        ox = W / 2 + x;
        oy = H / 2 + y;
    }
    void put(int64_t x, int64_t y, uint8_t s)
    {
        const int64_t c = ox + x, r = oy + y;
        if (c >= 0 && c < W && r >= 0 && r < H)
            states[size_t(r) * W + size_t(c)] = s;
        else if (s)
            ++outside;
    }
    // Columns [x, x + n) of row y set to s, touching only the part inside the world.
    void run(int64_t x, int64_t y, int64_t n, uint8_t s);
};

struct ForeignPattern {
    Canvas canvas;
    std::string rule;                  // as the file names it; empty when it names none
    bool hasPalette = false;           // a picture: its colours replace the palette's first ones
    std::vector<std::array<uint8_t, 3>> palette;  // 8-bit red, green, blue
    int64_t generation = -1;           // the file's generation count, -1 when it has none
};

// Format by content first (a file starting "x =", or "#" lines then "x =", is RLE whatever
// its name), then by the name's extension; None for everything else.
PatternFormat detectFormat(const std::string& name, const uint8_t* data, size_t len);

// Whether Load Pattern should hand the file to loadPatternFile.
bool isForeignPatternFile(const char* path);

// Reads one format; false with error naming the problem.
bool readPattern(PatternFormat f, const std::vector<uint8_t>& data, ForeignPattern& out, std::string& error);

// Load Pattern for the formats above: true also when a diagnostic was given (cells cropped,
// the file's rule not buildable). On failure a message names the problem and the world,
// palette and rule are as they were.
Boolean loadPatternFile(const char* path);
// The same for a file already read (Load Pattern reads each file once); name gives the
// extension and the messages.
Boolean loadPatternData(const char* name, const std::vector<uint8_t>& data);
// The same for text that did not come from a file (the clipboard): RLE or plaintext. False
// with no message (and recognised false) when the text is neither.
Boolean loadPatternText(const std::string& text, bool& recognised);
bool isPatternText(const std::string& text);

// A signed decimal number at text[i], after spaces and tabs; false when there is none or its
// magnitude passes limit, which keeps every sum of such numbers inside 64 bits.
bool readSignedNumber(const std::string& text, size_t& i, int64_t limit, int64_t& v);

// The current world in a format: text formats as text, PNG as file bytes. False with
// error when the world does not fit the format (a .cells or Life 1.06 file holds only
// states 0 and 1).
bool writePattern(PatternFormat f, std::vector<uint8_t>& out, std::string& error);
// Save Pattern in a foreign format; replaces the file only when complete, reports failures.
Boolean savePatternFile(const char* path, PatternFormat f);

// The rule name a written file records: the canonical rule string with the world's grid
// (":T320,200" wrapped, ":P320,200" open), or empty when the rule is not one of those.
std::string recordedRule();

}  // namespace interop
