#include "interop/rle.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace interop {

namespace {

// Sizes and runs beyond this are no pattern anyone shares; refusing them keeps every sum
// inside 64 bits.
constexpr int64_t MAX_EXTENT = int64_t(1) << 31;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool signedNumber(const std::string& t, size_t& i, int64_t& v) { return readSignedNumber(t, i, MAX_EXTENT, v); }

std::string lineOf(const std::string& t, size_t start)
{
    size_t end = t.find('\n', start);
    std::string l = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!l.empty() && (l.back() == '\r' || isSpace(l.back())))
        l.pop_back();
    return l;
}

// "x = 3, y = 3, rule = B3/S23": false with error on a part that is not there or wrong.
bool readHeader(const std::string& line, int64_t& w, int64_t& h, std::string& rule, std::string& error)
{
    bool haveX = false, haveY = false;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t comma = line.find(',', pos);
        // The rule may hold commas of its own (":T320,200"), so it takes the rest.
        std::string item = line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        while (!key.empty() && isSpace(key.back()))
            key.pop_back();
        while (!key.empty() && isSpace(key.front()))
            key.erase(0, 1);
        if (eq == std::string::npos) {
            error = "the header part \"" + item + "\" is not KEY = VALUE";
            return false;
        }
        if (key == "rule") {
            rule = line.substr(pos + eq + 1);
            while (!rule.empty() && isSpace(rule.front()))
                rule.erase(0, 1);
            while (!rule.empty() && isSpace(rule.back()))
                rule.pop_back();
            break;
        }
        if (key == "x" || key == "y") {
            std::string v = item.substr(eq + 1);
            size_t i = 0;
            int64_t n = 0;
            if (!signedNumber(v, i, n) || n < 0 || v.find_first_not_of(" \t", i) != std::string::npos) {
                error = "the header's " + key + " is not a size (" + v + ")";
                return false;
            }
            (key == "x" ? w : h) = n;
            (key == "x" ? haveX : haveY) = true;
        }
        // Other keys (such as those some editors add) are left alone.
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    if (!haveX || !haveY) {
        error = "the header gives no pattern size (x = and y =)";
        return false;
    }
    return true;
}

}  // namespace

bool readRle(const std::string& t, ForeignPattern& out, std::string& error)
{
    bool positioned = false;
    int64_t px = 0, py = 0;
    std::string hashRule;
    size_t i = 0;
    size_t lineNo = 0;
    // The '#' lines and the header.
    std::string header;
    while (i < t.size()) {
        const std::string line = lineOf(t, i);
        ++lineNo;
        const size_t next = t.find('\n', i);
        i = next == std::string::npos ? t.size() : next + 1;
        size_t k = line.find_first_not_of(" \t");
        if (k == std::string::npos)
            continue;
        if (line[k] == '#') {
            const char tag = k + 1 < line.size() ? line[k + 1] : '\0';
            if (tag == 'R' || tag == 'P') {
                size_t j = k + 2;
                int64_t x, y;
                if (signedNumber(line, j, x) && signedNumber(line, j, y)) {
                    positioned = true;
                    px = x;
                    py = y;
                }
            } else if (tag == 'r') {
                hashRule = line.substr(k + 2);
                hashRule.erase(0, hashRule.find_first_not_of(" \t"));
            } else if (line.compare(k, 6, "#CXRLE") == 0) {
                size_t p = line.find("Pos=", k);
                if (p != std::string::npos) {
                    size_t j = p + 4;
                    int64_t x, y;
                    if (signedNumber(line, j, x) && j < line.size() && line[j] == ',' && signedNumber(line, ++j, y)) {
                        positioned = true;
                        px = x;
                        py = y;
                    }
                }
            }
            continue;
        }
        header = line.substr(k);
        break;
    }
    if (header.empty() || header[0] != 'x') {
        error = "it has no RLE header line (x = ..., y = ...)";
        return false;
    }
    int64_t w = 0, h = 0;
    if (!readHeader(header, w, h, out.rule, error))
        return false;
    if (w > MAX_EXTENT || h > MAX_EXTENT) {
        error = "the pattern size " + std::to_string(w) + " x " + std::to_string(h) + " is too large";
        return false;
    }
    if (out.rule.empty())
        out.rule = hashRule;
    if (positioned)
        out.canvas.at(px, py);
    else
        out.canvas.centre(w, h);

    int64_t x = 0, y = 0;
    bool ended = false;
    while (i < t.size() && !ended) {
        char c = t[i];
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == '#' && x == 0 && (i == 0 || t[i - 1] == '\n')) {
            // A comment line inside the body.
            size_t next = t.find('\n', i);
            i = next == std::string::npos ? t.size() : next + 1;
            continue;
        }
        int64_t count = 1;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            count = 0;
            while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
                count = count * 10 + (t[i++] - '0');
                if (count > MAX_EXTENT) {
                    error = "the run count at row " + std::to_string(y + 1) + " is too large";
                    return false;
                }
            }
            while (i < t.size() && isSpace(t[i]))
                ++i;
            if (i >= t.size())
                break;
            c = t[i];
        }
        int state = -1;
        size_t len = 1;
        if (c == 'b' || c == '.')
            state = 0;
        else if (c == 'o')
            state = 1;
        else if (c >= 'A' && c <= 'X')
            state = c - 'A' + 1;
        else if (c >= 'p' && c <= 'y') {
            const char d = i + 1 < t.size() ? t[i + 1] : '\0';
            if (d < 'A' || d > 'X') {
                error = std::string("the letter '") + c + "' at row " + std::to_string(y + 1) +
                        " must be followed by a state letter A to X";
                return false;
            }
            state = 24 * (c - 'p' + 1) + (d - 'A' + 1);
            len = 2;
            if (state > 255) {
                error = std::string(1, c) + d + " at row " + std::to_string(y + 1) + " is beyond state 255";
                return false;
            }
        } else if (c == '$') {
            y += count;
            x = 0;
            ++i;
            if (y > h) {
                error = "the pattern has more rows than its header's y = " + std::to_string(h);
                return false;
            }
            continue;
        } else if (c == '!') {
            ended = true;
            ++i;
            continue;
        } else {
            error = std::string("'") + c + "' at row " + std::to_string(y + 1) + " is not a cell letter";
            return false;
        }
        i += len;
        if (x + count > w || (state != 0 && y >= h)) {
            error = "a run of " + std::to_string(count) + " cells at row " + std::to_string(y + 1) +
                    " goes past the pattern's size " + std::to_string(w) + " x " + std::to_string(h);
            return false;
        }
        out.canvas.run(x, y, count, uint8_t(state));
        x += count;
    }
    if (!ended) {
        error = "it ends before the '!' that closes the pattern (the file is cut short)";
        return false;
    }
    return true;
}

