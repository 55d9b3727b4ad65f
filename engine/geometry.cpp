#include "engine/geometry.h"

#include <cstdlib>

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

}  // namespace

PlanePair::PlanePair(const Geometry& g) : geo(g)
{
    a = allocPlane(g);
    b = a ? allocPlane(g) : nullptr;
    if (!b) {
        std::free(a);
        a = nullptr;
    }
    cur = a;
}

PlanePair::PlanePair(PlanePair&& o) noexcept : geo(o.geo), a(o.a), b(o.b), cur(o.cur) { o.a = o.b = o.cur = nullptr; }

PlanePair& PlanePair::operator=(PlanePair&& o) noexcept
{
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
