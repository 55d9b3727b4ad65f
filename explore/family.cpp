/*
 * Turns the text that names a set of rules into a Family, and turns an index into that set into a
 * rule table with its names. parseFamily runs first and chooses between fixed words, a range in
 * brackets and a list file. candidateElement then maps an index to an element, and buildCandidate
 * copies that element's table from the Family or computes it. Both take the Family as const and
 * keep no state between calls, so threads can share one.
 */
#include "explore/family.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/plane.h"
#include "interop/rulestring.h"
#include "platform/readfile.h"
#include "rules/algorithmic.h"
#include "rules/rule.h"

namespace {

constexpr uint64_t NLUKY_SIZE = 128 * 10000;
// A range spec expands into a list; beyond this it is surely a mistake.
constexpr size_t MAX_EXPANSION = 2000000;

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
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
                // A dash makes a range only with a character on both sides: in [0-3] j stands on 0
                // and inner[j + 2] is 3. In [1-] nothing follows the dash, so 1 is added alone and
                // the dash is refused on the next pass.
                if (j + 2 < inner.size() && inner[j + 1] == '-') {
                    char b = inner[j + 2];
                    if (!std::isdigit(static_cast<unsigned char>(b)) || b < a) {
                        error = "bad digit range " + inner.substr(j, 3);
                        return false;
                    }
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
    if (positions.empty()) {
        error = "empty range";
        return false;
    }
    return true;
}

// Lists the combinations like an odometer whose last position turns fastest: 1[23]X gives 120 to
// 129, then 130 to 139. No position may be empty, since the first string reads digit 0 of each;
// parseRangeBody refuses empty sets.
bool expandRange(const std::vector<std::string>& positions, std::vector<std::string>& out, std::string& error)
{
    // Counted in floating point, because a size_t product could wrap on a long spec and pass the
    // check: thirty X positions make 1e30. The check comes before the first string is stored.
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
        // Carries from the right: a used-up position returns to its first digit and passes the
        // carry left. When position 0 is used up as well, the combinations are complete.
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
    // For r the digits are sparseness values, not elements: r(6X) stores 60 to 69. entries stays
    // empty and size() stays 0, so the family has no end.
    if (prefix == "r") {
        f.kind = Family::Random;
        for (const std::string& d : digits) {
            // More than three digits count as 1000, above the limit whatever they are, so strtol
            // meets at most three digits and cannot overflow.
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
    // Checks the names now, so that buildCandidate can parse them again without testing the
    // result. For n the quotient by 10000 must stay within 127: n(1279999) keeps that bound and
    // n(1280000) breaks it.
    for (const std::string& d : digits) {
        std::string name = prefix + "(" + d + ")";
        AlgorithmicName a;
        if (!parseAlgorithmicName(name.c_str(), a) || (prefix == "n" && a.value / 10000 > 127)) {
            error = "'" + name + "' is not a rule of the family";
            return false;
        }
        f.entries.push_back(name);
        f.tableOf.push_back(Family::NO_TABLE);
    }
    return true;
}

// A list's tables, each distinct one stored once: a rule file named many times is read
// once, and files with the same table share it.
struct TablePool {
    Family& f;
    std::map<std::string, uint32_t> byFile;
    // A multimap, since two different tables may have equal hashes; add compares the bytes before
    // it shares one.
    std::multimap<uint64_t, uint32_t> byHash;
    std::vector<uint64_t> hashOf;  // of each table in the pool

    // The index of table (TABLE_SIZE bytes), added when new; NO_TABLE when the pool is full.
    uint32_t add(const uint8_t* table)
    {
        const uint64_t h = fnv64(table, rule::TABLE_SIZE);
        for (auto [it, last] = byHash.equal_range(h); it != last; ++it)
            if (std::memcmp(f.tables[it->second].data(), table, rule::TABLE_SIZE) == 0)
                return it->second;
        // Tested after the search, so that a table already stored is still found when the pool is
        // full.
        if (f.tables.size() >= MAX_LIST_TABLES)
            return Family::NO_TABLE;
        f.tables.emplace_back(table, table + rule::TABLE_SIZE);
        const uint32_t at = uint32_t(f.tables.size() - 1);
        byHash.emplace(h, at);
        hashOf.push_back(h);
        return at;
    }
};

// Settles what each entry is in a fixed order: an existing file, then a name with both brackets,
// then a rule string. The first bad entry ends the parse, and f may then be partly filled.
bool parseList(const std::string& path, Family& f, std::string& error)
{
    std::string why;
    FileBytes bytes = readRegularFile(path.c_str(), &why, MAX_LIST_BYTES);
    if (!bytes) {
        if (why.rfind("is larger than", 0) == 0)
            why = "is larger than " + std::to_string(MAX_LIST_BYTES >> 20) + " MiB, more than a list of rules holds";
        error = "cannot read list file " + printable(path) + ": " + why;
        return false;
    }
    const std::string text(bytes->begin(), bytes->end());
    bytes.reset();
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    f.kind = Family::Names;
    f.fromList = true;
    f.listHash = fnv64(text.data(), text.size());
    TablePool pool{f, {}, {}, {}};
    std::vector<uint8_t> table(rule::TABLE_SIZE);
    size_t at = 0;
    int lineNo = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        ++lineNo;
        const std::string where = printable(path) + ":" + std::to_string(lineNo) + ": ";
        size_t hash = line.find('#');
        // trim also drops the carriage return of a CRLF line. A '#' ends the entry wherever it
        // stands, even inside a file name.
        std::string entry = trim(hash == std::string::npos ? line : line.substr(0, hash));
        if (entry.empty())
            continue;
        if (f.entries.size() >= MAX_LIST_RULES) {
            error = where + "the list names more than " + std::to_string(MAX_LIST_RULES) + " rules";
            return false;
        }
        const std::string file = entry[0] == '/' ? entry : dir + entry;
        uint32_t index = Family::NO_TABLE;
        std::string name = entry;
        if (nameExists(file.c_str())) {
            // A rule file, as Load Rule reads it; read once however often the list names it.
            auto known = pool.byFile.find(file);
            if (known != pool.byFile.end()) {
                index = known->second;
            } else {
                rule r;
                if (!r.load(file.c_str())) {
                    error = where + "cannot load rule file " + printable(file);
                    return false;
                }
                index = pool.add(r.ltab());
                pool.byFile.emplace(file, index);
            }
            name = file;
        } else if (entry.find('(') != std::string::npos && entry.find(')') != std::string::npos) {
            // "life (1).jc" beside the list is a file; a name that names nothing is built
            // from its numbers when its candidate runs.
            AlgorithmicName a;
            if (!parseAlgorithmicName(entry.c_str(), a)) {
                error = where + "'" + printable(entry) + "' is not a rule name";
                return false;
            }
            f.entries.push_back(entry);
            f.tableOf.push_back(Family::NO_TABLE);
            // The length + 1 takes in the string's closing zero byte, which keeps entries apart:
            // ab then c feeds different bytes than a then bc.
            f.tablesHash = fnv64(entry.data(), entry.size() + 1, f.tablesHash);
            // Has to skip the test below, where NO_TABLE means that the pool is full rather than
            // that the name needs no stored table.
            continue;
        } else {
            interop::RuleSpec spec;
            std::string why;
            if (!interop::buildRuleFromString(entry, table.data(), spec, why)) {
                // A name with the shape of a rule string says what is wrong with it.
                const bool shaped = why.rfind("it is not a rule string", 0) != 0;
                error = where + "'" + printable(entry) + "' is neither a file beside the list nor a rule name" +
                        (shaped ? " (" + printable(why) + ")" : "");
                return false;
            }
            index = pool.add(table.data());
        }
        if (index == Family::NO_TABLE) {
            error = where + "the list names more than " + std::to_string(MAX_LIST_TABLES) + " different tables";
            return false;
        }
        f.entries.push_back(name);
        f.tableOf.push_back(index);
        f.tablesHash = fnv64(name.data(), name.size() + 1, f.tablesHash);
        f.tablesHash = fnv64(&pool.hashOf[index], sizeof(uint64_t), f.tablesHash);
    }
    if (f.entries.empty()) {
        error = "list file " + printable(path) + " names no rules";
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
    for (uint64_t round = 0; round < 4; ++round) {
        // f depends on r alone, and r is carried over as the next l, so a round can be undone and
        // no two inputs meet. The mask keeps f within half the bits, so the result stays below
        // 2^bits.
        uint64_t f = splitmix64(r ^ splitmix64(seed * 4 + round)) & mask;
        uint64_t t = l ^ f;
        l = r;
        r = t;
    }
    return l << half | r;
}

}  // namespace

uint64_t fnv64(const void* data, size_t n, uint64_t h)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The addition, the shifted xors and the multiplications by odd constants can each be undone
// modulo 2^64, so different inputs give different outputs. Changing a constant changes the rules
// that a given seed leads to.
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
        f.sparseness = {68};
        return true;
    }
    if (spec.empty()) {
        error = "empty family";
        return false;
    }
    // Any '(' selects the range parser, so a path holding one is not read as a list. spec is
    // passed on rather than s, which would lose the case of a file name.
    if (spec.find('(') != std::string::npos)
        return parseRange(spec, f, error);
    return parseList(spec, f, error);
}

