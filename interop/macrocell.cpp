#include "interop/macrocell.h"

#include <cstddef>
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <tuple>

namespace interop {

namespace {

// Nodes above this level would not fit 64-bit coordinates.
constexpr int MAX_LEVEL = 60;
constexpr int64_t EMPTY = INT64_MAX;

// The distinct nodes of a file, each once: a file may repeat a node as often as it likes,
// and it costs four bytes a line (the file's node number to its distinct node), so that the
// table stays a small multiple of the file's size. A leaf (level 3 of a two-state file)
// keeps its 64 cells, bit 8 * row + column, in child[0] (low half) and child[1]; a level-1
// node keeps its four states; other nodes their four children nw, ne, sw, se (0 = empty).
struct Nodes {
    std::vector<std::array<uint32_t, 4>> child;
    std::vector<uint8_t> level;
    std::vector<bool> leaf;
    std::vector<uint32_t> slots;  // open addressing over the node numbers; 0 = free

    uint64_t bits(uint32_t id) const { return uint64_t(child[id][1]) << 32 | child[id][0]; }

    static uint64_t hash(int lv, bool lf, const std::array<uint32_t, 4>& c)
    {
        uint64_t h = uint64_t(lv) * 2 + lf;
        for (uint32_t v : c)
            h = (h ^ v) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    }

    void place(uint32_t id)
    {
        const size_t mask = slots.size() - 1;
        size_t k = hash(level[id], leaf[id], child[id]) & mask;
        while (slots[k])
            k = (k + 1) & mask;
        slots[k] = id;
    }

    // The number of the distinct node, added when it is new.
    uint32_t intern(int lv, bool lf, const std::array<uint32_t, 4>& c)
    {
        if (slots.size() < 2 * level.size() + 2) {
            slots.assign(std::max<size_t>(64, slots.size() * 2), 0);
            for (uint32_t id = 1; id < level.size(); ++id)
                place(id);
        }
        const size_t mask = slots.size() - 1;
        for (size_t k = hash(lv, lf, c) & mask;; k = (k + 1) & mask) {
            const uint32_t id = slots[k];
            if (!id)
                break;
            if (level[id] == lv && leaf[id] == lf && child[id] == c)
                return id;
        }
        child.push_back(c);
        level.push_back(uint8_t(lv));
        leaf.push_back(lf);
        const uint32_t id = uint32_t(level.size() - 1);
        place(id);
        return id;
    }
};

// Per node, the smallest column of a live cell relative to the node's left edge, EMPTY for
// a node without one. The other three sides are the same computation on a mirrored or
// transposed view, so one table of 8 bytes per node serves all four in turn.
enum class Side { Left, Top, Right, Bottom };

void extent(const Nodes& n, Side side, std::vector<int64_t>& v)
{
    const bool vertical = side == Side::Top || side == Side::Bottom;
    const bool far = side == Side::Right || side == Side::Bottom;
    v.assign(n.level.size(), EMPTY);
    for (size_t id = 1; id < n.level.size(); ++id) {
        const int lv = n.level[id];
        const int64_t size = int64_t(1) << lv;
        int64_t best = EMPTY;
        auto consider = [&](int64_t along) {
            // along: distance from the near edge (left or top) of a live cell.
            const int64_t d = far ? size - 1 - along : along;
            best = std::min(best, d);
        };
        if (n.leaf[id]) {
            const uint64_t b = n.bits(uint32_t(id));
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    if (b >> (8 * r + c) & 1)
                        consider(vertical ? r : c);
        } else if (lv == 1) {
            for (int k = 0; k < 4; ++k)
                if (n.child[id][size_t(k)])
                    consider(vertical ? k >> 1 : k & 1);
        } else {
            const int64_t half = size / 2;
            for (int k = 0; k < 4; ++k) {
                const uint32_t c = n.child[id][size_t(k)];
                if (!c || v[c] == EMPTY)
                    continue;
                const int64_t offset = (vertical ? k >> 1 : k & 1) * half;
                // The child's own distance from its near or far edge, moved to ours.
                const int64_t along = far ? offset + (half - 1 - v[c]) : offset + v[c];
                consider(along);
            }
        }
        v[id] = best;
    }
}

struct Walker {
    const Nodes& nodes;
    const std::vector<int64_t>& live;  // EMPTY for nodes without live cells
    Canvas& canvas;
    Box win;

