/*
 * Turns a family spec into rule tables in three calls made in order: parseFamily fills a Family,
 * candidateElement maps candidate k to an element, and buildCandidate writes that element's table
 * and names. Specs with a parenthesis are expanded digit by digit into entries or sparseness
 * values. Specs that are neither keywords nor ranges are read as a list file, whose rule files are
 * loaded during parsing so that buildCandidate only copies them. After parsing, the functions only
 * read the Family and keep no state between calls, so candidates can be built in any order.
 */
#include "explore/family.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/plane.h"
#include "rules/algorithmic.h"
#include "rules/rule.h"

namespace {

// Elements are N * 10000 + LUKY with N from 0 to 127, so the last one is 1279999. parseRange holds
// typed names to the same limit.
constexpr uint64_t NLUKY_SIZE = 128 * 10000;
// A range spec expands into a list; beyond this it is surely a mistake.
constexpr size_t MAX_EXPANSION = 2000000;

std::string lower(std::string s)
{
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    // The carriage return is in the set so that lists with Windows line ends read the same. A
    // blank line gives an empty string, which parseList skips.
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Each position of a range body: the digits it may take.
bool parseRangeBody(const std::string& body, std::vector<std::string>& positions, std::string& error)
{
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            positions.push_back(std::string(1, c));
        } else if (c == 'X' || c == 'x') {
            positions.push_back("0123456789");
        } else if (c == '[') {
            size_t close = body.find(']', i);
            if (close == std::string::npos) {
                error = "unclosed '[' in range";
                return false;
            }
            std::string set, inner = body.substr(i + 1, close - i - 1);
            for (size_t j = 0; j < inner.size(); ++j) {
                char a = inner[j];
                if (!std::isdigit(static_cast<unsigned char>(a))) {
                    error = std::string("'") + a + "' in a digit set";
                    return false;
                }
                // Takes a-b only when two more characters follow, then skips them: [13-5] gives 1,
                // 3, 4, 5. In [1-] the dash is left over and the next turn refuses it as a
                // non-digit.
                if (j + 2 < inner.size() && inner[j + 1] == '-') {
                    char b = inner[j + 2];
                    if (!std::isdigit(static_cast<unsigned char>(b)) || b < a) {
                        error = "bad digit range " + inner.substr(j, 3);
                        return false;
                    }
                    // Repeated digits are dropped, so [0-21] gives 012 and expandRange never emits
                    // the same string twice.
                    for (char d = a; d <= b; ++d)
                        if (set.find(d) == std::string::npos)
                            set += d;
                    j += 2;
                } else if (set.find(a) == std::string::npos) {
                    set += a;
                }
            }
            if (set.empty()) {
                error = "empty digit set []";
                return false;
            }
            positions.push_back(set);
            i = close;
        } else {
            error = std::string("'") + c + "' in a range (digits, X or [a-b] only)";
            return false;
        }
    }
    // expandRange relies on this: without positions its loop would have nothing to carry and would
    // not end.
    if (positions.empty()) {
        error = "empty range";
        return false;
    }
    return true;
}

// Counts like an odometer: at[i] indexes the digits of position i, the rightmost moves fastest,
// and a carry out of position 0 ends the run. For 1[0-2] the strings are 10, 11, 12, and this
// order becomes the element order.
bool expandRange(const std::vector<std::string>& positions, std::vector<std::string>& out, std::string& error)
{
    // A double, because a long body such as thirty X would overflow an integer product and could
    // slip under the limit.
    double total = 1;
    for (const std::string& p : positions)
        total *= double(p.size());
    if (total > double(MAX_EXPANSION)) {
        error = "range holds more than " + std::to_string(MAX_EXPANSION) + " rules";
        return false;
    }
    std::vector<size_t> at(positions.size(), 0);
    while (true) {
        std::string s;
        for (size_t i = 0; i < positions.size(); ++i)
            s += positions[i][at[i]];
        out.push_back(s);
        size_t i = positions.size();
        while (i > 0) {
            --i;
            if (++at[i] < positions[i].size())
                break;
            at[i] = 0;
            if (i == 0)
                return true;
        }
    }
}