uint64_t candidateElement(const Family& family, uint64_t count, uint64_t seed, uint64_t k)
{
    const uint64_t n = family.size();
    if (n == 0 || count >= n)
        return k;
    // Finds the smallest even width whose range covers n: 1024 elements need 10 bits, while
    // 1280000 exceed 2^20 and need 22.
    int bits = 2;
    while (bits < 62 && (uint64_t(1) << bits) < n)
        bits += 2;
    // Cycle-walking keeps the permutation inside [0, n); n > 2^(bits-2), so few steps.
    uint64_t x = k;
    // With k below n, repeating the permutation comes back to k in the end, so the loop stops.
    // Taking the first value below n also keeps the results distinct for distinct k.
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
    // Bytes below cut become 0: a sparseness of 68 gives 173, so 173 of the 256 byte values do.
    // The maximum of 100 gives 255 and spares just the byte 255, which becomes 135.
    const int cut = sparseness * 255 / 100;
    // The low four bits are turned right by one place, the lowest going to bit 7: 13 becomes 6 +
    // 128 = 134.
    for (uint8_t& x : buffer)
        x = x < cut ? 0 : uint8_t((x % 16) / 2 + 128 * (x % 2));
    // The index's high byte gives the state, cut to 16, that picks a row of nine; the set bits of
    // its low byte, 0 to 8, pick the column. A low byte of 0x03 reads column 2.
    for (size_t i = 0; i < rule::TABLE_SIZE; ++i) {
        int s = stateOf(uint8_t(i >> 8)) % 16;
        table[i] = buffer[9 * s + bitcount[i & 0xFF]];
    }
    table[0] = 0;
}

