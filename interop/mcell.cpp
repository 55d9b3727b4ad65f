/*
 * Turns MCell text into runs on a Canvas, and a world back into MCell text. The reader goes
 * through the '#' lines once, gathers family, rule, board and wrap in locals, and draws the cells
 * in the file's own coordinates, from (0, 0). The shift that centres the pattern is known only
 * after the last line, so a caller who wants shifted cells reads once to learn it and again with
 * it set. The writer checks the rule and the states before it writes, then puts out the world with
 * its dead margins, so that centring brings the cells back to their places.
 */
#include "interop/mcell.h"

#include <cstddef>
#include <cctype>

namespace interop {

namespace {

// Tested after each digit, so a count is at most 2^31 when the next digit multiplies it by ten,
// far inside 64 bits.
constexpr int64_t MAX_RUN = int64_t(1) << 31;
// A position of at most 2^40 plus one run of at most 2^31 cannot overflow, so readMcell may add
// first and test afterwards.
constexpr int64_t MAX_POSITION = int64_t(1) << 40;

std::string trimmed(std::string_view l)
{
    size_t a = 0, b = l.size();
    while (a < b && (l[a] == ' ' || l[a] == '\t'))
        ++a;
    while (b > a && (l[b - 1] == ' ' || l[b - 1] == '\t'))
        --b;
    return std::string(l.substr(a, b - a));
}

// Ignores case; both words must end together, so "Lif" does not match "Life".
bool sameWord(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

}  // namespace

// On false, out may already hold comments or multiState from the lines read before the error.
bool readMcell(std::string_view t, ForeignPattern& out, Canvas& cells, std::string& error)
{
    std::string game = "Life", rule;
    int64_t boardW = 0, boardH = 0;
    // Stays -1 unless #WRAP is exactly 0 or 1; the board is then left out of the rule.
    int wrap = -1;
    int64_t x = 0, y = 0, extentX = 0, extentY = 0, count = 0;
    // The count outlives a line because the #L lines are one stream: a line ending in "1" followed
    // by one starting with "2A" makes twelve cells.
    bool first = true, counting = false;
    size_t i = 0, lineNo = 0;
    while (i < t.size()) {
        const std::string_view l = nextLine(t, i);
        ++lineNo;
        if (first) {
            if (l.substr(0, 6) != "#MCell") {
                error = "it does not start with #MCell";
                return false;
            }
            first = false;
            continue;
        }
        if (l.size() < 2 || l[0] != '#')
            continue;
        const size_t space = l.find_first_of(" \t");
        const std::string tag(l.substr(0, space));
        const std::string value = space == std::string_view::npos ? std::string() : trimmed(l.substr(space));
        if (tag == "#GAME") {
            game = value;
        } else if (tag == "#RULE") {
            rule += value;  // a long rule goes on over several lines
        } else if (tag == "#BOARD") {
            // For "320x200" by is 3, so the width comes from "320" and the height from index 4 on.
            // If either fails both return to 0, since a failed readSignedNumber can leave a
            // partial value behind.
            const size_t by = value.find_first_of("xX");
            size_t a = 0, b = by + 1;
            if (by == std::string::npos || !readSignedNumber(value.substr(0, by), a, MAX_RUN, boardW) ||
                !readSignedNumber(value, b, MAX_RUN, boardH))
                boardW = boardH = 0;
        } else if (tag == "#WRAP") {
            wrap = value == "1" ? 1 : value == "0" ? 0 : -1;
        } else if (tag == "#D") {
            // Taken from the line and not from value, so that a description keeps its own
            // indentation; only the comparison with the mark is trimmed.
            const std::string_view d = l.size() > 3 ? l.substr(3) : std::string_view();
            if (trimmed(d) == NO_RULE_MARK)
                out.ruleOfItsOwn = true;
            else
                out.comments.emplace_back(d);
        } else if (tag == "#L") {
            const std::string_view body = space == std::string_view::npos ? std::string_view() : l.substr(space + 1);
            for (size_t k = 0; k < body.size(); ++k) {
                const char c = body[k];
                if (std::isdigit(static_cast<unsigned char>(c))) {
                    count = (counting ? count : 0) * 10 + (c - '0');
                    counting = true;
                    if (count > MAX_RUN) {
                        error = "line " + std::to_string(lineNo) + ": a run count is too large";
                        return false;
                    }
                    continue;
                }
                const int64_t n = counting ? count : 1;
                counting = false;
                int state = -1;
                if (c == '.') {
                    state = 0;
                } else if (c >= 'A' && c <= 'X') {
                    state = c - 'A' + 1;
                } else if (c >= 'a' && c <= 'j' && k + 1 < body.size() && body[k + 1] >= 'A' && body[k + 1] <= 'X') {
                    // "aA" is 24 * 1 + 1 = 25 and "jO" is 24 * 10 + 15 = 255, the last state a
                    // byte holds; "jP" would be 256 and is refused.
                    state = 24 * (c - 'a' + 1) + (body[k + 1] - 'A' + 1);
                    ++k;
                    if (state > 255) {
                        error = "line " + std::to_string(lineNo) + ": a state beyond 255";
                        return false;
                    }
                } else if (c == '$') {
                    // "3$" moves down three rows, leaving two empty between. extentY is not raised
                    // here, so row ends after the last cells add no height.
                    y += n;
                    x = 0;
                    if (y > MAX_POSITION) {
                        error = "the pattern has more than 2^40 rows";
                        return false;
                    }
                    continue;
                } else if (c == ' ' || c == '\t') {
                    continue;
                } else {
                    error = std::string("'") + c + "' on line " + std::to_string(lineNo) + " is not a cell letter";
                    return false;
                }
                if (x + n > MAX_POSITION) {
                    error = "a row is more than 2^40 cells long";
                    return false;
                }
                if (state > 1)
                    out.multiState = true;
                cells.run(x, y, n, uint8_t(state));
                x += n;
                // Dead runs widen the extent although Canvas::run ignores them: the pattern is
                // centred by its drawn rectangle, not by its live cells.
                extentX = std::max(extentX, x);
                extentY = std::max(extentY, y + 1);
            }
        }
    }
    if (first) {
        error = "it is empty";
        return false;
    }
    // Only the families the two-dimensional eight-neighbour world runs; the others need
    // what it has not (larger neighbourhoods, weights, a table of their own).
    if (sameWord(game, "Life") || sameWord(game, "Generations")) {
        if (rule.empty())
            rule = sameWord(game, "Life") ? "23/3" : "";
        // "23/3" with a 320 x 200 board becomes "23/3:T320,200" when it wraps and "23/3:P320,200"
        // when it does not.
        if (!rule.empty() && boardW > 0 && boardH > 0 && wrap >= 0)
            rule += (wrap ? ":T" : ":P") + std::to_string(boardW) + "," + std::to_string(boardH);
        out.rule = rule;
    } else {
        error = "it is an MCell file of the " + game +
                " family, which this program cannot run (it runs the Life and Generations families)";
        return false;
    }
    out.width = extentX;
    out.height = extentY;
    // An extent of 5 gives a shift of -2, which brings column 2, the middle one, to 0.
    cells.dx = -(extentX / 2);
    cells.dy = -(extentY / 2);
    return true;
}

// text is assigned only after the last check, so a refusal leaves it as it was.
bool writeMcell(const std::vector<uint8_t>& states, int W, int H, const RuleSpec* spec, bool torus, std::string& text,
                std::string& error)
{
    if (W <= 0 || H <= 0 || states.size() < size_t(W) * size_t(H)) {
        error = "the world has no cells";
        return false;
    }
    if (!spec) {
        error = "an MCell file names its rule, and the world's rule is not a Life-like or Generations rule";
        return false;
    }
    std::vector<uint8_t> cells(states.begin(), states.begin() + std::ptrdiff_t(size_t(W) * size_t(H)));
    std::string name = spec->name;
    toForeignStates(spec, cells, name);
    // An empty name after toForeignStates is the sign that a state has no place in the rule.
    if (name.empty()) {
        error = "the world holds a state its Generations rule " + spec->name + " cannot";
        return false;
    }
    if (spec->states <= 2)
        for (uint8_t s : cells)
            if (s > 1) {
                error = "the world holds state " + std::to_string(s) + ", which its two-state rule cannot";
                return false;
            }
    // MCell writes Life rules as S/B and Generations rules as S/B/C; ours are B.../S... and
    // S/B/C.
    std::string bare = spec->bare;
    if (spec->states <= 2) {
        // Only plain digit lists around "/S" can be turned into S/B; a rule with further letters
        // is refused.
        if (bare.size() < 3 || bare[0] != 'B' || bare.find("/S") == std::string::npos ||
            bare.find_first_not_of("BS/012345678") != std::string::npos) {
            error = "MCell's Life family has no notation for the rule " + bare;
            return false;
        }
        // In "B3/S23" slash is 2: the part from index 4 is "23", the one character after 'B' is
        // "3", and the result is "23/3".
        const size_t slash = bare.find("/S");
        bare = bare.substr(slash + 2) + "/" + bare.substr(1, slash - 1);
    } else if (bare.find_first_not_of("/0123456789") != std::string::npos) {
        error = "MCell's Generations family has no notation for the rule " + bare;
        return false;
    }
    text = "#MCell 4.20\n#GAME ";
    text += spec->states > 2 ? "Generations\n" : "Life\n";
    text += "#RULE " + bare + "\n#BOARD " + std::to_string(W) + "x" + std::to_string(H) + "\n";
    text += std::string("#WRAP ") + (torus ? "1" : "0") + "\n#D Kineta Workshop\n";
    std::string line;
    // Items are kept whole, so a count stays on the line of its letter; a line holds at most 70
    // characters after "#L ".
    auto emit = [&](const std::string& item) {
        if (line.size() + item.size() > 70) {
            text += "#L " + line + "\n";
            line.clear();
        }
        line += item;
    };
    // The inverse of the reader's letters. Counting from s - 1 keeps multiples of 24 with the
    // right prefix: 48 gives 47 / 24 = 1 and 47 % 24 = 23, so "aX".
    auto letters = [](int s) {
        if (s == 0)
            return std::string(".");
        if (s <= 24)
            return std::string(1, char('A' + s - 1));
        return std::string(1, char('a' + (s - 1) / 24 - 1)) + char('A' + (s - 1) % 24);
    };
    // The whole world, so that the pattern's place is kept: the first row at full width.
    int pending = 0;  // row ends not yet written
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = &cells[size_t(y) * size_t(W)];
        int end = W;
        // The first row's full width and the last row's presence give the reader the world's
        // extents; rows between them can drop their dead ends.
        if (y > 0 && y < H - 1)
            while (end > 0 && row[end - 1] == 0)
                --end;
        if (end == 0) {
            ++pending;
            continue;
        }
        // Row ends are held back until a row has cells to write. With rows 1 and 2 empty, pending
        // is 1 after row 0 and 3 at row 3, written as "3$".
        if (pending)
            emit((pending > 1 ? std::to_string(pending) : std::string()) + "$");
        pending = 1;
        for (int x = 0; x < end;) {
            int n = 1;
            while (x + n < end && row[x + n] == row[x])
                ++n;
            emit((n > 1 ? std::to_string(n) : std::string()) + letters(row[x]));
            x += n;
        }
    }
    if (!line.empty())
        text += "#L " + line + "\n";
    return true;
}

}  // namespace interop
