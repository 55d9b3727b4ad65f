#include "explore/results.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/readfile.h"

namespace {

std::string num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.9f", v);
    return b;
}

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
    const std::string& s;
    size_t i = 0;
    void ws()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    bool eat(char c)
    {
        ws();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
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
                    out += char(std::strtol(s.substr(i, 4).c_str(), nullptr, 16));
                    i += 4;
                } else {
                    out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                }
            } else {
                out += c;
            }
        }
        return eat('"');
    }
    bool number(double& v)
    {
        ws();
        const char* b = s.c_str() + i;
        char* e = nullptr;
        v = std::strtod(b, &e);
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

const char* const CSV_HEADER =
    "k,rule,name,class,period,transient,died_at,generations,pop0,pop0_mean,activity,state_entropy,"
    "input_entropy,input_entropy_sd,states,score";

std::string csvLine(const ResultRow& r)
{
    const Measures& m = r.m;
    return std::to_string(r.k) + "," + csvField(r.rule) + "," + csvField(r.name) + "," + className(m.cls) + "," +
           std::to_string(m.period) + "," + std::to_string(m.transient) + "," + std::to_string(m.diedAt) + "," +
           std::to_string(m.generations) + "," + num(m.pop0) + "," + num(m.pop0Mean) + "," + num(m.activity) + "," +
           num(m.stateEntropy) + "," + num(m.inputEntropy) + "," + num(m.inputEntropySd) + "," +
           std::to_string(m.states) + "," + num(m.score);
}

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
                    ",\"score\":" + num(m.score) + ",\"pop0_series\":[";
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

bool parseJsonLine(const std::string& line, ResultRow& r)
{
    Reader in{line};
    r = ResultRow{};
    // A state as an object key: "0" to "255".
    auto stateKey = [&in](int& sv) {
        std::string st;
        if (!in.str(st) || st.empty() || st.size() > 3 || st.find_first_not_of("0123456789") != std::string::npos)
            return false;
        sv = std::atoi(st.c_str());
        return sv <= 255;
    };
    if (!in.eat('{'))
        return false;
    bool haveK = false, haveClass = false;
    while (true) {
        std::string key;
        if (!in.str(key) || !in.eat(':'))
            return false;
        Measures& m = r.m;
        if (key == "rule" || key == "name" || key == "class") {
            std::string v;
            if (!in.str(v))
                return false;
            if (key == "rule")
                r.rule = v;
            else if (key == "name")
                r.name = v;
            else {
                bool ok = false;
                for (RuleClass c : {RuleClass::Dies, RuleClass::Fixed, RuleClass::Periodic, RuleClass::Chaotic,
                                    RuleClass::Complex})
                    if (v == className(c)) {
                        m.cls = c;
                        ok = true;
                    }
                if (!ok)
                    return false;
                haveClass = true;
            }
        } else if (key == "pop0_series") {
            if (!in.eat('['))
                return false;
            for (size_t i = 0; i < m.pop0Series.size(); ++i)
                if ((i && !in.eat(',')) || !in.whole(m.pop0Series[i], 0, 64000))
                    return false;
            if (!in.eat(']'))
                return false;
        } else if (key == "state_counts") {
            if (!in.eat('{'))
                return false;
            if (!in.eat('}')) {
                do {
                    int sv = 0;
                    if (!stateKey(sv) || !in.eat(':') || !in.whole(m.stateCounts[size_t(sv)], 0, 64000))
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
                    if (!stateKey(sv) || (!m.stateSeries.empty() && sv <= m.stateSeries.back().state) || !in.eat(':') ||
                        !in.eat('['))
                        return false;
                    StateSeries ss;
                    ss.state = uint8_t(sv);
                    for (size_t j = 0; j < ss.n.size(); ++j)
                        if ((j && !in.eat(',')) || !in.whole(ss.n[j], 0, 64000))
                            return false;
                    if (!in.eat(']'))
                        return false;
                    m.stateSeries.push_back(ss);
                } while (in.eat(','));
                if (!in.eat('}'))
                    return false;
            }
        } else if (key == "k") {
            if (!in.whole(r.k, 0, 9007199254740992.0))
                return false;
            haveK = true;
        } else if (key == "element") {
            if (!in.whole(r.element, 0, 9007199254740992.0))
                return false;
        } else if (key == "period" || key == "transient" || key == "died_at" || key == "generations" ||
                   key == "states") {
            int32_t v;
            if (!in.whole(v, -1, 1000000))
                return false;
            (key == "period" ? m.period : key == "transient" ? m.transient : key == "died_at" ? m.diedAt
                                            : key == "generations" ? m.generations : m.states) = v;
        } else {
            // Shares of the world lie in 0..1, entropies (bits) and the score in 0..16.
            double v;
            const bool share = key == "pop0" || key == "pop0_mean" || key == "activity";
            if (!in.number(v) || v < 0 || v > (share ? 1.0 : 16.0))
                return false;
            if (key == "pop0") m.pop0 = v;
            else if (key == "pop0_mean") m.pop0Mean = v;
            else if (key == "activity") m.activity = v;
            else if (key == "state_entropy") m.stateEntropy = v;
            else if (key == "input_entropy") m.inputEntropy = v;
            else if (key == "input_entropy_sd") m.inputEntropySd = v;
            else if (key == "score") m.score = v;
        }
        if (in.eat('}'))
            break;
        if (!in.eat(','))
            return false;
    }
    in.ws();
    return haveK && haveClass && in.i == line.size();
}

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

bool readRows(const std::string& path, std::vector<ResultRow>& rows, std::string& error)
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
        if (!parseJsonLine(line, r)) {
            error = printable(path) + ":" + std::to_string(lineNo) + ": not a result row";
            return false;
        }
        rows.push_back(std::move(r));
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool writeResults(const std::string& dir, std::vector<ResultRow>& rows, std::string& error)
{
    std::sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) { return a.k < b.k; });
    std::string csv = std::string(CSV_HEADER) + "\n", json;
    for (const ResultRow& r : rows) {
        csv += csvLine(r) + "\n";
        json += jsonLine(r) + "\n";
    }
    if (!writeFileAtomically(dir + "/results.csv", csv) || !writeFileAtomically(dir + "/results.jsonl", json)) {
        error = "cannot write the results in " + dir;
        return false;
    }
    return true;
}