// For a computed rule the switch fills in a and name, and algorithmic then makes the table and
// display. A stored table is copied and returns before that. For Names, e must be below
// entries.size().
void buildCandidate(const Family& family, uint64_t seed, uint64_t e, uint8_t* table, std::string& name,
                    std::string& display)
{
    char text[64];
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
            // name already holds the r(S) part here, since the lambda runs after the switch. The
            // suffix records the element, without which the table could not be rebuilt.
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
        // With r(6X) element 13 takes index 3, so the sparseness is 63 and the name r(63)#13.
        a.value = family.sparseness[e % family.sparseness.size()];
        name = "r(" + std::to_string(a.value) + ")";
        break;
    case Family::Names:
        name = family.entries[e];
        if (family.tableOf[e] != Family::NO_TABLE) {
            std::memcpy(table, family.tables[family.tableOf[e]].data(), rule::TABLE_SIZE);
            // A rule string shows its canonical form, a rule file its file name.
            interop::RuleSpec spec;
            std::string ignored;
            const size_t slash = name.rfind('/');
            if (interop::parseRuleString(name, spec, ignored))
                display = spec.name;
            else
                display = slash == std::string::npos ? name : name.substr(slash + 1);
            return;
        }
        parseAlgorithmicName(name.c_str(), a);
        break;
    }
    algorithmic(a);
}