std::string rleStateLetters(int s)
{
    if (s == 0)
        return ".";
    if (s <= 24)
        return std::string(1, char('A' + s - 1));
    return std::string(1, char('p' + (s - 25) / 24)) + char('A' + (s - 25) % 24);
}

std::string writeRle(const std::vector<uint8_t>& states, const std::string& rule, const RuleSpec* spec)
{
    return writeRleBlock(states, Canvas::W, Canvas::H, rule, spec);
}

std::string writeRleBlock(const std::vector<uint8_t>& states, int W, int H, const std::string& rule,
                          const RuleSpec* spec)
{
    if (W <= 0 || H <= 0 || states.size() < size_t(W) * size_t(H))
        return std::string();
    std::vector<int> cells(states.begin(), states.end());
    std::string ruleName = rule;
    toForeignStates(spec, cells, ruleName);
    bool twoState = true;
    for (int s : cells)
        twoState = twoState && s <= 1;

    std::string out = "x = " + std::to_string(W) + ", y = " + std::to_string(H);
    if (!ruleName.empty())
        out += ", rule = " + ruleName;
    out += "\n";
    std::string line;
    auto emit = [&](const std::string& item) {
        if (line.size() + item.size() > 70) {
            out += line + "\n";
            line.clear();
        }
        line += item;
    };
    auto item = [](int64_t n, const std::string& letters) {
        return (n > 1 ? std::to_string(n) : std::string()) + letters;
    };
    int lastRow = -1;  // rows end with '$'; empty rows fold into the count of the next one
    for (int y = 0; y < H; ++y) {
        const int* row = &cells[size_t(y) * W];
        int end = W;
        while (end > 0 && row[end - 1] == 0)
            --end;
        if (end == 0)
            continue;
        const int ends = lastRow >= 0 ? y - lastRow : y;
        if (ends > 0)
            emit(item(ends, "$"));
        for (int x = 0; x < end;) {
            const int s = row[x];
            int n = 1;
            while (x + n < end && row[x + n] == s)
                ++n;
            emit(item(n, twoState ? std::string(s ? "o" : "b") : rleStateLetters(s)));
            x += n;
        }
        lastRow = y;
    }
    emit("!");
    out += line + "\n";
    return out;
}

}  // namespace interop
