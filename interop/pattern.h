// Patterns of other programs as neutral values: a reader turns a file's bytes into a
// ForeignPattern (the live cells with their states, the rule as the file writes it, its
// comments, how the file positions the cells, a palette for pictures) and knows nothing of
// the program's world, rule or screen. Applying such a value to a world (placement, rule,
// palette, messages) is world/foreignpattern.h. The formats live in one file each (rle,
// plaintext, life106, macrocell, mcell, png); this file detects them and drives the readers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace interop {

enum class PatternFormat { None, Rle, Plaintext, Life105, Life106, Macrocell, Png, Mcell };

// The world size the readers bound themselves by when none is given.
constexpr int WORLD_W = 320, WORLD_H = 200;

// Half-open rectangle in pattern coordinates (y grows downwards).
struct Box {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int64_t width() const { return x1 - x0; }
    int64_t height() const { return y1 - y0; }
};

// Where the readers put their cells. Readers run twice over the same bytes: first the
// canvas only measures (the box of every live cell), then it keeps the cells that fall in
// the window the first pass chose. So a reader never holds more than a world's worth of
// cells, however far apart a file's cells lie; the rest are only counted.
class Canvas {
public:
    // Pattern coordinates of a reader's cell (x, y) are (x + dx, y + dy): readers of files
    // without coordinates set the shift that centres their pattern (see ForeignPattern).
    void run(int64_t x, int64_t y, int64_t n, uint8_t s);
    void put(int64_t x, int64_t y, uint8_t s) { run(x, y, 1, s); }

    int64_t dx = 0, dy = 0;
    bool keeping = false;  // the second pass
    Box box;               // first pass: box of the live cells, before the shift
    uint64_t live = 0;     // live cells seen (saturating)
    Box window;            // second pass: the cells kept, in pattern coordinates
    std::vector<uint8_t> states;
    uint64_t kept = 0;
};

// What a reader makes of a file.
struct ForeignPattern {
    PatternFormat format = PatternFormat::None;
    // The live cells: box in pattern coordinates (empty when there are none); states holds
    // the window's cells row by row. The window is the whole box when the box fits the
    // world the reader was given, else the world-sized middle of the box.
    Box box;
    Box window;
    std::vector<uint8_t> states;
    uint64_t live = 0;  // live cells in the whole pattern, kept or not
    // Pattern coordinates are measured from an origin: a file with coordinates (macrocell,
    // Life 1.06, RLE with a position line, Life 1.05 blocks) names it; for the others the
    // reader chose the shift that centres the pattern, so the origin is the world's middle
    // cell either way.
    bool positioned = false;
    // The size the file gives its pattern where it gives one (an RLE header, the rows of a
    // plaintext or MCell pattern, a picture's pixels), at least the reach of its cells; 0
    // for files of coordinates, whose size is the box. See ownWidth / ownHeight.
    int64_t width = 0, height = 0;
    std::string rule;  // as the file names it; empty when it names none
    // The file says it was written for a rule that has no name outside this program (see
    // NO_RULE_MARK): loading it keeps the current rule.
    bool ruleOfItsOwn = false;
    // States beyond 1 appear in the file (letters of a multi-state RLE, level-1 nodes of a
    // macrocell file, a picture): such a file that names no rule keeps the current rule.
    bool multiState = false;
    std::vector<std::string> comments;            // description lines as written, without their mark
    std::vector<std::string> warnings;            // what the reader passed over (unknown letters)
    bool hasPalette = false;                      // a picture: its colours replace the palette's first ones
    std::vector<std::array<uint8_t, 3>> palette;  // 8-bit red, green, blue
    int64_t generation = -1;                      // the file's generation count, -1 when it has none

    // State of the cell at pattern coordinates (x, y), 0 outside the window.
    uint8_t at(int64_t x, int64_t y) const;
    // The pattern's own size: what the file gives, or the box of its live cells where that
    // reaches further.
    int64_t ownWidth() const { return std::max(width, box.width()); }
    int64_t ownHeight() const { return std::max(height, box.height()); }
};

// The comment line this program writes into a foreign file whose world follows a rule no
// other program knows (the identity rule, any other 64K table). Other programs read it as
// a comment; this program reads it back as "keep the current rule".
extern const char* const NO_RULE_MARK;

// Format by content first (a file starting "x =", or "#" lines then "x =", is RLE whatever
// its name), then by the name's extension; None for everything else. gzip data is looked
// into: the format is that of what it inflates to.
PatternFormat detectFormat(const std::string& name, const uint8_t* data, size_t len);

// A file that is not a pattern of any format read here but is one of the wider world's
// files that people give as patterns (a zip archive, a script, a Golly rule file): its
// name, such as "a zip archive", or null.
const char* refusedFormatName(const std::string& name, const uint8_t* data, size_t len);

// The format's name in messages ("RLE", "Life 1.05", ...).
const char* formatName(PatternFormat f);

// The forms Save Pattern writes, for every front end: the program's own pattern file in its
// four encodings, the bitmap, then other programs' formats. A new form is one more row here;
// the front ends list and save what this table holds.
enum class FormKind { Own, Bitmap, Foreign };
struct PatternForm {
    const char* name;        // as --format and Python's format= take it ("binz", "rle", ...)
    const char* extensions;  // endings, space-separated, that choose the form when none is named
    FormKind kind;
    bool text = false;                           // own form: the text encoding
    bool compressed = false;                     // own form: run-length compressed
    PatternFormat format = PatternFormat::None;  // another program's format
};
extern const PatternForm PATTERN_FORMS[11];
// The form of that name, or null.
const PatternForm* patternFormNamed(std::string_view name);
// The form a file name's ending chooses (any case), or the default form, "binz".
const PatternForm& patternFormForFile(std::string_view file);
// Every form's name, in table order, joined by sep.
std::string patternFormNames(const char* sep = ", ");

// Reads one format, bounded by a world of w x h cells; false with error naming the problem.
// gzip data is inflated first (within the same bound as any file).
bool readPattern(PatternFormat f, const std::vector<uint8_t>& data, ForeignPattern& out, std::string& error,
                 int w = WORLD_W, int h = WORLD_H);

// The window a reader keeps of a box: all of it along an axis where it fits w x h, else
// w (or h) cells around its middle.
Box keptWindow(const Box& box, int w, int h);

// The line at text[i] without its end (LF, CR LF or a lone CR), with i moved past it.
std::string_view nextLine(std::string_view text, size_t& i);

// The format of text that did not come from a file (the clipboard): RLE or plaintext, or
// None.
PatternFormat textFormat(const std::string& text);

// A signed decimal number at text[i], after spaces and tabs; false when there is none or its
// magnitude passes limit, which keeps every sum of such numbers inside 64 bits.
bool readSignedNumber(std::string_view text, size_t& i, int64_t limit, int64_t& v);

// Patterns are text or small pictures; a file (or what a gzip file inflates to) larger
// than this is refused.
constexpr uint64_t MAX_PATTERN_FILE = uint64_t(64) << 20;
// The limit for a world of w x h cells: MAX_PATTERN_FILE, or twelve bytes a cell where that
// is more: a Life 1.06 file of a full world up to 16384 a side takes that ("-8192 -8192" and
// its line end for each cell), RLE and plaintext one to two.
constexpr uint64_t maxPatternFile(int w, int h)
{
    const uint64_t cells = uint64_t(w > 0 ? w : 0) * uint64_t(h > 0 ? h : 0);
    return std::max(MAX_PATTERN_FILE, 12 * cells);
}

}  // namespace interop