    void walk(uint32_t id, int64_t x, int64_t y)
    {
        if (id == 0 || live[id] == EMPTY)
            return;
        const int64_t size = int64_t(1) << nodes.level[id];
        if (x >= win.x1 || y >= win.y1 || x + size <= win.x0 || y + size <= win.y0)
            return;
        if (nodes.leaf[id]) {
            const uint64_t b = nodes.bits(id);
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    if (b >> (8 * r + c) & 1)
                        canvas.put(x + c, y + r, 1);
            return;
        }
        if (nodes.level[id] == 1) {
            for (int k = 0; k < 4; ++k)
                canvas.put(x + (k & 1), y + (k >> 1), uint8_t(nodes.child[id][size_t(k)]));
            return;
        }
        const int64_t half = size / 2;
        for (int k = 0; k < 4; ++k)
            walk(nodes.child[id][size_t(k)], x + (k & 1) * half, y + (k >> 1) * half);
    }
};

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

bool readMacrocell(std::string_view t, ForeignPattern& out, std::string& error, int w, int h)
{
    Nodes nodes;
    nodes.child.push_back({});  // node 0 is the empty node
    nodes.level.push_back(0);
    nodes.leaf.push_back(false);
    // The file's node numbers: one entry a line at most, allocated once.
    std::vector<uint32_t> ids;
    ids.reserve(size_t(std::count(t.begin(), t.end(), '\n')) + 2);
    ids.push_back(0);
    size_t i = 0, lineNo = 0;
    bool first = true;
    while (i < t.size()) {
        std::string_view l = nextLine(t, i);
        ++lineNo;
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t'))
            l.remove_suffix(1);
        auto where = [&] { return "line " + std::to_string(lineNo); };
        if (first) {
            if (l.substr(0, 4) != "[M2]") {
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
                std::string_view r = l.substr(2);
                while (!r.empty() && (r[0] == ' ' || r[0] == '\t'))
                    r.remove_prefix(1);
                out.rule = std::string(r);
            } else if (l.size() > 1 && l[1] == 'G') {
                size_t k = 2;
                int64_t g = 0;
                if (readSignedNumber(l, k, int64_t(1) << 50, g) && g >= 0)
                    out.generation = g;
            } else if (l.size() > 1 && (l[1] == 'C' || l[1] == 'D')) {
                comment(l.substr(2), out);
            }
            continue;
        }
        std::array<uint32_t, 4> child{};
        int level = 0;
        bool leaf = false;
        if (l[0] == '.' || l[0] == '*' || l[0] == '$') {
            level = 3;
            leaf = true;
            uint64_t bits = 0;
            int x = 0, y = 0;
            for (char c : l) {
                if (c == '$') {
                    ++y;
                    x = 0;
                    continue;
                }
                if ((c != '.' && c != '*') || x >= 8 || y >= 8) {
                    error = where() + " is not an 8 x 8 leaf of '.', '*' and '$'";
                    return false;
                }
                if (c == '*')
                    bits |= uint64_t(1) << (8 * y + x);
                ++x;
            }
            child[0] = uint32_t(bits);
            child[1] = uint32_t(bits >> 32);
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
                while (k < l.size() && std::isdigit(static_cast<unsigned char>(l[k])) && x < (uint64_t(1) << 40))
                    x = x * 10 + uint64_t(l[k++] - '0');
                v[got++] = x;
            }
            if (got != 5 || l.find_first_not_of(' ', k) != std::string_view::npos) {
                error = where() + " is not a node \"level nw ne sw se\"";
                return false;
            }
            if (v[0] < 1 || v[0] > MAX_LEVEL) {
                error = where() + ": level " + std::to_string(v[0]) + " is out of range (1 to " +
                        std::to_string(MAX_LEVEL) + ")";
                return false;
            }
            level = int(v[0]);
            for (int c = 0; c < 4; ++c) {
                if (level == 1) {
                    if (v[c + 1] > 255) {
                        error = where() + ": state " + std::to_string(v[c + 1]) + " is beyond 255";
                        return false;
                    }
                    if (v[c + 1] > 1)
                        out.multiState = true;
                } else if (v[c + 1] >= ids.size() || (v[c + 1] && nodes.level[ids[v[c + 1]]] != level - 1)) {
                    // Only earlier nodes: a node cannot hold itself or a later one.
                    error = where() + " refers to node " + std::to_string(v[c + 1]) +
                            ", which is not an earlier node one level down";
                    return false;
                }
                child[size_t(c)] = level == 1 ? uint32_t(v[c + 1]) : ids[v[c + 1]];
            }
        } else {
            error = where() + " is neither a leaf nor a node";
            return false;
        }
        if (ids.size() >= (size_t(1) << 31)) {
            error = "it has too many nodes";
            return false;
        }
        ids.push_back(nodes.intern(level, leaf, child));
    }
    if (first) {
        error = "it is empty";
        return false;
    }
    out.positioned = true;
    if (ids.size() <= 1)
        return true;
    // The last node is the pattern; the root's top-left corner, in pattern coordinates.
    const uint32_t root = ids.back();
    ids = std::vector<uint32_t>();
    nodes.slots = std::vector<uint32_t>();
    const int64_t half = int64_t(1) << (nodes.level[root] - 1);
    const int64_t rx = -half, ry = -half + 1, size = 2 * half;
    std::vector<int64_t> v;
    extent(nodes, Side::Left, v);
    if (v[root] == EMPTY)
        return true;
    out.box.x0 = rx + v[root];
    extent(nodes, Side::Right, v);
    out.box.x1 = rx + size - v[root];
    extent(nodes, Side::Top, v);
    out.box.y0 = ry + v[root];
    extent(nodes, Side::Bottom, v);
    out.box.y1 = ry + size - v[root];
    out.window = keptWindow(out.box, w, h);

