#include "interop/rulestring.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/plane.h"
#include "platform/readfile.h"

namespace interop {

namespace {

enum class Hood { Moore, VonNeumann, Hexagonal };

int popcount8(unsigned v) { return __builtin_popcount(v & 0xFF); }

// Neighbour bits of the kernel's index: NW 7, N 6, NE 5, SW 4, S 3, SE 2, W 1, E 0.
constexpr uint8_t NW = 0x80, N = 0x40, NE = 0x20, SW = 0x10, S = 0x08, SE = 0x04, W = 0x02, E = 0x01;
// Neighbours outside a mask are ignored, which lets the smaller neighbourhoods share the
// eight-neighbour table index.
constexpr uint8_t VON_NEUMANN_MASK = N | S | W | E;
// Hexagonal worlds drawn on a square grid: the cell's six neighbours are NW, N, W, E, S, SE.
constexpr uint8_t HEXAGONAL_MASK = NW | N | W | E | S | SE;

// The letters of Hensel notation in their standard order, and how many each count takes.
constexpr const char* LETTERS = "cekainyqjrtwz";
// A count takes the first so many of LETTERS: 2 takes "cekain", 4 takes all thirteen. A letter's
// index can therefore serve as its bit number and be checked against this bound.
constexpr int LETTER_COUNT[9] = {0, 2, 6, 10, 13, 10, 6, 2, 0};

// One arrangement of each letter for one to four live neighbours, drawn as the 3 x 3
// block with the cell in the middle ('x' alive). Every rotation and reflection of an
// arrangement has its letter; five to seven neighbours take the letter of the dead
// cells' arrangement (the complement).
struct Drawing {
    int count;
    char letter;
    const char* rows;  // three rows of three, the middle cell '.'
};
constexpr Drawing DRAWINGS[] = {
    {1, 'c', "... ... ..x"}, {1, 'e', "... ... .x."}, {2, 'c', "... ... x.x"}, {2, 'e', "... ..x .x."},
    {2, 'k', "... ..x x.."}, {2, 'a', "... ... .xx"}, {2, 'i', "... x.x ..."}, {2, 'n', "..x ... x.."},
    {3, 'c', "..x ... x.x"}, {3, 'e', "... x.x .x."}, {3, 'k', "..x x.. .x."}, {3, 'a', "... ..x .xx"},
    {3, 'i', "... ... xxx"}, {3, 'n', "... ..x x.x"}, {3, 'y', "..x x.. ..x"}, {3, 'q', "..x ... xx."},
    {3, 'j', "... ..x xx."}, {3, 'r', "... x.x ..x"}, {4, 'c', "x.x ... x.x"}, {4, 'e', ".x. x.x .x."},
    {4, 'k', "..x x.. .xx"}, {4, 'a', "... ..x xxx"}, {4, 'i', "... x.x x.x"}, {4, 'n', "..x ... xxx"},
    {4, 'y', "..x x.. x.x"}, {4, 'q', "..x x.. xx."}, {4, 'j', "..x x.x .x."}, {4, 'r', "... x.x .xx"},
    {4, 't', "..x x.x ..x"}, {4, 'w', "..x ..x xx."}, {4, 'z', "..x x.x x.."},
};

// Knows lower case only. The test of c is needed because strchr also finds the terminating zero.
int letterIndex(char c)
{
    const char* p = std::strchr(LETTERS, c);
    return c && p ? int(p - LETTERS) : -1;
}

// Neighbour byte of a 3 x 3 grid g[row][col] (centre ignored).
uint8_t neighbourByte(const bool g[3][3])
{
    return uint8_t((g[0][0] ? NW : 0) | (g[0][1] ? N : 0) | (g[0][2] ? NE : 0) | (g[2][0] ? SW : 0) |
                   (g[2][1] ? S : 0) | (g[2][2] ? SE : 0) | (g[1][0] ? W : 0) | (g[1][2] ? E : 0));
}

struct HenselClass {
    uint8_t count;
    int8_t letter;  // index into LETTERS; 0 for counts 0 and 8
};

// Letter of every neighbour byte, from the drawings and their eight symmetries.
const std::array<HenselClass, 256>& henselClasses()
{
    static const std::array<HenselClass, 256> table = [] {
        std::array<HenselClass, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[size_t(v)] = {uint8_t(popcount8(unsigned(v))), -1};
        t[0].letter = 0;
        t[255].letter = 0;
        for (const Drawing& d : DRAWINGS) {
            bool g[3][3] = {};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    g[r][c] = d.rows[r * 4 + c] == 'x';
            for (int sym = 0; sym < 8; ++sym) {
                bool h[3][3];
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) {
                        int rr = r, cc = c;
                        if (sym & 1)
                            std::swap(rr, cc);  // reflect in the diagonal
                        if (sym & 2)
                            rr = 2 - rr;  // flip top to bottom
                        if (sym & 4)
                            cc = 2 - cc;  // flip left to right
                        h[r][c] = g[rr][cc];
                    }
                const uint8_t v = neighbourByte(h);
                const int8_t li = int8_t(letterIndex(d.letter));
                t[v].letter = li;
                // The dead cells of 5 to 7 neighbours; four live cells' complement is
                // another arrangement of four with a letter of its own.
                if (d.count < 4)
                    t[uint8_t(~v)].letter = li;
            }
        }
        return t;
    }();
    return table;
}

// Per neighbour count, the letters (bit per letter index) that are in the rule.
using CountSet = std::array<uint16_t, 9>;

// Count 2 gives 0x3F for its six letters. Counts 0 and 8 give 1, matching the letter 0 that
// henselClasses stores for them.
uint16_t allLetters(int count) { return LETTER_COUNT[count] ? uint16_t((1u << LETTER_COUNT[count]) - 1) : 1; }

int maxCount(Hood h) { return h == Hood::Moore ? 8 : h == Hood::VonNeumann ? 4 : 6; }

// A B or S list such as "2-a3cnqy5": false with error on a count or letter that is not there.
bool parseList(const std::string& list, char tag, Hood hood, CountSet& set, std::string& error)
{
    set.fill(0);
    size_t i = 0;
    while (i < list.size()) {
        const char c = list[i];
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '-')
                error = std::string(1, tag) + list.substr(0, i + 1) + ": a letter must follow a neighbour count";
            else
                error = std::string("'") + c + "' does not belong in a rule string";
            return false;
        }
        const int count = c - '0';
        if (count > maxCount(hood)) {
            error = std::string(1, tag) + c + " is not a neighbour count";
            if (hood == Hood::VonNeumann)
                error += " of the von Neumann neighbourhood (0 to 4)";
            else if (hood == Hood::Hexagonal)
                error += " of the hexagonal neighbourhood (0 to 6)";
            return false;
        }
        ++i;
        bool minus = false;
        if (i < list.size() && list[i] == '-') {
            minus = true;
            ++i;
        }
        uint16_t letters = 0;
        const size_t firstLetter = i;
        while (i < list.size() && std::isalpha(static_cast<unsigned char>(list[i]))) {
            const char l = char(std::tolower(static_cast<unsigned char>(list[i])));
            const int li = letterIndex(l);
            const std::string where = std::string(1, tag) + char('0' + count) +
                                      list.substr(firstLetter, i - firstLetter + 1);
            if (hood != Hood::Moore) {
                error = where + ": letters need the eight-cell neighbourhood";
                return false;
            }
            if (li < 0 || li >= LETTER_COUNT[count]) {
                std::string takes;
                for (int k = 0; k < LETTER_COUNT[count]; ++k)
                    takes += (k ? ", " : "") + std::string(1, LETTERS[k]);
                error = where + ": there is no " + char('0' + count) + l + " neighbourhood (" +
                        (takes.empty() ? std::to_string(count) + " neighbours take no letters"
                                       : std::to_string(count) + " takes " + takes) +
                        ")";
                return false;
            }
            letters = uint16_t(letters | (1u << li));
            ++i;
        }
        if (minus && !letters) {
            error = std::string(1, tag) + char('0' + count) + "-: a '-' must be followed by letters";
            return false;
        }
        const uint16_t all = allLetters(count);
        set[size_t(count)] |= letters == 0 ? all : minus ? uint16_t(all & ~letters) : letters;
    }
    return true;
}