bool parseRange(const std::string& spec, Family& f, std::string& error)
{
    size_t open = spec.find('('), close = spec.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 1 != spec.size()) {
        error = "a range looks like n(1XXX3), t(9XX), th([0-3]XX) or r(6X)";
        return false;
    }
    std::string prefix = lower(spec.substr(0, open));
    std::vector<std::string> positions, digits;
    if (!parseRangeBody(spec.substr(open + 1, close - open - 1), positions, error) ||
        !expandRange(positions, digits, error))
        return false;
    if (prefix == "r") {
        f.kind = Family::Random;
        for (const std::string& d : digits) {
            // More than three digits count as 1000, which the next test refuses, so strtol sees
            // short strings only. One value above 100 refuses the whole spec: r(1XX) accepts 100
            // and fails at 101.
            const long v = d.size() > 3 ? 1000 : std::strtol(d.c_str(), nullptr, 10);
            if (v > 100) {
                error = "sparseness " + d + " is above 100";
                return false;
            }
            f.sparseness.push_back(int16_t(v));
        }
        return true;
    }
    if (prefix != "n" && prefix != "t" && prefix != "th") {
        error = "unknown range family '" + spec.substr(0, open) + "' (n, t, th or r)";
        return false;
    }
    f.kind = Family::Names;
    for (const std::string& d : digits) {
        std::string name = prefix + "(" + d + ")";
        AlgorithmicName a;
        // The extra test for n keeps N at 127 or below: n(1280000) gives 128 and fails the whole
        // range.
        if (!parseAlgorithmicName(name.c_str(), a) || (prefix == "n" && a.value / 10000 > 127)) {
            error = "'" + name + "' is not a rule of the family";
            return false;
        }
        f.entries.push_back(name);
        // An empty table marks an entry to be built from its name. Both vectors must grow
        // together, since buildCandidate indexes them with the same e.
        f.tables.emplace_back();
    }
    return true;
}

bool parseList(const std::string& path, Family& f, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read list file " + path;
        return false;
    }
    const size_t slash = path.rfind('/');
    // Relative entries are resolved against the list's own folder, not the working directory:
    // life.jc in rules/list.txt means rules/life.jc.
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    f.kind = Family::Names;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        size_t hash = line.find('#');
        std::string entry = trim(hash == std::string::npos ? line : line.substr(0, hash));
        if (entry.empty())
            continue;
        std::string file = entry[0] == '/' ? entry : dir + entry;
        struct stat st{};
        // As Load Rule reads names: "life (1).jc" is a file, a name that names nothing is
        // built from its numbers.
        if (entry.find('(') != std::string::npos && entry.find(')') != std::string::npos &&
            ::stat(file.c_str(), &st) != 0) {
            AlgorithmicName a;
            if (!parseAlgorithmicName(entry.c_str(), a)) {
                error = where + "'" + entry + "' is not a rule name";
                return false;
            }
            f.entries.push_back(entry);
            f.tables.emplace_back();
            continue;
        }
        rule r;
        if (!r.load(file.c_str())) {
            error = where + "cannot load rule file " + file;
            return false;
        }
        f.entries.push_back(file);
        // The table is copied because r lives only for this line of the list.
        f.tables.emplace_back(r.ltab(), r.ltab() + rule::TABLE_SIZE);
    }
    // getline stops alike at the end of the file and on a read error; this test keeps a half-read
    // list from passing as a shorter family.
    if (in.bad()) {
        error = "cannot read list file " + path;
        return false;
    }
    if (f.entries.empty()) {
        error = "list file " + path + " names no rules";
        return false;
    }
    return true;
}

// A bijection of [0, 2^bits) (bits even): a four-round Feistel network keyed by the seed.
uint64_t feistel(uint64_t x, int bits, uint64_t seed)
{
    const int half = bits / 2;
    const uint64_t mask = (uint64_t(1) << half) - 1;
    uint64_t l = x >> half, r = x & mask;
    // Each round turns (l, r) into (r, l ^ f). It can be undone whatever f is, because r survives
    // unchanged, and that makes the whole map one-to-one. The mask keeps both halves in range.
    // With bits = 4, x = 13 starts as l = 3, r = 1.
    for (uint64_t round = 0; round < 4; ++round) {
        uint64_t f = splitmix64(r ^ splitmix64(seed * 4 + round)) & mask;
        uint64_t t = l ^ f;
        l = r;
        r = t;
    }
    return l << half | r;
}

}  // namespace

// Every step (adding, xor-shift, multiplying by an odd number modulo 2^64) can be reversed, so
// different inputs never give the same output. Changing a constant would change the samples and
// random tables that a seed stands for.
uint64_t splitmix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t Family::size() const
{
    switch (kind) {
    case Nluky: return NLUKY_SIZE;
    case Totalistic:
    case TotalisticHistory: return 1024;
    case Random: return 0;
    case Names: return entries.size();
    }
    return 0;
}

bool parseFamily(const std::string& spec, Family& f, std::string& error)
{
    // Starting afresh keeps entries and tables of an earlier parse out. After a failure f may hold
    // part of the spec.
    f = Family{};
    f.spec = spec;
    const std::string s = lower(spec);
    if (s == "nluky") {
        f.kind = Family::Nluky;
        return true;
    }
    if (s == "totalistic") {
        f.kind = Family::Totalistic;
        return true;
    }
    if (s == "totalistic-history") {
        f.kind = Family::TotalisticHistory;
        return true;
    }
    if (s == "random") {
        f.kind = Family::Random;
        // This list must not be empty, since buildCandidate takes e modulo its size.
        f.sparseness = {68};
        return true;
    }
    if (spec.empty()) {
        error = "empty family";
        return false;
    }
    // A parenthesis decides for a range, so a list file with '(' in its path is not tried. The
    // list path is passed on in its original case.
    if (spec.find('(') != std::string::npos)
        return parseRange(spec, f, error);
    return parseList(spec, f, error);
}

