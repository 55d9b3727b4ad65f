/*
 * Turns RLE text into runs of cells on a Canvas, and a grid of states back into RLE text. Reading
 * has two stages that share one index: the '#' lines and header give rule, comments, position and
 * sizes, then the body's counts and letters move a column and row and paint runs. Placement is
 * worked out last, once the reach of the cells is known. Writing converts the states for the rule
 * first, because the header and the choice of letters both depend on the outcome. The state
 * letters are computed in rleStateLetters and decoded in readRle, so the two must change together.
 */
#include "interop/rle.h"

#include <cstddef>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace interop {

namespace {

// Sizes, runs and positions beyond this are no pattern anyone shares; refusing them keeps
// every sum inside 64 bits.
constexpr int64_t MAX_EXTENT = int64_t(1) << 31;
// Tested after a run of at most 2^31 is added, so a row number can reach 2^40 + 2^31 before it is
// refused.
constexpr int64_t MAX_POSITION = int64_t(1) << 40;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Callers go on from i after a successful read, so two calls in a row read a pair such as "-5 7".
bool signedNumber(std::string_view t, size_t& i, int64_t& v) { return readSignedNumber(t, i, MAX_EXTENT, v); }

std::string trimmed(std::string_view l)
{
    size_t a = 0, b = l.size();
    while (a < b && isSpace(l[a]))
        ++a;
    while (b > a && isSpace(l[b - 1]))
        --b;
    return std::string(l.substr(a, b - a));
}

// A header line: "x" or "y", spaces, '='.
bool isHeader(std::string_view l)
{
    // Expects leading blanks to be gone. Looking for the '=' matters because a body may also start
    // with 'x' or 'y', as in "xA" for state 217.
    size_t k = 0;
    if (k >= l.size() || (l[k] != 'x' && l[k] != 'y'))
        return false;
    ++k;
    while (k < l.size() && (l[k] == ' ' || l[k] == '\t'))
        ++k;
    return k < l.size() && l[k] == '=';
}

// "x = 3, y = 3, rule = B3/S23", in any order; false with error on a part that is wrong.
// A size that is missing is taken from the cells.
bool readHeader(const std::string& line, int64_t& w, int64_t& h, std::string& rule, std::string& error)
{
    size_t pos = 0;
    while (pos < line.size()) {
        size_t comma = line.find(',', pos);
        // The rule may hold commas of its own (":T320,200"), so it takes the rest.
        std::string item = line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "the header part \"" + item + "\" is not KEY = VALUE";
            return false;
        }
        const std::string key = trimmed(std::string_view(item).substr(0, eq));
        if (key == "rule") {
            // eq counts from the start of the item, so pos is added to find the place in the whole
            // line. In "x = 3, rule = B3/S23:T320,200" pos is 6 and eq is 6, and the rule is read
            // from index 13 to the end.
            rule = trimmed(std::string_view(line).substr(pos + eq + 1));
            break;
        }
        if (key == "x" || key == "y") {
            std::string v = item.substr(eq + 1);
            size_t i = 0;
            int64_t n = 0;
            // i stands just after the number here, and only blanks may follow it, so "3a" is
            // refused instead of being read as 3.
            if (!signedNumber(v, i, n) || n < 0 || n > MAX_EXTENT ||
                v.find_first_not_of(" \t", i) != std::string::npos) {
                error = "the header's " + key + " is not a size (" + v + ")";
                return false;
            }
            (key == "x" ? w : h) = n;
        }
        // Other keys (such as those some editors add) are left alone.
        if (comma == std::string::npos)
            break;
        // After a trailing comma pos equals the line's length and the loop ends without an error.
        pos = comma + 1;
    }
    return true;
}

}  // namespace

