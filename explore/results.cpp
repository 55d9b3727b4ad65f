/*
 * Turns the measured runs into a CSV table and a file of JSON lines, and reads the JSON lines back
 * with strict checks. The CSV text is only written here, so the JSON form is the one that must
 * survive a round trip: jsonLine and parseJsonLine have to agree on keys, order inside lists and
 * value ranges. Writing goes from sorted rows through csvLine and jsonLine to a temporary file
 * that is renamed into place. Reading loads a file whole, cuts it at newlines and passes each line
 * through a small forward-only reader into a fresh row.
 */
#include "explore/results.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/readfile.h"

namespace {

// Fixed notation with nine decimals, so a figure read back may differ from the measured one by up
// to 5e-10, and 1e-10 is written as 0.000000000. The buffer leaves 21 characters before the point,
// far more than shares and entropies take; snprintf would cut a longer number rather than overrun.
std::string num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.9f", v);
    return b;
}

// Quotes a field only when a comma, quote or line break in it would upset the columns, and doubles
// the quotes inside: a,"b" becomes "a,""b""". Other text goes out unchanged.
std::string csvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

// A small reader for the flat objects jsonLine writes.
struct Reader {
    // Only a reference, so the line must outlive the reader.
    const std::string& s;
    size_t i = 0;
    void ws()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    // Takes c if it is the next character after blanks. On a mismatch only the blanks are
    // consumed, which lets the parser use it to test for an optional token, such as the closing
    // brace of an empty object, and then try another.
    bool eat(char c)
    {
        ws();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Undoes the escapes of jsonString. On failure the position and out are left partway, so a
    // caller has to give up on the line, as parseJsonLine does.
    bool str(std::string& out)
    {
        if (!eat('"'))
            return false;
        out.clear();
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c == '\\') {
                if (i >= s.size())
                    return false;
                char e = s[i++];
                if (e == 'u') {
                    if (i + 4 > s.size())
                        return false;
                    // One byte is enough here because jsonString uses this form only for codes
                    // below 0x20: the digits 0009 give a tab.
                    out += char(std::strtol(s.substr(i, 4).c_str(), nullptr, 16));
                    i += 4;
                } else {
                    // A character with no meaning of its own after the backslash stands for
                    // itself, which is how an escaped quote or backslash comes back.
                    out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                }
            } else {
                out += c;
            }
        }
        // The loop stops at a quote or at the end of the line; in the second case this fails, so
        // an unterminated string is refused.
        return eat('"');
    }
    bool number(double& v)
    {
        ws();
        // strtod needs a terminated string, which c_str gives, so a number at the very end of the
        // line cannot be read past.
        const char* b = s.c_str() + i;
        char* e = nullptr;
        v = std::strtod(b, &e);
        // strtod also accepts the words inf and nan, and returns infinity for something like
        // 1e999; the finite check refuses them, so the range tests of the callers never meet a
        // NaN.
        if (e == b || !std::isfinite(v))
            return false;
        i += size_t(e - b);
        return true;
    }
    // A whole number from lo to hi: what a count or a generation can be.
    template <typename T>
    bool whole(T& out, double lo, double hi)
    {
        double v;
        // The range is tested before the conversion, since converting a double that T cannot hold
        // is undefined. Callers must therefore pass bounds that fit T. With 0 to 10, the text 3.0
        // passes as 3 while 3.5 and 11 are refused.
        if (!number(v) || v < lo || v > hi || v != std::floor(v))
            return false;
        out = T(v);
        return true;
    }
};

}  // namespace

std::string jsonString(const std::string& s)
{
    std::string o = "\"";
    // Unsigned, because a plain char may be negative for bytes from 0x80 up; those would then pass
    // the test for control characters instead of being copied as they are.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += char(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += char(c);
        }
    }
    return o + "\"";
}

