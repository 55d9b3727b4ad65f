/*
 * Converts between Macrocell text and the world's cells. Reading collects one Node per node line,
 * checks that references point backwards and one level down, then lets Walker descend from the
 * last node and put live cells on the canvas. Writing goes the other way: a recursive build over a
 * 512 x 512 square returns node numbers and appends the line of each distinct node after those of
 * its children. Both directions share one numbering, in which 0 is empty and the first node line
 * is 1, and place the root around the world's middle in the same way.
 */
#include "interop/macrocell.h"

#include <cctype>
#include <map>
#include <tuple>

namespace interop {

namespace {

// Nodes above this level would not fit 64-bit coordinates.
constexpr int MAX_LEVEL = 60;

// Which field counts depends on the level: leaf for a drawn 8 x 8 leaf, child as four cell states
// at level 1, and child as indices into the nodes vector elsewhere.
struct Node {
    int level = 0;
    uint64_t leaf = 0;           // level 3 of a two-state file: bit 8 * row + column
    uint32_t child[4] = {};      // nw, ne, sw, se; for level 1 the four states
};

struct Walker {
    const std::vector<Node>& nodes;
    Canvas& canvas;
    // World window in pattern coordinates.
    int64_t wx0, wy0, wx1, wy1;
    bool cropped = false;