std::string listName(const CountSet& set)
{
    std::string out;
    for (int count = 0; count <= 8; ++count) {
        const uint16_t m = set[size_t(count)];
        if (!m)
            continue;
        out += char('0' + count);
        const uint16_t all = allLetters(count);
        if (m == all || LETTER_COUNT[count] == 0)
            continue;
        std::string plus, minus;
        for (int k = 0; k < LETTER_COUNT[count]; ++k)
            (m >> k & 1 ? plus : minus) += LETTERS[k];
        // The shorter form, the '-' counted; the letters present when both are as long.
        out += plus.size() <= minus.size() + 1 ? plus : "-" + minus;
    }
    return out;
}

bool inSet(const CountSet& set, Hood hood, uint8_t nb)
{
    switch (hood) {
    case Hood::VonNeumann: return set[size_t(popcount8(nb & VON_NEUMANN_MASK))] != 0;
    case Hood::Hexagonal: return set[size_t(popcount8(nb & HEXAGONAL_MASK))] != 0;
    case Hood::Moore: break;
    }
    const HenselClass& hc = henselClasses()[nb];
    return set[hc.count] >> hc.letter & 1;
}

constexpr const char* BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Position of a cell in a MAP string's 512 bits: NW N NE W C E SW S SE from the top bit.
int mapIndex(int alive, uint8_t nb)
{
    // The order differs from the kernel's neighbour byte, and the cell itself sits in the middle
    // with weight 16. A live cell with only its E neighbour alive is 16 + 8 = 24.
    return (nb & NW ? 256 : 0) | (nb & N ? 128 : 0) | (nb & NE ? 64 : 0) | (nb & W ? 32 : 0) | (alive ? 16 : 0) |
           (nb & E ? 8 : 0) | (nb & SW ? 4 : 0) | (nb & S ? 2 : 0) | (nb & SE ? 1 : 0);
}

