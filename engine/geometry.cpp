/*
 * Parses world sizes and manages the pair of planes a world lives in. A size is split at its
 * separator, both sides are read as digits, and the range check is left to Geometry::of. A
 * PlanePair holds either both planes or neither, and moving it hands over the pointers, so no
 * plane is freed twice.
 */
#include "engine/geometry.h"

#include <cstdlib>
#include <string>

namespace {

// A zero-filled plane of g.planeBytes() bytes, or null. calloc leaves a large plane's pages
// to the system's zero pages until they are first written.
uint8_t* allocPlane(const Geometry& g)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(g.stride(), size_t(g.rows()), &bytes) ||
        __builtin_add_overflow(bytes, Geometry::SPARE, &bytes))
        return nullptr;
    return static_cast<uint8_t*>(std::calloc(g.planeBytes(), 1));
}

// A side: 1..5 decimal digits (no sign, no spaces); -1 otherwise.
int parseSide(std::string_view t)
{
    // Five digits are enough for the largest side, 16384, and keep v at 99999 or less, far from
    // overflow.
    if (t.empty() || t.size() > 5)
        return -1;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::optional<Geometry> parseWorldSize(std::string_view text, std::string* why)
{
    size_t sep = text.find_first_of("xX");
    size_t sepLen = 1;
    if (sep == std::string_view::npos) {
        sep = text.find("\xC3\x97");  // the multiplication sign in UTF-8
        sepLen = 2;
    }
    const int w = sep == std::string_view::npos ? -1 : parseSide(text.substr(0, sep));
    // sepLen skips both bytes of the UTF-8 sign. In 1024x768 sep is 4, giving 1024 and 768; a
    // second x would land in the height and be refused there.
    const int h = sep == std::string_view::npos ? -1 : parseSide(text.substr(sep + sepLen));
    if (w < 0 || h < 0) {
        if (why)
            *why = "expected a size WIDTHxHEIGHT such as 1024x768, not '" + std::string(text) + "'";
        return std::nullopt;
    }
    std::optional<Geometry> g = Geometry::of(w, h);
    if (!g && why)
        *why = "a world is " + std::to_string(Geometry::MIN_SIDE) + " to " + std::to_string(Geometry::MAX_SIDE) +
               " cells a side, not " + std::to_string(w) + " x " + std::to_string(h);
    return g;
}

PlanePair::PlanePair(const Geometry& g) : geo(g)
{
    a = allocPlane(g);
    b = a ? allocPlane(g) : nullptr;
    // Also reached when a itself failed, where free does nothing on null.
    if (!b) {
        std::free(a);
        a = nullptr;
    }
    cur = a;
}

PlanePair::PlanePair(PlanePair&& o) noexcept : geo(o.geo), a(o.a), b(o.b), cur(o.cur) { o.a = o.b = o.cur = nullptr; }

PlanePair& PlanePair::operator=(PlanePair&& o) noexcept
{
    // Without this test, assigning an object to itself would free the planes it is about to take.
    if (this != &o) {
        release();
        geo = o.geo;
        a = o.a;
        b = o.b;
        cur = o.cur;
        o.a = o.b = o.cur = nullptr;
    }
    return *this;
}

PlanePair::~PlanePair() { release(); }

void PlanePair::release()
{
    std::free(a);
    std::free(b);
    a = b = cur = nullptr;
}
