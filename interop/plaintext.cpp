/*
 * Reads and writes plaintext patterns, rows of '.' and 'O' with '!' comment lines. The reader
 * gathers and checks all rows before it centres them on the canvas; the writer shapes its rows so
 * that this centring puts a saved world back exactly where it was.
 */
#include "interop/plaintext.h"

namespace interop {

namespace {

std::vector<std::string> splitLines(const std::string& t)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < t.size()) {
        size_t next = t.find('\n', i);
        std::string l = t.substr(i, next == std::string::npos ? std::string::npos : next - i);
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t'))
            l.pop_back();
        lines.push_back(l);
        i = next == std::string::npos ? t.size() : next + 1;
    }
    return lines;
}

}  // namespace

bool readPlaintext(const std::string& text, ForeignPattern& out, std::string& error)
{
    std::vector<std::string> rows;
    bool started = false;
    for (const std::string& l : splitLines(text)) {
        // Blank lines before the first row are dropped, but later ones are kept as empty rows of
        // the pattern.
        if (!started && (l.empty() || l[0] == '!'))
            continue;
        if (l.size() && l[0] == '!')
            continue;
        started = true;
        rows.push_back(l);
    }
    // Trailing blank lines would add to the height and shift the centre.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    size_t w = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
        for (char c : rows[y])
            if (c != '.' && c != 'O' && c != 'o' && c != '*') {
                // The row number counts kept rows, not lines of the file.
                error = std::string("'") + c + "' at row " + std::to_string(y + 1) + " is not '.', 'O' or '*'";
                return false;
            }
        w = std::max(w, rows[y].size());
    }
    if (rows.empty()) {
        error = "it holds no rows of cells";
        return false;
    }
    // Rows may differ in length; the longest sets the width. A 3 x 3 pattern starts at world
    // column 159, row 99.
    out.canvas.centre(int64_t(w), int64_t(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] != '.')
                out.canvas.put(int64_t(x), int64_t(y), 1);
    return true;
}

bool writePlaintext(const std::vector<uint8_t>& states, std::string& text, std::string& error)
{
    const int W = Canvas::W, H = Canvas::H;
    for (uint8_t s : states)
        if (s > 1) {
            error = "a .cells file holds only states 0 and 1, and the world holds state " + std::to_string(s);
            return false;
        }
    text = "!Name: world\n";
    for (int y = 0; y < H; ++y) {
        // The first row keeps all 320 columns and later rows at least one character, so the reader
        // sees 320 x 200 and its origin comes out as (0, 0).
        int end = W;
        if (y > 0)
            while (end > 1 && states[size_t(y) * W + size_t(end - 1)] == 0)
                --end;
        for (int x = 0; x < end; ++x)
            text += states[size_t(y) * W + size_t(x)] ? 'O' : '.';
        text += '\n';
    }
    return true;
}

}  // namespace interop