// On a false return, out and cells may already hold part of the pattern, since comments and runs
// are handed over as they are read.
bool readRle(std::string_view t, ForeignPattern& out, Canvas& cells, std::string& error)
{
    bool positioned = false;
    int64_t px = 0, py = 0;
    std::string hashRule;
    size_t i = 0;
    // The '#' lines and the header, if there is one.
    int64_t w = 0, h = 0;
    while (i < t.size()) {
        const size_t lineStart = i;
        const std::string_view line = nextLine(t, i);
        size_t k = 0;
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t'))
            ++k;
        if (k == line.size())
            continue;
        if (line[k] != '#') {
            if (isHeader(line.substr(k))) {
                if (!readHeader(trimmed(line.substr(k)), w, h, out.rule, error))
                    return false;
            } else {
                // nextLine has already moved i past this line, which holds cells; without the step
                // back they would be lost.
                i = lineStart;  // the body alone
            }
            break;
        }
        const char tag = k + 1 < line.size() ? line[k + 1] : '\0';
        // For a lone "#" k + 2 lies past the end, where substr would throw; the min gives an empty
        // rest instead.
        const std::string rest = trimmed(line.substr(std::min(line.size(), k + 2)));
        if (tag == 'R' || tag == 'P') {
            size_t j = 0;
            int64_t x, y;
            // Both numbers must be read before the position changes, so a malformed line leaves an
            // earlier position in force.
            if (signedNumber(rest, j, x) && signedNumber(rest, j, y)) {
                positioned = true;
                px = x;
                py = y;
            }
        } else if (tag == 'r') {
            hashRule = rest;
        } else if (line.substr(k).substr(0, 6) == "#CXRLE") {
            // This case has to come before the comment tags, because the tag of "#CXRLE" is 'C' as
            // well.
            const std::string l(line);
            if (size_t p = l.find("Pos="); p != std::string::npos) {
                size_t j = p + 4;
                int64_t x, y;
                if (signedNumber(l, j, x) && j < l.size() && l[j] == ',' && signedNumber(l, ++j, y)) {
                    positioned = true;
                    px = x;
                    py = y;
                }
            }
            if (size_t p = l.find("Gen="); p != std::string::npos) {
                size_t j = p + 4;
                int64_t g;
                if (readSignedNumber(l, j, MAX_POSITION, g) && g >= 0)
                    out.generation = g;
            }
        } else if (tag == 'C' || tag == 'c' || tag == 'N' || tag == 'O' || tag == 'D') {
            // The mark is what writeRleBlock puts in a file without a rule, so it sets a flag and
            // is not listed as a comment.
            if (rest == NO_RULE_MARK)
                out.ruleOfItsOwn = true;
            else
                out.comments.push_back(rest);
        }
    }
    // The header's rule wins over a "#r" line, which counts only when the header names none.
    if (out.rule.empty())
        out.rule = hashRule;

    // x and y count from the pattern's top left corner. The extents are one past the last cell
    // written, dead cells included, while '$' alone does not extend them: "3b$$!" is 3 wide and 1
    // high.
    int64_t x = 0, y = 0, extentX = 0, extentY = 0;
    std::string unknown, unknownLive;  // letters read as empty and as live cells
    while (i < t.size()) {
        char c = t[i];
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == '#' && x == 0 && (i == 0 || t[i - 1] == '\n' || t[i - 1] == '\r')) {
            // A comment line inside the body.
            nextLine(t, i);
            continue;
        }
        int64_t count = 1;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // The digits of one count may be split by a line break.
            count = 0;
            // "1", a line break and "2o" therefore make a run of 12.
            while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || isSpace(t[i]))) {
                if (isSpace(t[i])) {
                    ++i;
                    continue;
                }
                count = count * 10 + (t[i++] - '0');
                // Tested after each digit, so a long string of digits is refused before count can
                // overflow.
                if (count > MAX_EXTENT) {
                    error = "the run count at row " + std::to_string(y + 1) + " is too large";
                    return false;
                }
            }
            // A count with no letter after it at the end of the text is dropped, and the pattern
            // ends as if by '!'.
            if (i >= t.size())
                break;
            c = t[i];
        }
        int state = -1;
        size_t len = 1;
        if (c == 'b' || c == '.')
            state = 0;
        else if (c == 'o')
            state = 1;
        else if (c >= 'A' && c <= 'X')
            state = c - 'A' + 1;
        else if (c >= 'p' && c <= 'y' && i + 1 < t.size() && t[i + 1] >= 'A' && t[i + 1] <= 'X') {
            const char d = t[i + 1];
            // "pA" is 24 * 1 + 1 = 25 and "yO" is 24 * 10 + 15 = 255; "yP" would be 256, which
            // does not fit the byte a cell is stored in.
            state = 24 * (c - 'p' + 1) + (d - 'A' + 1);
            len = 2;
            if (state > 255) {
                error = std::string(1, c) + d + " at row " + std::to_string(y + 1) + " is beyond state 255";
                return false;
            }
        } else if (c == '$') {
            // "3$" moves down three rows, which leaves two empty ones between.
            y += count;
            x = 0;
            ++i;
            if (y > MAX_POSITION) {
                error = "the pattern has more than 2^40 rows";
                return false;
            }
            continue;
        } else if (c == '!') {
            break;
        } else if (c >= 'p' && c <= 'y') {
            // A state prefix with no state after it: Golly reads it as a live cell.
            if (unknownLive.find(c) == std::string::npos)
                unknownLive += c;
            state = 1;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            // Each letter is noted once for the warning, but its cells still take up their
            // columns, so the rest of the row stays in place.
            if (unknown.find(c) == std::string::npos)
                unknown += c;
            state = 0;
        } else {
            error = std::string("'") + c + "' at row " + std::to_string(y + 1) + " is not a cell letter";
            return false;
        }
        // 'A' is state 1, so a pattern of only '.' and 'A' does not count as multi-state.
        if (state > 1)
            out.multiState = true;
        i += len;
        // Tested before the run is painted, so no run reaching past the limit gets to the canvas.
        if (x + count > MAX_POSITION) {
            error = "row " + std::to_string(y + 1) + " is more than 2^40 cells long";
            return false;
        }
        cells.run(x, y, count, uint8_t(state));
        x += count;
        extentX = std::max(extentX, x);
        extentY = std::max(extentY, y + 1);
    }
    auto note = [&](const std::string& letters, const char* as) {
        if (!letters.empty())
            out.warnings.push_back("the letter" + std::string(letters.size() > 1 ? "s " : " ") + letters +
                                   " of the RLE body " + (letters.size() > 1 ? "are" : "is") +
                                   " not a cell state; read as " + as + " cells");
    };
    note(unknown, "empty");
    note(unknownLive, "live");
    out.positioned = positioned;
    // Without a position the pattern is centred on its size: the header's, or the cells'
    // where they reach further.
    w = std::max(w, extentX);
    h = std::max(h, extentY);
    out.width = w;
    out.height = h;
    // A width of 3 gives -1, so the columns run from -1 to 1; a width of 4 gives -2, so they run
    // from -2 to 1.
    cells.dx = positioned ? px : -(w / 2);
    cells.dy = positioned ? py : -(h / 2);
    return true;
}

