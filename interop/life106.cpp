/*
 * Reads Life 1.06 and 1.05 text into a pattern's canvas and writes a world as Life 1.06. Both
 * readers get their lines from eachLine, which trims and numbers them and stops when the callback
 * returns false. readLife106 puts cells down as it goes; readLife105 gathers them first, because
 * the canvas origin depends on whether a '#P' line turns up anywhere. On a bad line they set error
 * with its number and return false.
 */
#include "interop/life106.h"

#include <cctype>

namespace interop {

namespace {

// 2 to the power 40, far enough below the int64_t limit to leave room for adding a column or row
// to a block position.
constexpr int64_t MAX_COORD = int64_t(1) << 40;

bool number(const std::string& t, size_t& i, int64_t& v) { return readSignedNumber(t, i, MAX_COORD, v); }

template <typename F>
void eachLine(const std::string& t, F f)
{
    size_t i = 0, n = 0;
    while (i < t.size()) {
        size_t next = t.find('\n', i);
        std::string l = t.substr(i, next == std::string::npos ? std::string::npos : next - i);
        // Trims the end only: leading blanks stay, since a column's place in the line matters to
        // readLife105.
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t'))
            l.pop_back();
        if (!f(l, ++n))
            return;
        i = next == std::string::npos ? t.size() : next + 1;
    }
}

}  // namespace

bool readLife106(const std::string& text, ForeignPattern& out, std::string& error)
{
    out.canvas.at(0, 0);
    bool ok = true;
    eachLine(text, [&](const std::string& l, size_t n) {
        if (l.empty() || l[0] == '#')
            return true;
        size_t i = 0;
        int64_t x, y;
        // Only blanks may follow the second number, so "3 4" is a cell and "3 4 5" is an error.
        if (!number(l, i, x) || !number(l, i, y) || l.find_first_not_of(" \t", i) != std::string::npos) {
            error = "line " + std::to_string(n) + " (\"" + l.substr(0, 40) + "\") is not a pair of coordinates";
            ok = false;
            return false;
        }
        out.canvas.put(x, y, 1);
        return true;
    });
    return ok;
}

bool readLife105(const std::string& text, ForeignPattern& out, std::string& error)
{
    bool ok = true, block = false;
    int64_t bx = 0, by = 0, row = 0;
    std::vector<std::pair<int64_t, int64_t>> cells;
    bool positioned = false;
    int64_t maxX = 0, maxY = 0;
    eachLine(text, [&](const std::string& l, size_t n) {
        if (l.size() >= 2 && l[0] == '#') {
            if (l[1] == 'P') {
                size_t i = 2;
                if (!number(l, i, bx) || !number(l, i, by)) {
                    error = "line " + std::to_string(n) + " (\"" + l.substr(0, 40) + "\") gives no block position";
                    ok = false;
                    return false;
                }
                positioned = true;
                block = true;
                // Rows count from the new block's own top line.
                row = 0;
            } else if (l[1] == 'N') {
                out.rule = "B3/S23";
            } else if (l[1] == 'R') {
                std::string r = l.substr(2);
                r.erase(0, r.find_first_not_of(" \t"));
                out.rule = r;
            }
            return true;
        }
        if (l.empty())
            return true;
        block = true;
        for (size_t x = 0; x < l.size(); ++x) {
            if (l[x] == '*' || l[x] == 'O') {
                // After '#P -2 1', a star in the second column of the second row becomes the cell
                // (-1, 2).
                cells.push_back({bx + int64_t(x), by + row});
                maxX = std::max(maxX, bx + int64_t(x) + 1);
            } else if (l[x] != '.') {
                error = std::string("'") + l[x] + "' on line " + std::to_string(n) + " is not '.' or '*'";
                ok = false;
                return false;
            }
        }
        // Counts rows without live cells too, whereas maxX grows with live cells alone, so dots at
        // the right do not shift the centring.
        maxY = std::max(maxY, by + row + 1);
        ++row;
        return true;
    });
    (void)block;
    if (!ok)
        return false;
    // Without '#P' lines the one block is centred.
    if (positioned)
        out.canvas.at(0, 0);
    else
        out.canvas.centre(maxX, maxY);
    // Put down last, once the origin is settled.
    for (const auto& [x, y] : cells)
        out.canvas.put(x, y, 1);
    return true;
}

bool writeLife106(const std::vector<uint8_t>& states, std::string& text, std::string& error)
{
    text = "#Life 1.06\n";
    for (int y = 0; y < Canvas::H; ++y)
        for (int x = 0; x < Canvas::W; ++x) {
            const uint8_t s = states[size_t(y) * Canvas::W + size_t(x)];
            if (s > 1) {
                error = "a Life 1.06 file holds only states 0 and 1, and the world holds state " + std::to_string(s);
                return false;
            }
            // Coordinates are relative to the middle of the world, so the cell at column W / 2,
            // row H / 2 is written as "0 0".
            if (s)
                text += std::to_string(x - Canvas::W / 2) + " " + std::to_string(y - Canvas::H / 2) + "\n";
        }
    return true;
}

}  // namespace interop