// The 37 columns must keep the order in which csvLine writes them: 16 of its own, six from
// windowCsv, the first class, then 14 from secondCsv. A column added in one place has to be added
// in the other.
const char* const CSV_HEADER =
    "k,rule,name,class,period,transient,died_at,generations,pop0,pop0_mean,activity,state_entropy,"
    "input_entropy,input_entropy_sd,states,score,quiet_share,oscillating_share,aperiodic_share,strobe_period,"
    "steady_activity,compression,first_class,second_class,second_period,second_transient,second_died_at,"
    "second_generations,second_activity,second_input_entropy,second_input_entropy_sd,second_quiet_share,"
    "second_oscillating_share,second_aperiodic_share,second_strobe_period,second_steady_activity,"
    "second_compression";

namespace {

// The window measures of m, as CSV fields or JSON members (prefix before each key).
std::string windowCsv(const Measures& m)
{
    return num(m.quietShare) + "," + num(m.oscillatingShare) + "," + num(m.aperiodicShare) + "," +
           std::to_string(m.strobePeriod) + "," + num(m.steadyActivity) + "," + num(m.compression);
}

// Starts with a comma, so it can only follow a member already written. The prefix is empty for the
// first run and second_ for the second look, which the parser strips again.
std::string windowJson(const Measures& m, const std::string& prefix)
{
    return ",\"" + prefix + "quiet_share\":" + num(m.quietShare) + ",\"" + prefix +
           "oscillating_share\":" + num(m.oscillatingShare) + ",\"" + prefix +
           "aperiodic_share\":" + num(m.aperiodicShare) + ",\"" + prefix +
           "strobe_period\":" + std::to_string(m.strobePeriod) + ",\"" + prefix +
           "steady_activity\":" + num(m.steadyActivity) + ",\"" + prefix + "compression\":" + num(m.compression);
}

// The second look's figures (after the first run's measures); empty fields without one.
std::string secondCsv(const ResultRow& r)
{
    // Fourteen empty fields need thirteen separators; the comma before the first of them comes
    // from csvLine. The count must follow the fields below, or rows without a second look would
    // have another width than the header.
    if (!r.verified)
        return std::string(",,,,,,,,,,,,,");
    const Measures& v = r.second;
    return std::string(className(v.cls)) + "," + std::to_string(v.period) + "," + std::to_string(v.transient) + "," +
           std::to_string(v.diedAt) + "," + std::to_string(v.generations) + "," + num(v.activity) + "," +
           num(v.inputEntropy) + "," + num(v.inputEntropySd) + "," + windowCsv(v);
}

std::string secondJson(const ResultRow& r)
{
    // The members are left out altogether rather than written empty, because the parser takes the
    // presence of any second_ key as the sign of a second look.
    if (!r.verified)
        return "";
    const Measures& v = r.second;
    return ",\"second_class\":\"" + std::string(className(v.cls)) + "\",\"second_period\":" + std::to_string(v.period) +
           ",\"second_transient\":" + std::to_string(v.transient) + ",\"second_died_at\":" + std::to_string(v.diedAt) +
           ",\"second_generations\":" + std::to_string(v.generations) + ",\"second_activity\":" + num(v.activity) +
           ",\"second_input_entropy\":" + num(v.inputEntropy) +
           ",\"second_input_entropy_sd\":" + num(v.inputEntropySd) + windowJson(v, "second_");
}

}  // namespace

std::string csvLine(const ResultRow& r)
{
    const Measures& m = r.m;
    return std::to_string(r.k) + "," + csvField(r.rule) + "," + csvField(r.name) + "," + className(m.cls) + "," +
           std::to_string(m.period) + "," + std::to_string(m.transient) + "," + std::to_string(m.diedAt) + "," +
           std::to_string(m.generations) + "," + num(m.pop0) + "," + num(m.pop0Mean) + "," + num(m.activity) + "," +
           num(m.stateEntropy) + "," + num(m.inputEntropy) + "," + num(m.inputEntropySd) + "," +
           std::to_string(m.states) + "," + num(m.score) + "," + windowCsv(m) + "," + className(r.firstClass) + "," +
           secondCsv(r);
}

