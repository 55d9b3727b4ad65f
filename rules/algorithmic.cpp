// Rules built from a few numbers: one-bit totalistic, NLUKY and random; and rules built
// from the rule strings of other programs (B3/S23, 23/3/8, MAP...). All are meant for
// the two-dimensional eight-neighbour world: the index holds the cell's plane byte in its
// high byte and one bit per neighbour (its plane 0) in the low byte.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/screen.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/randtab.h"
#include "interop/rulestring.h"
#include "platform/messages.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "rules/algorithmic.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// Reads the number after "(": false when there is none or it does not fit [0, max].
bool readNumber(const char* text, int base, long max, long& value)
{
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, base);
    if (end == text || errno == ERANGE || v < 0 || v > max)
        return false;
    value = v;
    return true;
}

int digit(int32_t v, int32_t mask) { return int(v / mask % 10); }

}  // namespace

bool parseAlgorithmicName(const char* rndf, AlgorithmicName& out)
{
    if (!rndf || !std::strchr(rndf, '(') || !std::strchr(rndf, ')'))
        return false;
    const char* number = std::strchr(rndf, '(') + 1;
    long value = 0;
    AlgorithmicName a;
    a.family = char(std::toupper(static_cast<unsigned char>(rndf[0])));
    switch (a.family) {
    case 'T':
        // Base from the prefix: 0x hexadecimal, leading 0 octal, else decimal.
        if (!readNumber(number, 0, INT16_MAX, value))
            return false;
        a.history = std::strchr(rndf, 'H') || std::strchr(rndf, 'h');
        break;
    case 'N':
        if (!readNumber(number, 10, INT32_MAX, value))
            return false;
        break;
    case 'R':
        if (!readNumber(number, 10, INT16_MAX, value))
            return false;
        break;
    default: return false;
    }
    a.value = int32_t(value);
    out = a;
    return true;
}

void buildTotalisticTable(uint8_t* table, int16_t totcode, bool history)
{
    for (size_t i = 0; i < rule::TABLE_SIZE; ++i) {
        int alive = int(i >> 15);  // plane 0 is the top bit of the cell byte
        int count = bitcount[i & 0xFF] + alive;
        uint8_t v = 0;
        if (totcode >> count & 1)
            v |= 0x80;
        if (history && alive)
            v |= 0x01;
        table[i] = v;
    }
}

void totalisticName(char* out, size_t size, int16_t code, bool history)
{
    std::snprintf(out, size, "Tot%s-%d", history ? "-H" : "", int(code));
}

void buildNlukyTable(uint8_t* table, int32_t nluky)
{
    int n = int(nluky / 10000 % 128);
    int l = digit(nluky, 1000), u = digit(nluky, 100), k = digit(nluky, 10), y = digit(nluky, 1);
    for (size_t i = 0; i < rule::TABLE_SIZE; ++i) {
        int s = stateOf(uint8_t(i >> 8));
        int c = bitcount[i & 0xFF];
        int t;
        if (s == 0)
            t = (l <= c && c <= u) ? 1 : 0;
        else if (s == 1)
            t = (k <= c && c <= y) ? 1 : (n > 0 ? 2 : 0);
        else
            t = s >= 2 * n ? 0 : s + 2;
        table[i] = byteOf(uint8_t(t));
    }
}

void nlukyName(char* out, size_t size, int32_t nluky)
{
    std::snprintf(out, size, "NLUKY-%d-%d-%d-%d-%d", int(nluky / 10000 % 128), digit(nluky, 1000), digit(nluky, 100),
                  digit(nluky, 10), digit(nluky, 1));
}

Boolean rule::algorithmic(const char* rndf)
{
    AlgorithmicName a;
    if (!parseAlgorithmicName(rndf, a))
        return False;
    switch (a.family) {
    case 'T': totrule(int16_t(a.value), a.history ? True : False); break;
    case 'N': nlukyrule(a.value); break;
    default: randrule(int16_t(a.value)); break;
    }
    ascreen.setgeneration(0);
    slapdash();
    return True;
}

void rule::totrule(int16_t totcode, Boolean history)
{
    buildTotalisticTable(lutab, totcode, history);
    totalisticName(currule, sizeof currule, totcode, history);
}

void rule::nlukyrule(int32_t nluky)
{
    buildNlukyTable(lutab, nluky);
    nlukyName(currule, sizeof currule, nluky);
}

void rule::randrule(int16_t thresh)
{
    if (thresh < 0)
        thresh = 0;
    if (thresh > 100)
        thresh = 100;
    lastrandth = thresh;

    uint8_t buffer[144];  // 16 states x 9 neighbour counts
    randtab rt(sizeof buffer, buffer);
    rt.randgen();
    int cut = thresh * 255 / 100;
    for (uint8_t& x : buffer)
        x = x < cut ? 0 : uint8_t((x % 16) / 2 + 128 * (x % 2));

    // Cells beyond the 16 states (planes 4 to 7 set) follow the state s mod 16, so every
    // cell gets a defined successor among the 16 states.
    for (size_t i = 0; i < TABLE_SIZE; ++i) {
        int s = stateOf(uint8_t(i >> 8)) % 16;
        lutab[i] = buffer[9 * s + bitcount[i & 0xFF]];
    }
    lutab[0] = 0;
    std::snprintf(currule, sizeof currule, "Random-%d", int(thresh));
}

void rule::randomise()
{
    tableChanged();
    randrule(lastrandth);
}

Boolean rule::loadstring(const char* text)
{
    tableChanged();
    initreq();
    return rulestring(text);
}

Boolean rule::rulestring(const char* text)
{
    interop::RuleSpec spec;
    std::string error;
    if (!interop::buildRuleFromString(text, lutab, spec, error)) {
        showMessagef("Cannot build the rule \"%s\": %s.", printable(text).c_str(), printable(error).c_str());
        return False;
    }
    setname(spec.name.c_str());
    if (spec.gridW && (spec.gridW != amap.width() || spec.gridH != amap.height())) {
        const std::string w = "The rule " + printable(spec.name) + " asks for a " + std::to_string(spec.gridW) + " x " +
                              std::to_string(spec.gridH) + " grid; the world keeps its " +
                              std::to_string(amap.width()) + " x " + std::to_string(amap.height()) +
                              " size and takes the "
                              "rule and the wrap.";
        warning(w.c_str());
    }
    // A bounded-grid suffix is the one request such a rule makes: the world's wrap.
    if (spec.wrap != interop::GridWrap::None) {
        const Boolean torus = spec.wrap == interop::GridWrap::Torus ? True : False;
        reqworld = int8_t(torus ? WorldType::TwoDWrapped : WorldType::TwoD);
        amap.settorus(torus);
    }
    ascreen.setgeneration(0);
    slapdash();
    return True;
}