// Count only decides whether to permute; below n the element depends on k, seed and n. A run of
// 200 therefore begins with the same 100 candidates as a run of 100.
uint64_t candidateElement(const Family& family, uint64_t count, uint64_t seed, uint64_t k)
{
    const uint64_t n = family.size();
    if (n == 0 || count >= n)
        return k;
    // Finds the smallest even width that covers n. The 1280000 NLUKY rules need 22 bits, as 2^20
    // is only 1048576; the 1024 totalistic codes fit 10 bits exactly and need no walking.
    int bits = 2;
    while (bits < 62 && (uint64_t(1) << bits) < n)
        bits += 2;
    // Cycle-walking keeps the permutation inside [0, n); n > 2^(bits-2), so few steps.
    uint64_t x = k;
    // With k below n this must end: the walk follows one cycle of a bijection and at worst comes
    // back to k. Different k end at different elements.
    do
        x = feistel(x, bits, seed);
    while (x >= n);
    return x;
}

void buildSeededRandomTable(uint8_t* table, int sparseness, uint64_t seed, uint64_t element)
{
    uint8_t buffer[144];  // 16 states x 9 neighbour counts
    uint64_t state = splitmix64(seed ^ 0x52414E44ull) ^ element;
    for (size_t i = 0; i < sizeof buffer; i += 8) {
        uint64_t r = splitmix64(state + i);
        std::memcpy(buffer + i, &r, 8);
    }
    // Sparseness 68 gives 173, so bytes 0 to 172 become 0. A survivor keeps its low four bits, the
    // lowest moved to bit 7 and the others to bits 0 to 2: 205 has 13 there and becomes 6 + 128 =
    // 134. At sparseness 100 the byte 255 still survives.
    const int cut = sparseness * 255 / 100;
    for (uint8_t& x : buffer)
        x = x < cut ? 0 : uint8_t((x % 16) / 2 + 128 * (x % 2));
    for (size_t i = 0; i < rule::TABLE_SIZE; ++i) {
        // The high byte of the index picks the state, the low byte the neighbour count; 9 * 15 + 8
        // = 143 is the last buffer entry.
        int s = stateOf(uint8_t(i >> 8)) % 16;
        table[i] = buffer[9 * s + bitcount[i & 0xFF]];
    }
    // Must follow the loop, which fills entry 0 like the others.
    table[0] = 0;
}

void buildCandidate(const Family& family, uint64_t seed, uint64_t e, uint8_t* table, std::string& name,
                    std::string& display)
{
    char text[64];
    // The last step for all but loaded rule files. Name must be set before the call, because the
    // random case appends the element to it, as in r(68)#5.
    auto algorithmic = [&](const AlgorithmicName& a) {
        switch (a.family) {
        case 'T':
            buildTotalisticTable(table, int16_t(a.value), a.history);
            totalisticName(text, sizeof text, int16_t(a.value), a.history);
            break;
        case 'N':
            buildNlukyTable(table, a.value);
            nlukyName(text, sizeof text, a.value);
            break;
        default: {
            int sp = a.value > 100 ? 100 : a.value;
            buildSeededRandomTable(table, sp, seed, e);
            std::snprintf(text, sizeof text, "Random-%d", sp);
            name += "#" + std::to_string(e);
        }
        }
        display = text;
    };
    AlgorithmicName a;
    switch (family.kind) {
    case Family::Nluky:
        a.family = 'N';
        a.value = int32_t(e);  // N * 10000 + LUKY, N from 0 to 127
        name = "n(" + std::to_string(a.value) + ")";
        break;
    case Family::Totalistic:
    case Family::TotalisticHistory:
        a.family = 'T';
        a.value = int32_t(e);
        a.history = family.kind == Family::TotalisticHistory;
        name = std::string(a.history ? "th(" : "t(") + std::to_string(e) + ")";
        break;
    case Family::Random:
        a.family = 'R';
        // With r(6X), elements 3 and 13 both get sparseness 63; e also feeds the byte draw.
        a.value = family.sparseness[e % family.sparseness.size()];
        name = "r(" + std::to_string(a.value) + ")";
        break;
    case Family::Names:
        name = family.entries[e];
        // A loaded file is copied and returns before algorithmic, which builds from numbers. Its
        // display name drops the folder: rules/life.jc becomes life.jc.
        if (!family.tables[e].empty()) {
            std::memcpy(table, family.tables[e].data(), rule::TABLE_SIZE);
            const size_t slash = name.rfind('/');
            display = slash == std::string::npos ? name : name.substr(slash + 1);
            return;
        }
        // The result needs no check, since parseRange and parseList stored the entry only after
        // this same call accepted it.
        parseAlgorithmicName(name.c_str(), a);
        break;
    }
    algorithmic(a);
}
