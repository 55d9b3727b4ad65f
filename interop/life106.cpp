/*
 * Reads Life 1.06 coordinate lists and Life 1.05 cell blocks into a Canvas, and writes a world as
 * Life 1.06. Both readers go through eachLine with a lambda that returns false to stop, having set
 * error and the captured ok. Cells ahead of a bad line have been put by then, so a failed read
 * leaves the canvas partly filled. The writer's own-rule mark comes back through comment as
 * ruleOfItsOwn.
 */
#include "interop/life106.h"

#include <cctype>

namespace interop {

namespace {

// The bound handed to readSignedNumber, about 1.1e12, leaves sums such as bx + x ample room in
// int64_t.
constexpr int64_t MAX_COORD = int64_t(1) << 40;

bool number(std::string_view t, size_t& i, int64_t& v) { return readSignedNumber(t, i, MAX_COORD, v); }

// Lines are numbered from 1 and blank ones count too, so n matches the file in error messages.
// Trailing blanks are gone before f sees a line.
template <typename F>
void eachLine(std::string_view t, F f)
{
    size_t i = 0, n = 0;
    while (i < t.size()) {
        std::string_view l = nextLine(t, i);
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t'))
            l.remove_suffix(1);
        if (!f(l, ++n))
            return;
    }
}

std::string shown(std::string_view l) { return std::string(l.substr(0, 40)); }

// A description line, or the mark of a file written for a rule of its own.
void comment(std::string_view c, ForeignPattern& out)
{
    while (!c.empty() && c[0] == ' ')
        c.remove_prefix(1);
    if (c == NO_RULE_MARK)
        out.ruleOfItsOwn = true;
    else
        out.comments.emplace_back(c);
}

}  // namespace

bool readLife106(std::string_view text, ForeignPattern& out, Canvas& cells, std::string& error)
{
    out.positioned = true;
    bool ok = true;
    eachLine(text, [&](std::string_view l, size_t n) {
        if (l.empty())
            return true;
        if (l[0] == '#') {
            if (n > 1 && l.size() > 1 && (l[1] == 'D' || l[1] == 'C'))
                comment(l.substr(2), out);
            return true;
        }
        size_t i = 0;
        int64_t x, y;
        // Nothing but blanks may follow the two numbers: "3 -4" is a cell, "3 -4 5" an error.
        if (!number(l, i, x) || !number(l, i, y) || l.find_first_not_of(" \t", i) != std::string_view::npos) {
            error = "line " + std::to_string(n) + " (\"" + shown(l) + "\") is not a pair of coordinates";
            ok = false;
            return false;
        }
        cells.put(x, y, 1);
        return true;
    });
    return ok;
}

bool readLife105(std::string_view text, ForeignPattern& out, Canvas& cells, std::string& error)
{
    bool ok = true;
    int64_t bx = 0, by = 0, row = 0;
    bool positioned = false;
    int64_t maxX = 0, maxY = 0;
    eachLine(text, [&](std::string_view l, size_t n) {
        if (l.size() >= 2 && l[0] == '#') {
            if (l[1] == 'P') {
                // "#P x y"; a bare "#P" is a block at 0 0.
                size_t i = 2;
                // Reset first, since a bare "#P" never reaches number and would otherwise keep the
                // previous block's corner.
                bx = by = 0;
                if (l.find_first_not_of(" \t", 2) != std::string_view::npos &&
                    (!number(l, i, bx) || !number(l, i, by))) {
                    error = "line " + std::to_string(n) + " (\"" + shown(l) + "\") gives no block position";
                    ok = false;
                    return false;
                }
                positioned = true;
                row = 0;
            } else if (l[1] == 'N') {
                out.rule = "B3/S23";
            } else if (l[1] == 'R') {
                std::string_view r = l.substr(2);
                while (!r.empty() && (r[0] == ' ' || r[0] == '\t'))
                    r.remove_prefix(1);
                out.rule = std::string(r);
            } else if (l[1] == 'D' || l[1] == 'C') {
                comment(l.substr(2), out);
            }
            return true;
        }
        // Skipped without advancing row, so an empty row inside a block has to be written with
        // dots.
        if (l.empty())
            return true;
        for (size_t x = 0; x < l.size(); ++x) {
            if (l[x] == '*' || l[x] == 'O') {
                cells.put(bx + int64_t(x), by + row, 1);
                maxX = std::max(maxX, bx + int64_t(x) + 1);
            } else if (l[x] != '.') {
                error = std::string("'") + l[x] + "' on line " + std::to_string(n) + " is not '.' or '*'";
                ok = false;
                return false;
            }
        }
        // Rows count even when all dots, whereas maxX grows only with live cells.
        maxY = std::max(maxY, by + row + 1);
        ++row;
        return true;
    });
    if (!ok)
        return false;
    // Without '#P' lines the one block is centred.
    out.positioned = positioned;
    // A 3 by 3 glider gives maxX = maxY = 3, and 3 / 2 = 1, so dx and dy become -1.
    cells.dx = positioned ? 0 : -(maxX / 2);
    cells.dy = positioned ? 0 : -(maxY / 2);
    return true;
}

bool writeLife106(const std::vector<uint8_t>& states, int W, int H, bool ruleNamed, std::string& text,
                  std::string& error)
{
    if (W <= 0 || H <= 0 || states.size() < size_t(W) * size_t(H)) {
        error = "the world has no cells";
        return false;
    }
    text = "#Life 1.06\n";
    if (!ruleNamed)
        text += std::string("#D ") + NO_RULE_MARK + "\n";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t s = states[size_t(y) * size_t(W) + size_t(x)];
            if (s > 1) {
                error = "a Life 1.06 file holds only states 0 and 1, and the world holds state " + std::to_string(s);
                return false;
            }
            // The origin is the world's middle: at 320 by 200, cell (0, 0) is written as -160 -100
            // and cell (160, 100) as 0 0.
            if (s)
                text += std::to_string(x - W / 2) + " " + std::to_string(y - H / 2) + "\n";
        }
    return true;
}

}  // namespace interop