// Holds more than the CSV line: the element, the population series, the state counts and the state
// series appear only here. The text has no newline at its end; writeResults adds it.
std::string jsonLine(const ResultRow& r)
{
    const Measures& m = r.m;
    std::string o = "{\"k\":" + std::to_string(r.k) + ",\"element\":" + std::to_string(r.element) +
                    ",\"rule\":" + jsonString(r.rule) + ",\"name\":" + jsonString(r.name) + ",\"class\":\"" +
                    className(m.cls) + "\",\"period\":" + std::to_string(m.period) +
                    ",\"transient\":" + std::to_string(m.transient) + ",\"died_at\":" + std::to_string(m.diedAt) +
                    ",\"generations\":" + std::to_string(m.generations) + ",\"pop0\":" + num(m.pop0) +
                    ",\"pop0_mean\":" + num(m.pop0Mean) + ",\"activity\":" + num(m.activity) +
                    ",\"state_entropy\":" + num(m.stateEntropy) + ",\"input_entropy\":" + num(m.inputEntropy) +
                    ",\"input_entropy_sd\":" + num(m.inputEntropySd) + ",\"states\":" + std::to_string(m.states) +
                    ",\"score\":" + num(m.score) + windowJson(m, "") + ",\"first_class\":\"" + className(r.firstClass) +
                    "\"" + secondJson(r) + ",\"pop0_series\":[";
    for (size_t i = 0; i < m.pop0Series.size(); ++i)
        o += (i ? "," : "") + std::to_string(m.pop0Series[i]);
    o += "],\"state_counts\":{";
    bool first = true;
    for (int s = 0; s < 256; ++s)
        if (m.stateCounts[size_t(s)]) {
            o += (first ? "\"" : ",\"") + std::to_string(s) + "\":" + std::to_string(m.stateCounts[size_t(s)]);
            first = false;
        }
    o += "},\"state_series\":{";
    for (size_t i = 0; i < m.stateSeries.size(); ++i) {
        const StateSeries& ss = m.stateSeries[i];
        o += (i ? ",\"" : "\"") + std::to_string(ss.state) + "\":[";
        for (size_t j = 0; j < ss.n.size(); ++j)
            o += (j ? "," : "") + std::to_string(ss.n[j]);
        o += "]";
    }
    return o + "}}";
}

