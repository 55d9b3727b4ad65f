/*
 * Converts between text rows and cell states. The reader sends live cells to the Canvas as it
 * meets them, in file coordinates with the top left at 0, 0, and sets the centring shift only at
 * the end, when the width and height are known. The writer checks every state before it produces
 * any text.
 */
#include "interop/plaintext.h"

namespace interop {

bool readPlaintext(std::string_view text, ForeignPattern& out, Canvas& cells, std::string& error)
{
    bool started = false;
    int64_t row = 0, rows = 0, w = 0;
    size_t i = 0;
    while (i < text.size()) {
        std::string_view l = nextLine(text, i);
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t'))
            l.remove_suffix(1);
        if (!l.empty() && l[0] == '!') {
            std::string_view c = l.substr(1);
            while (!c.empty() && c[0] == ' ')
                c.remove_prefix(1);
            if (c == NO_RULE_MARK)
                out.ruleOfItsOwn = true;
            else if (!c.empty())
                out.comments.emplace_back(c);
            continue;
        }
        // Blank lines before the first row are skipped, while later ones still advance row and so
        // stand for dead rows.
        if (!started && l.empty())
            continue;
        started = true;
        for (size_t x = 0; x < l.size(); ++x) {
            const char c = l[x];
            if (c != '.' && c != 'O' && c != 'o' && c != '*') {
                error = std::string("'") + c + "' at row " + std::to_string(row + 1) + " is not '.', 'O' or '*'";
                return false;
            }
            if (c != '.')
                cells.put(int64_t(x), row, 1);
        }
        // Blank lines at the end do not count towards the height: "O", "", "O", "" gives 3 rows,
        // not 4.
        if (!l.empty()) {
            rows = row + 1;
            w = std::max(w, int64_t(l.size()));
        }
        ++row;
    }
    if (rows == 0) {
        error = "it holds no rows of cells";
        return false;
    }
    out.width = w;
    out.height = rows;
    // A width of 5 gives a shift of -2, which puts column 2 at 0; a width of 4 also gives -2.
    cells.dx = -(w / 2);
    cells.dy = -(rows / 2);
    return true;
}

bool writePlaintext(const std::vector<uint8_t>& states, int W, int H, bool ruleNamed, std::string& text,
                    std::string& error)
{
    if (W <= 0 || H <= 0 || states.size() < size_t(W) * size_t(H)) {
        error = "the world has no cells";
        return false;
    }
    for (uint8_t s : states)
        if (s > 1) {
            error = "a .cells file holds only states 0 and 1, and the world holds state " + std::to_string(s);
            return false;
        }
    text = "!Name: world\n";
    if (!ruleNamed)
        text += std::string("!") + NO_RULE_MARK + "\n";
    for (int y = 0; y < H; ++y) {
        int end = W;
        // A dead row keeps one '.', since readPlaintext would leave blank lines at the end out of
        // the height.
        if (y > 0)
            while (end > 1 && states[size_t(y) * size_t(W) + size_t(end - 1)] == 0)
                --end;
        const uint8_t* row = &states[size_t(y) * size_t(W)];
        for (int x = 0; x < end; ++x)
            text += row[x] ? 'O' : '.';
        text += '\n';
    }
    return true;
}

}  // namespace interop