    Canvas keep;
    keep.keeping = true;
    keep.window = out.window;
    keep.states.assign(size_t(out.window.width()) * size_t(out.window.height()), 0);
    Walker walker{nodes, v, keep, out.window};
    walker.walk(root, rx, ry);
    out.states = std::move(keep.states);
    // The live cells of the whole pattern, the same table reused (saturating).
    for (size_t id = 1; id < nodes.level.size(); ++id) {
        uint64_t n = 0;
        if (nodes.leaf[id])
            n = uint64_t(__builtin_popcountll(nodes.bits(uint32_t(id))));
        else if (nodes.level[id] == 1)
            for (uint32_t c : nodes.child[id])
                n += c != 0;
        else
            for (uint32_t c : nodes.child[id])
                if (c)
                    n = std::min<uint64_t>(n + uint64_t(v[c]), uint64_t(INT64_MAX));
        v[id] = int64_t(n);
    }
    out.live = uint64_t(v[root]);
    return true;
}

std::string writeMacrocell(const std::vector<uint8_t>& states, int W, int H, const std::string& rule,
                           const RuleSpec* spec, int64_t generation)
{
    if (W <= 0 || H <= 0 || states.size() < size_t(W) * size_t(H))
        return std::string();
    std::vector<uint8_t> cells(states.begin(), states.begin() + std::ptrdiff_t(size_t(W) * size_t(H)));
    std::string ruleName = rule;
    toForeignStates(spec, cells, ruleName);
    bool twoState = true;
    for (uint8_t s : cells)
        twoState = twoState && s <= 1;

    // The root of level L has the origin at (2^(L-1), 2^(L-1) - 1) from its top-left, so it
    // holds the world's columns -W/2 .. W-1-W/2 and rows -H/2 .. H-1-H/2 when 2^(L-1) is at
    // least ceil(W/2) and H/2 + 1. Two-state leaves are level 3.
    int LEVEL = 3;
    while ((int64_t(1) << (LEVEL - 1)) < std::max<int64_t>(W - W / 2, H / 2 + 1))
        ++LEVEL;
    const int64_t X0 = -(int64_t(1) << (LEVEL - 1)), Y0 = -((int64_t(1) << (LEVEL - 1)) - 1);
    // World column and row of root cell (x, y).
    auto column = [&](int64_t x) { return x + X0 + W / 2; };
    auto row = [&](int64_t y) { return y + Y0 + H / 2; };
    auto at = [&](int64_t x, int64_t y) -> uint32_t {
        const int64_t c = column(x), r = row(y);
        return c >= 0 && c < W && r >= 0 && r < H ? cells[size_t(r) * size_t(W) + size_t(c)] : 0;
    };
    std::string body;
    uint32_t count = 0;
    std::map<std::tuple<int, uint64_t, uint64_t>, uint32_t> seen;
    auto intern = [&](int level, uint64_t a, uint64_t b, const std::string& line) {
        auto key = std::make_tuple(level, a, b);
        auto it = seen.find(key);
        if (it != seen.end())
            return it->second;
        body += line + "\n";
        return seen[key] = ++count;
    };
    // Node of the given level with top-left (x, y) in root coordinates; 0 when empty.
    auto build = [&](auto&& self, int level, int64_t x, int64_t y) -> uint32_t {
        // Nodes beyond the world's edges are empty: skipping them keeps the work to the
        // world's cells.
        const int64_t side = int64_t(1) << level;
        if (column(x) >= W || column(x + side) <= 0 || row(y) >= H || row(y + side) <= 0)
            return 0;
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
        const std::string line = std::to_string(level) + " " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                                 std::to_string(c[2]) + " " + std::to_string(c[3]);
        return intern(level, uint64_t(c[0]) << 32 | c[1], uint64_t(c[2]) << 32 | c[3], line);
    };
    build(build, LEVEL, 0, 0);

    std::string out = "[M2] (Kineta Workshop)\n";
    if (!ruleName.empty())
        out += "#R " + ruleName + "\n";
    else
        out += std::string("#C ") + NO_RULE_MARK + "\n";
    if (generation > 0)
        out += "#G " + std::to_string(generation) + "\n";
    return out + body;
}

}  // namespace interop