// Keys may come in any order, but only k and class are required; others that are absent keep the
// defaults of a fresh row. cells is the largest count accepted for a population. On failure r may
// be partly filled and should not be used.
bool parseJsonLine(const std::string& line, ResultRow& r, uint64_t cells)
{
    Reader in{line};
    r = ResultRow{};
    // A state as an object key: "0" to "255".
    auto stateKey = [&in](int& sv) {
        std::string st;
        // Three digits at most keep atoi within 999, so the conversion cannot overflow before the
        // test against 255. The result indexes stateCounts, which has 256 entries.
        if (!in.str(st) || st.empty() || st.size() > 3 || st.find_first_not_of("0123456789") != std::string::npos)
            return false;
        sv = std::atoi(st.c_str());
        return sv <= 255;
    };
    if (!in.eat('{'))
        return false;
    bool haveK = false, haveClass = false, haveFirst = false, haveSecondClass = false;
    // The keys a second look may carry, without their prefix. Without this list a key such as
    // second_rule would be stripped to rule and overwrite the row's own rule.
    const std::set<std::string> secondKeys = {
        "class",           "period",        "transient",        "died_at",     "generations",
        "activity",        "input_entropy", "input_entropy_sd", "quiet_share", "oscillating_share",
        "aperiodic_share", "strobe_period", "steady_activity",  "compression"};
    while (true) {
        std::string key;
        if (!in.str(key) || !in.eat(':'))
            return false;
        // The second look's figures are the first run's keys with "second_" before them.
        Measures* target = &r.m;
        if (key.rfind("second_", 0) == 0) {
            // Drops the seven characters of the prefix, so second_period is handled by the period
            // branch below but stored in r.second.
            key = key.substr(7);
            if (!secondKeys.count(key))
                return false;
            target = &r.second;
            r.verified = true;
        }
        Measures& m = *target;
        if (key == "rule" || key == "name" || key == "class" || key == "first_class") {
            std::string v;
            if (!in.str(v))
                return false;
            if (key == "rule")
                r.rule = v;
            else if (key == "name")
                r.name = v;
            else {
                bool ok = false;
                // Classes are matched by the very text className gives, so changing one of those
                // names makes rows written earlier unreadable.
                for (RuleClass c :
                     {RuleClass::Dies, RuleClass::Fixed, RuleClass::Periodic, RuleClass::Chaotic, RuleClass::Complex})
                    if (v == className(c)) {
                        (key == "first_class" ? r.firstClass : m.cls) = c;
                        ok = true;
                    }
                if (!ok)
                    return false;
                if (key == "first_class")
                    haveFirst = true;
                else if (target == &r.m)
                    haveClass = true;
                else
                    haveSecondClass = true;
            }
        } else if (key == "strobe_period") {
            // Has a branch of its own because its lowest value is 1, while the other whole-number
            // measures may be -1.
            if (!in.whole(m.strobePeriod, 1, LOCAL_PERIOD_MAX))
                return false;
        } else if (key == "pop0_series") {
            if (!in.eat('['))
                return false;
            // Exactly SERIES_POINTS + 1 = 33 values are expected: a shorter list fails at the
            // missing comma, a longer one at the closing bracket.
            for (size_t i = 0; i < m.pop0Series.size(); ++i)
                if ((i && !in.eat(',')) || !in.whole(m.pop0Series[i], 0, double(cells)))
                    return false;
            if (!in.eat(']'))
                return false;
        } else if (key == "state_counts") {
            if (!in.eat('{'))
                return false;
            if (!in.eat('}')) {
                do {
                    int sv = 0;
                    if (!stateKey(sv) || !in.eat(':') || !in.whole(m.stateCounts[size_t(sv)], 0, double(cells)))
                        return false;
                } while (in.eat(','));
                if (!in.eat('}'))
                    return false;
            }
        } else if (key == "state_series") {
            // States in increasing order, each once, as they are written.
            if (!in.eat('{'))
                return false;
            if (!in.eat('}')) {
                do {
                    int sv = 0;
                    // Comparing with the last stored state enforces the strictly rising order, so
                    // a repeated state is refused as well as one out of place.
                    if (!stateKey(sv) || (!m.stateSeries.empty() && sv <= m.stateSeries.back().state) || !in.eat(':') ||
                        !in.eat('['))
                        return false;
                    StateSeries ss;
                    ss.state = uint8_t(sv);
                    for (size_t j = 0; j < ss.n.size(); ++j)
                        if ((j && !in.eat(',')) || !in.whole(ss.n[j], 0, double(cells)))
                            return false;
                    if (!in.eat(']'))
                        return false;
                    m.stateSeries.push_back(ss);
                } while (in.eat(','));
                if (!in.eat('}'))
                    return false;
            }
        } else if (key == "k") {
            // The bound is 2 to the power 53, up to which a double holds every whole number
            // exactly; number reads through a double, so larger values could come back changed.
            if (!in.whole(r.k, 0, 9007199254740992.0))
                return false;
            haveK = true;
        } else if (key == "element") {
            if (!in.whole(r.element, 0, 9007199254740992.0))
                return false;
        } else if (key == "period" || key == "transient" || key == "died_at" || key == "generations" ||
                   key == "states") {
            int32_t v;
            // -1 has to be allowed because transient and died_at use it for a run where the event
            // was not found.
            if (!in.whole(v, -1, 1000000))
                return false;
            (key == "period"        ? m.period
             : key == "transient"   ? m.transient
             : key == "died_at"     ? m.diedAt
             : key == "generations" ? m.generations
                                    : m.states) = v;
        } else {
            // Shares of the world lie in 0..1, entropies (bits) and the score in 0..16, the
            // compression ratio (zlib may add a little to what it cannot squeeze) in 0..2.
            double v;
            const bool share = key == "pop0" || key == "pop0_mean" || key == "activity" || key == "quiet_share" ||
                               key == "oscillating_share" || key == "aperiodic_share" || key == "steady_activity";
            if (!in.number(v) || v < 0 || v > (share ? 1.0 : key == "compression" ? 2.0 : 16.0))
                return false;
            if (key == "pop0")
                m.pop0 = v;
            else if (key == "pop0_mean")
                m.pop0Mean = v;
            else if (key == "activity")
                m.activity = v;
            else if (key == "state_entropy")
                m.stateEntropy = v;
            else if (key == "input_entropy")
                m.inputEntropy = v;
            else if (key == "input_entropy_sd")
                m.inputEntropySd = v;
            else if (key == "score")
                m.score = v;
            else if (key == "quiet_share")
                m.quietShare = v;
            else if (key == "oscillating_share")
                m.oscillatingShare = v;
            else if (key == "aperiodic_share")
                m.aperiodicShare = v;
            else if (key == "steady_activity")
                m.steadyActivity = v;
            else if (key == "compression")
                m.compression = v;
        }
        if (in.eat('}'))
            break;
        // After a comma the loop demands another key, so a comma right before the closing brace is
        // refused.
        if (!in.eat(','))
            return false;
    }
    in.ws();
    // A row without first_class takes its class as the first one too.
    if (!haveFirst)
        r.firstClass = r.m.cls;
    // Any second_ key sets verified, so this refuses second figures that come without
    // second_class. The position test refuses text after the closing brace, apart from blanks.
    return haveK && haveClass && r.verified == haveSecondClass && in.i == line.size();
}