    // Recursion is at most 60 deep, because readMacrocell accepts only children exactly one level
    // below their parent.
    void walk(uint32_t id, int64_t x, int64_t y)
    {
        if (id == 0)
            return;
        const Node& n = nodes[id];
        const int64_t size = int64_t(1) << n.level;
        // Nodes wholly outside the window are dropped before descending. Without this a level 60
        // root built from a few shared nodes would expand into an astronomical number of cells.
        // Nodes that straddle the edge go on, and Canvas::put counts their stray cells.
        if (x >= wx1 || y >= wy1 || x + size <= wx0 || y + size <= wy0) {
            cropped = true;
            return;
        }
        // A leaf drawn without live cells has leaf == 0 and falls through to the recursion, where
        // its four zero children end at once.
        if (n.level == 3 && n.leaf) {
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    if (n.leaf >> (8 * r + c) & 1)
                        canvas.put(x + c, y + r, 1);
            return;
        }
        // This must come before the recursion, since the children here are cell states and would
        // be taken for node indices.
        if (n.level == 1) {
            for (int k = 0; k < 4; ++k)
                if (n.child[k])
                    canvas.put(x + (k & 1), y + (k >> 1), uint8_t(n.child[k]));
            return;
        }
        const int64_t half = size / 2;
        // Bit 0 of k picks the east half and bit 1 the south half, so k = 2 is sw at (x, y +
        // half).
        for (int k = 0; k < 4; ++k)
            walk(n.child[k], x + (k & 1) * half, y + (k >> 1) * half);
    }
};

}  // namespace

bool readMacrocell(const std::string& t, ForeignPattern& out, std::string& error)
{
    std::vector<Node> nodes(1);  // node 0 is the empty node
    size_t i = 0, lineNo = 0;
    bool first = true;
    while (i < t.size()) {
        size_t next = t.find('\n', i);
        std::string l = t.substr(i, next == std::string::npos ? std::string::npos : next - i);
        i = next == std::string::npos ? t.size() : next + 1;
        ++lineNo;
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t'))
            l.pop_back();
        const std::string where = "line " + std::to_string(lineNo);
        if (first) {
            if (l.compare(0, 4, "[M2]") != 0) {
                error = "it does not start with [M2]";
                return false;
            }
            first = false;
            continue;
        }
        if (l.empty())
            continue;
        if (l[0] == '#') {
            if (l.size() > 1 && l[1] == 'R') {
                std::string r = l.substr(2);
                // When nothing but blanks follows '#R', find_first_not_of gives npos and the erase
                // leaves an empty rule, the same as naming none.
                r.erase(0, r.find_first_not_of(" \t"));
                out.rule = r;
            } else if (l.size() > 1 && l[1] == 'G') {
                size_t k = l.find_first_not_of(" \t", 2);
                int64_t g = 0;
                bool digits = k != std::string::npos;
                // Stopping at 2^40 keeps g within 64 bits. Digits after that are not read, which
                // does no harm because the loader clamps the generation to INT32_MAX anyway.
                for (; digits && k < l.size() && g < (int64_t(1) << 40); ++k) {
                    if (!std::isdigit(static_cast<unsigned char>(l[k]))) {
                        digits = false;
                        break;
                    }
                    g = g * 10 + (l[k] - '0');
                }
                if (digits)
                    out.generation = g;
            }
            continue;
        }
        Node n;
        if (l[0] == '.' || l[0] == '*' || l[0] == '$') {
            n.level = 3;
            int x = 0, y = 0;
            for (char c : l) {
                // '$' ends a row, so dots at a row's end and empty rows at the bottom may be left
                // out. Bounds are checked only when a cell is drawn, which lets a '$' follow the
                // eighth row.
                if (c == '$') {
                    ++y;
                    x = 0;
                    continue;
                }
                if ((c != '.' && c != '*') || x >= 8 || y >= 8) {
                    error = where + " is not an 8 x 8 leaf of '.', '*' and '$'";
                    return false;
                }
                if (c == '*')
                    n.leaf |= uint64_t(1) << (8 * y + x);
                ++x;
            }
        } else if (std::isdigit(static_cast<unsigned char>(l[0]))) {
            uint64_t v[5] = {};
            size_t k = 0;
            int got = 0;
            while (got < 5) {
                while (k < l.size() && l[k] == ' ')
                    ++k;
                if (k >= l.size() || !std::isdigit(static_cast<unsigned char>(l[k])))
                    break;
                uint64_t x = 0;
                // The bound prevents overflow. A number that reaches 2^40 is refused below, being
                // too large for a level, a state or a node index.
                while (k < l.size() && std::isdigit(static_cast<unsigned char>(l[k])) && x < (uint64_t(1) << 40))
                    x = x * 10 + uint64_t(l[k++] - '0');
                v[got++] = x;
            }
            if (got != 5 || l.find_first_not_of(' ', k) != std::string::npos) {
                error = where + " is not a node \"level nw ne sw se\"";
                return false;
            }
            if (v[0] < 1 || v[0] > MAX_LEVEL) {
                error = where + ": level " + std::to_string(v[0]) + " is out of range (1 to " +
                        std::to_string(MAX_LEVEL) + ")";
                return false;
            }
            n.level = int(v[0]);
            // The index is compared with nodes.size() before it is used, so a node can refer only
            // to earlier ones and cycles cannot arise. Node 0 is allowed at any level.
            for (int c = 0; c < 4; ++c) {
                if (n.level == 1) {
                    if (v[c + 1] > 255) {
                        error = where + ": state " + std::to_string(v[c + 1]) + " is beyond 255";
                        return false;
                    }
                } else if (v[c + 1] >= nodes.size() || (v[c + 1] && nodes[v[c + 1]].level != n.level - 1)) {
                    error = where + " refers to node " + std::to_string(v[c + 1]) +
                            ", which is not an earlier node one level down";
                    return false;
                }
                n.child[c] = uint32_t(v[c + 1]);
            }
        } else {
            error = where + " is neither a leaf nor a node";
            return false;
        }
        // Keeps node numbers well inside the uint32_t used for child.
        if (nodes.size() >= (size_t(1) << 31)) {
            error = "it has too many nodes";
            return false;
        }
        nodes.push_back(n);
    }
    if (first) {
        error = "it is empty";
        return false;
    }
    out.canvas.at(0, 0);
    if (nodes.size() > 1) {
        const uint32_t root = uint32_t(nodes.size() - 1);
        // A level 3 root has half = 4 and its top-left at (-4, -3); a level 9 root starts at
        // (-256, -255), which is where writeMacrocell puts it.
        const int64_t half = int64_t(1) << (nodes[root].level - 1);
        Walker w{nodes, out.canvas, -Canvas::W / 2, -Canvas::H / 2, Canvas::W / 2, Canvas::H / 2};
        w.walk(root, -half, -half + 1);
        // Skipped nodes are not counted cell by cell, so this only makes outside non-zero, which
        // is all the loader tests.
        if (w.cropped)
            out.canvas.outside += 1;
    }
    return true;
}

std::string writeMacrocell(const std::vector<uint8_t>& states, const std::string& rule, const RuleSpec* spec,
                           int64_t generation)
{
    std::vector<int> cells(states.begin(), states.end());
    std::string ruleName = rule;
    toForeignStates(spec, cells, ruleName);
    // Decided after the state conversion, since it selects the form of the file: drawn leaves for
    // states 0 and 1, level 1 nodes for anything higher.
    bool twoState = true;
    for (int s : cells)
        twoState = twoState && s <= 1;

    // A level-9 root (512 x 512) holds the world; its top-left is (-256, -255).
    constexpr int LEVEL = 9;
    constexpr int64_t X0 = -256, Y0 = -255;
    auto at = [&](int64_t x, int64_t y) {
        // Root coordinates become world ones: column x - 96, row y - 155. Root cell (256, 255) is
        // thus world cell (160, 100), and the margin around the world reads as 0.
        const int64_t c = x + X0 + Canvas::W / 2, r = y + Y0 + Canvas::H / 2;
        return c >= 0 && c < Canvas::W && r >= 0 && r < Canvas::H ? cells[size_t(r) * Canvas::W + size_t(c)] : 0;
    };
    std::string body;
    uint32_t count = 0;
    std::map<std::tuple<int, uint64_t, uint64_t>, uint32_t> seen;
    auto intern = [&](int level, uint64_t a, uint64_t b, const std::string& line) {
        // The level belongs in the key: a level 1 node with states 1 0 0 0 and a level 2 node with
        // children 1 0 0 0 have equal a and b but are different nodes.
        auto key = std::make_tuple(level, a, b);
        auto it = seen.find(key);
        if (it != seen.end())
            return it->second;
        body += line + "\n";
        return seen[key] = ++count;
    };
    // Node of the given level with top-left (x, y) in root coordinates; 0 when empty.
    auto build = [&](auto&& self, int level, int64_t x, int64_t y) -> uint32_t {
        if (twoState && level == 3) {
            uint64_t bits = 0;
            std::string line;
            for (int r = 0; r < 8; ++r) {
                std::string row;
                for (int c = 0; c < 8; ++c) {
                    const bool on = at(x + c, y + r) != 0;
                    row += on ? '*' : '.';
                    if (on)
                        bits |= uint64_t(1) << (8 * r + c);
                }
                while (!row.empty() && row.back() == '.')
                    row.pop_back();
                line += row + "$";
            }
            if (!bits)
                return 0;
            // Empty rows at the bottom collapse into one '$': a leaf with only its top-left cell
            // alive becomes "*$".
            while (line.size() >= 2 && line.compare(line.size() - 2, 2, "$$") == 0)
                line.pop_back();
            return intern(3, bits, 0, line);
        }
        uint32_t c[4];
        if (level == 1) {
            for (int k = 0; k < 4; ++k)
                c[k] = uint32_t(at(x + (k & 1), y + (k >> 1)));
        } else {
            const int64_t half = int64_t(1) << (level - 1);
            for (int k = 0; k < 4; ++k)
                c[k] = self(self, level - 1, x + (k & 1) * half, y + (k >> 1) * half);
        }
        if (!(c[0] | c[1] | c[2] | c[3]))
            return 0;
        const std::string line = std::to_string(level) + " " + std::to_string(c[0]) + " " + std::to_string(c[1]) +
                                 " " + std::to_string(c[2]) + " " + std::to_string(c[3]);
        return intern(level, uint64_t(c[0]) << 32 | c[1], uint64_t(c[2]) << 32 | c[3], line);
    };
    // The returned number is not needed, because the root is interned last and so ends the file.
    // An empty world adds no node lines, and readMacrocell takes that as an empty pattern.
    build(build, LEVEL, 0, 0);

    std::string out = "[M2] (Kineta Workshop)\n";
    if (!ruleName.empty())
        out += "#R " + ruleName + "\n";
    if (generation > 0)
        out += "#G " + std::to_string(generation) + "\n";
    return out + body;
}

}  // namespace interop