bool parseMap(const std::string& body, RuleSpec& spec, std::string& error)
{
    // The caller has already matched "MAP". The case of what follows is kept, since it matters in
    // base64.
    std::string b64 = body.substr(3);
    if (b64.size() == 88 && b64.compare(86, 2, "==") == 0)
        b64.resize(86);
    if (b64.size() != 86) {
        error = "a MAP string holds 86 base64 characters (88 with '=='), not " + std::to_string(body.size() - 3);
        return false;
    }
    std::array<uint8_t, 512> bits{};
    for (size_t i = 0; i < b64.size(); ++i) {
        const char* p = std::strchr(BASE64, b64[i]);
        // Looks for a zero character first, because strchr would take it as found at the end of
        // BASE64.
        if (!b64[i] || !p) {
            error = std::string("'") + b64[i] + "' is not a base64 character";
            return false;
        }
        const int v = int(p - BASE64);
        for (int k = 0; k < 6; ++k) {
            const size_t bit = i * 6 + size_t(k);
            // 86 characters carry 516 bits, so the last four belong to no cell and are dropped.
            if (bit < 512)
                bits[bit] = uint8_t(v >> (5 - k) & 1);
        }
    }
    // From here the table is in the kernel's order, like the one parseTotalistic builds.
    for (int alive = 0; alive < 2; ++alive)
        for (int nb = 0; nb < 256; ++nb)
            spec.next[size_t(alive << 8 | nb)] = bits[size_t(mapIndex(alive, uint8_t(nb)))];
    // The name is encoded afresh from the bits: the spare ones become 0 and "==" is gone, so equal
    // rules have equal names.
    std::string name = "MAP";
    for (size_t i = 0; i < 86; ++i) {
        int v = 0;
        for (int k = 0; k < 6; ++k) {
            const size_t bit = i * 6 + size_t(k);
            v = v << 1 | (bit < 512 ? bits[bit] : 0);
        }
        name += BASE64[v];
    }
    spec.bare = name;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whole decimal number of at most a few digits; -1 when it is not one.
long smallNumber(const std::string& s)
{
    // Six digits at most keep v well inside a long. An empty string, a sign or a blank gives -1.
    if (s.empty() || s.size() > 6)
        return -1;
    long v = 0;
    for (char c : s) {
        if (!isDigit(c))
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Accepts B/S and S/B notation, each with an optional state count. body is a copy because the
// neighbourhood letter is cut from its end.
bool parseTotalistic(std::string body, RuleSpec& spec, std::string& error)
{
    Hood hood = Hood::Moore;
    std::string hoodName;
    if (!body.empty()) {
        // Has to come off before the cutting, or it would end up in the last list or in the state
        // count.
        const char last = char(std::toupper(static_cast<unsigned char>(body.back())));
        if (last == 'V' || last == 'H') {
            hood = last == 'V' ? Hood::VonNeumann : Hood::Hexagonal;
            hoodName = std::string(1, last);
            body.pop_back();
        }
    }
    // Cut into B, S and an optional state count, whichever notation was used.
    std::string bl, sl, cl;
    bool haveC = false;
    auto upper = [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); };
    // Returns the text up to the next stop character and leaves i on that character, or at the
    // end.
    auto takeList = [&](size_t& i, const char* stops) {
        size_t start = i;
        while (i < body.size() && !std::strchr(stops, body[i]))
            ++i;
        return body.substr(start, i - start);
    };
    size_t i = 0;
    const char first = body.empty() ? '\0' : upper(body[0]);
    if (first == 'B' || first == 'S') {
        const char second = first == 'B' ? 'S' : 'B';
        ++i;
        // Stopping at the other letter as well makes the slash optional: "B3S23" reads like
        // "B3/S23".
        std::string a = takeList(i, first == 'B' ? "/Ss" : "/Bb");
        if (i < body.size() && body[i] == '/')
            ++i;
        if (i >= body.size() || upper(body[i]) != second) {
            error = std::string("the ") + second + " part is missing";
            return false;
        }
        ++i;
        std::string b = takeList(i, "/");
        (first == 'B' ? bl : sl) = a;
        (first == 'B' ? sl : bl) = b;
        // The third part needs its slash; a C or G before the number is skipped, so "B2/S/C3" and
        // "B2/S/3" are the same rule.
        if (i < body.size()) {
            ++i;  // the '/'
            if (i < body.size() && (upper(body[i]) == 'C' || upper(body[i]) == 'G'))
                ++i;
            cl = body.substr(i);
            haveC = true;
        }
    } else if (first == '/' || isDigit(first)) {
        // Survival comes first in this notation: "23/3" is B3/S23. Either list may be empty, so
        // "/2/3" has no survival at all.
        sl = takeList(i, "/");
        if (i >= body.size()) {
            error = "a rule in S/B notation needs a '/' between survival and birth";
            return false;
        }
        ++i;
        bl = takeList(i, "/");
        if (i < body.size()) {
            ++i;
            if (i < body.size() && upper(body[i]) == 'C')
                ++i;
            cl = body.substr(i);
            haveC = true;
        }
    } else {
        error = "it is not a rule string (such as B3/S23, 23/3, B2-a/S12, MAP... or 23/3/8)";
        return false;
    }

    CountSet bset, sset;
    if (!parseList(bl, 'B', hood, bset, error) || !parseList(sl, 'S', hood, sset, error))
        return false;
    if (haveC) {
        const long c = smallNumber(cl);
        if (c < 0) {
            error = "'" + cl + "' is not a number of states";
            return false;
        }
        // The upper limit follows from our numbering: with 129 states the last is 128, stored as 2
        // * 127 = 254. One state more would need 256, which no byte holds.
        if (c < 2 || c > 129) {
            error = "a Generations rule here has 2 to 129 states, not " + cl;
            return false;
        }
        spec.states = int(c);
    }
    for (int nb = 0; nb < 256; ++nb) {
        spec.next[size_t(nb)] = inSet(bset, hood, uint8_t(nb)) ? 1 : 0;
        // The upper half of the table is for live cells, so it takes the survival list; the lower
        // half takes births.
        spec.next[size_t(256 | nb)] = inSet(sset, hood, uint8_t(nb)) ? 1 : 0;
    }
    // More than two states are written as S/B/count, otherwise the form is B/S. A count of 2
    // therefore vanishes: "B3/S23/2" is named "B3/S23".
    if (spec.states > 2)
        spec.bare = listName(sset) + "/" + listName(bset) + "/" + std::to_string(spec.states) + hoodName;
    else
        spec.bare = "B" + listName(bset) + "/S" + listName(sset) + hoodName;
    return true;
}

std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool largerThanLife(const std::string& s)
{
    return s.size() >= 3 && (s[0] == 'R' || s[0] == 'r') && isDigit(s[1]) && s.find(',') != std::string::npos;
}

}  // namespace

bool parseRuleString(const std::string& text, RuleSpec& spec, std::string& error)
{
    spec = RuleSpec{};
    error.clear();
    const std::string s = trimmed(text);
    if (s.empty()) {
        error = "the rule string is empty";
        return false;
    }
    if (largerThanLife(s)) {
        error = "Larger than Life rules are not supported";
        return false;
    }
    std::string body = s, suffix;
    if (size_t colon = s.find(':'); colon != std::string::npos) {
        body = s.substr(0, colon);
        suffix = s.substr(colon);
        // ":Tw,h" (torus) or ":Pw,h" (plane), the sizes plain numbers.
        const char kind = suffix.size() > 1 ? char(std::toupper(static_cast<unsigned char>(suffix[1]))) : '\0';
        const size_t comma = suffix.find(',');
        const long gw = comma == std::string::npos ? -1 : smallNumber(suffix.substr(2, comma - 2));
        const long gh = comma == std::string::npos ? -1 : smallNumber(suffix.substr(comma + 1));
        if ((kind != 'T' && kind != 'P') || gw <= 0 || gh <= 0) {
            error = "the bounded grid " + suffix +
                    " is not one this program can make: only a torus :Tw,h or a "
                    "plane :Pw,h (such as :T320,200) is";
            return false;
        }
        spec.wrap = kind == 'T' ? GridWrap::Torus : GridWrap::Plane;
        spec.gridW = int(gw);
        spec.gridH = int(gh);
        suffix = std::string(":") + kind + std::to_string(gw) + "," + std::to_string(gh);
    }
    // Golly's file names write the slash as an underscore (B3_S23).
    std::replace(body.begin(), body.end(), '_', '/');
    const bool ok = body.compare(0, 3, "MAP") == 0 ? parseMap(body, spec, error) : parseTotalistic(body, spec, error);
    if (!ok)
        return false;
    spec.name = spec.bare + suffix;
    return true;
}

bool looksLikeRuleString(const char* name)
{
    if (!name || !*name)
        return false;
    if (nameExists(name))
        return false;
    const std::string s = trimmed(name);
    if (s.compare(0, 3, "MAP") == 0 || largerThanLife(s))
        return true;
    // Digits, slashes and the letters rule strings use; a path such as /tmp/x is not one.
    const std::string body = s.substr(0, s.find(':'));
    if (body.empty() || (!std::strchr("BbSs/", body[0]) && !isDigit(body[0])))
        return false;
    bool digit = false;
    for (char c : body) {
        const char l = char(std::tolower(static_cast<unsigned char>(c)));
        if (!isDigit(c) && !std::strchr("/_-bscvhg", l) && letterIndex(l) < 0)
            return false;
        digit = digit || isDigit(c);
    }
    return digit;
}

void fillTable(const RuleSpec& spec, uint8_t* table)
{
    const int c = spec.states;
    for (size_t i = 0; i < TABLE_ENTRIES; ++i) {
        const uint8_t v = uint8_t(i >> 8);
        const uint8_t nb = uint8_t(i);
        const int alive = v >> 7;  // plane 0
        const bool lives = spec.next[size_t(alive << 8 | nb)] != 0;
        uint8_t out = 0;
        // A two-state rule and a dead cell of a Generations rule come out alike, each by its
        // own definition.
        if (c <= 2) {  // NOLINT(bugprone-branch-clone)
            out = lives ? 0x80 : 0;
        } else if (alive) {
            out = lives ? 0x80 : byteOf(2);  // first dying state
        } else if (v == 0) {
            out = lives ? 0x80 : 0;
        } else {
            // Our dying state 2(d-1) is a plane byte of d-1 with plane 0 clear.
            const int d = v + 1;
            out = d + 1 < c ? uint8_t(d) : 0;
        }
        table[i] = out;
    }
}

// The table is left untouched when the text does not parse.
bool buildRuleFromString(const std::string& text, uint8_t* table, RuleSpec& spec, std::string& error)
{
    if (!parseRuleString(text, spec, error))
        return false;
    fillTable(spec, table);
    return true;
}

// From the Generations number to ours, or -1 when the rule has no such state. Under 8 states, 2
// stays 2, 3 becomes 4 and 7 becomes 12. Two-state rules pass 0 to 255 unchanged.
int ourState(const RuleSpec& spec, int d)
{
    if (spec.states <= 2)
        return d >= 0 && d <= 255 ? d : -1;
    if (d == 0 || d == 1)
        return d;
    return d >= 2 && d < spec.states ? 2 * (d - 1) : -1;
}

int foreignState(const RuleSpec& spec, int s)
{
    if (spec.states <= 2)
        return s;
    if (s == 0 || s == 1)
        return s;
    // Undoes ourState: 4 gives 3. Odd states above 1 have no counterpart, nor does 4 under a
    // three-state rule, since 3 is not below 3.
    return s % 2 == 0 && s / 2 + 1 < spec.states ? s / 2 + 1 : -1;
}

void toForeignStates(const RuleSpec* spec, std::vector<uint8_t>& cells, std::string& ruleName)
{
    if (!spec || spec->states <= 2)
        return;
    // One table for the 256 states, then one pass; a state without a counterpart anywhere
    // leaves the cells as they are.
    int to[256];
    for (int s = 0; s < 256; ++s)
        to[s] = foreignState(*spec, s);
    for (uint8_t s : cells)
        if (to[s] < 0) {
            ruleName.clear();
            return;
        }
    for (uint8_t& s : cells)
        s = uint8_t(to[s]);
}

bool isGollyRuleName(const std::string& text)
{
    // A bounded-grid suffix of any kind may follow the name (LifeHistory:T30,20).
    const std::string s = trimmed(text.substr(0, text.find(':')));
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])) || s.size() > 200)
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    // Rule strings are made of the same characters; a name is what does not parse.
    RuleSpec spec;
    std::string error;
    return !parseRuleString(s, spec, error) && !largerThanLife(s) && s.compare(0, 3, "MAP") != 0;
}

}  // namespace interop