// Leaves text untouched on failure and makes sure reason then says something.
bool readFile(const std::string& path, std::string& text, std::string& reason, uint64_t limit)
{
    FileBytes bytes = readRegularFile(path.c_str(), &reason, limit);
    if (!bytes) {
        if (reason.empty())
            reason = "cannot be read";
        return false;
    }
    text.assign(bytes->begin(), bytes->end());
    return true;
}

// Appends to rows without clearing them, and rows read before a damaged line stay there when it
// returns false. Empty lines are skipped but still counted, so the line number in the error
// matches the file.
bool readRows(const std::string& path, std::vector<ResultRow>& rows, std::string& error, uint64_t cells)
{
    std::string why;
    FileBytes bytes = readRegularFile(path.c_str(), &why, MAX_ROWS_BYTES);
    if (!bytes) {
        error = "cannot read " + printable(path) + ": " + (why.empty() ? "cannot be read" : why);
        return false;
    }
    const char* text = reinterpret_cast<const char*>(bytes->data());
    const size_t size = bytes->size();
    size_t at = 0;
    uint64_t lineNo = 0;
    std::string line;
    while (at < size) {
        const void* found = std::memchr(text + at, '\n', size - at);
        const bool complete = found != nullptr;
        const size_t end = complete ? size_t(static_cast<const char*>(found) - text) : size;
        line.assign(text + at, end - at);
        at = complete ? end + 1 : size;
        ++lineNo;
        if (line.empty())
            continue;
        // Rows are written whole, each with its newline: only a last line without one can be
        // a row cut off while it was written. A finished line that is not a row is damage.
        if (!complete)
            break;
        ResultRow r;
        if (!parseJsonLine(line, r, cells)) {
            error = printable(path) + ":" + std::to_string(lineNo) + ": not a result row";
            return false;
        }
        rows.push_back(std::move(r));
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& text)
{
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the old file in one step. The process id keeps two processes writing the same path
    // from sharing it.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // ok stands last in both lines so that the flush and the close are carried out even after a
    // failed write; with ok first, the file would stay open. Buffered data may meet a full disk
    // only here, hence the results count.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Sorts the caller's rows in place by k, so their order changes for the caller too; rows with
// equal k end up in no particular order. With no rows the CSV holds the header alone and the JSON
// file is empty.
bool writeResults(const std::string& dir, std::vector<ResultRow>& rows, std::string& error)
{
    std::sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) { return a.k < b.k; });
    std::string csv = std::string(CSV_HEADER) + "\n", json;
    for (const ResultRow& r : rows) {
        csv += csvLine(r) + "\n";
        json += jsonLine(r) + "\n";
    }
    // The CSV goes first, and if it fails the JSON lines are not attempted.
    if (!writeFileAtomically(dir + "/results.csv", csv) || !writeFileAtomically(dir + "/results.jsonl", json)) {
        error = "cannot write the results in " + dir;
        return false;
    }
    return true;
}