// Expects s from 0 to 255. 24 is "X", 25 is "pA", 48 is "pX" and 49 is "qA"; for 255, 230 / 24 = 9
// and 230 % 24 = 14 give "yO".
std::string rleStateLetters(int s)
{
    if (s == 0)
        return ".";
    if (s <= 24)
        return std::string(1, char('A' + s - 1));
    return std::string(1, char('p' + (s - 25) / 24)) + char('A' + (s - 25) % 24);
}

std::string writeRle(const std::vector<uint8_t>& states, const std::string& rule, const RuleSpec* spec)
{
    return writeRleBlock(states, WORLD_W, WORLD_H, rule, spec);
}

std::string writeRleBlock(const std::vector<uint8_t>& states, int W, int H, const std::string& rule,
                          const RuleSpec* spec)
{
    // Sizes that are not positive, or too few states for them, give an empty string, which a
    // caller must tell from a file.
    if (W <= 0 || H <= 0 || states.size() < size_t(W) * size_t(H))
        return std::string();
    // A copy, because toForeignStates rewrites the cells in place.
    std::vector<uint8_t> cells(states.begin(), states.begin() + std::ptrdiff_t(size_t(W) * size_t(H)));
    std::string ruleName = rule;
    // This may clear ruleName, so everything below must look at ruleName and not at rule. It also
    // has to precede the two-state test, which judges the converted states.
    toForeignStates(spec, cells, ruleName);
    bool twoState = true;
    for (uint8_t s : cells)
        twoState = twoState && s <= 1;

    std::string out = ruleName.empty() ? std::string("#C ") + NO_RULE_MARK + "\n" : std::string();
    out += "x = " + std::to_string(W) + ", y = " + std::to_string(H);
    if (!ruleName.empty())
        out += ", rule = " + ruleName;
    out += "\n";
    std::string line;
    auto emit = [&](const std::string& item) {
        // The line is broken before an item, never inside it, so a count stays together with its
        // letters.
        if (line.size() + item.size() > 70) {
            out += line + "\n";
            line.clear();
        }
        line += item;
    };
    auto item = [](int64_t n, const std::string& letters) {
        return (n > 1 ? std::to_string(n) : std::string()) + letters;
    };
    int lastRow = -1;  // rows end with '$'; empty rows fold into the count of the next one
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = &cells[size_t(y) * size_t(W)];
        int end = W;
        // Dead cells at the end of a row are not written; the header's x still gives the full
        // width when the file is read back.
        while (end > 0 && row[end - 1] == 0)
            --end;
        if (end == 0)
            continue;
        // With cells only in rows 2 and 5, counted from 0, this writes "2$" before the first and
        // "3$" before the second.
        const int ends = lastRow >= 0 ? y - lastRow : y;
        if (ends > 0)
            emit(item(ends, "$"));
        for (int x = 0; x < end;) {
            const int s = row[x];
            int n = 1;
            while (x + n < end && row[x + n] == s)
                ++n;
            emit(item(n, twoState ? std::string(s ? "o" : "b") : rleStateLetters(s)));
            x += n;
        }
        lastRow = y;
    }
    // Empty rows at the bottom get no '$', as the header's y covers them; a world without live
    // cells has just "!" as its body.
    emit("!");
    out += line + "\n";
    return out;
}

}  // namespace interop
