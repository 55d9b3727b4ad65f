#include "engine/randtab.h"

#include <array>
#include <new>

namespace kineta {
namespace {

constexpr int16_t rand_type = 3;
constexpr int16_t rand_deg = 31;
constexpr int16_t rand_sep = 3;

using Table = std::array<uint32_t, rand_deg + 1>;

// The state srandom(1) leaves, so that an unseeded generator still gives a usable
// sequence rather than zeros. After 10 * rand_deg steps both pointers are back home.
constexpr Table seededTable()
{
    Table t{};
    t[0] = uint32_t(rand_type);
    uint32_t* s = &t[1];
    s[0] = 1;
    for (int i = 1; i < rand_deg; ++i)
        s[i] = 1103515245u * s[i - 1] + 12345u;
    int f = rand_sep, r = 0;
    for (int n = 0; n < 10 * rand_deg; ++n) {
        s[f] += s[r];
        if (++f >= rand_deg) {
            f = 0;
            ++r;
        } else if (++r >= rand_deg) {
            r = 0;
        }
    }
    return t;
}

// Word 0 keeps the generator type, words 1..31 are the state.
constinit Table randtbl = seededTable();
uint32_t* const state = randtbl.data() + 1;
uint32_t* const end_ptr = randtbl.data() + rand_deg + 1;
uint32_t* fptr = &state[rand_sep];
uint32_t* rptr = &state[0];

// The next n values (n <= RANDOM_BLOCK) in one go. The state read oldest first from fptr is a
// plain sequence with x[k + 31] = x[k] + x[k + 28], so a block is one loop with the last
// three values in registers; the state and the pointers are written back afterwards.
constexpr unsigned RANDOM_BLOCK = 256;

void randomBlock(uint32_t* out, unsigned n)
{
    uint32_t x[rand_deg + RANDOM_BLOCK];
    const int f0 = int(fptr - state);
    for (int j = 0, f = f0; j < rand_deg; ++j, f = f + 1 == rand_deg ? 0 : f + 1)
        x[j] = state[f];
    uint32_t a = x[rand_deg - 3], b = x[rand_deg - 2], c = x[rand_deg - 1];
    for (unsigned k = 0; k < n; ++k) {
        const uint32_t v = x[k] + a;
        x[rand_deg + k] = v;
        out[k] = (v >> 1) & 0x7FFFFFFFu;
        a = b;
        b = c;
        c = v;
    }
    const int f1 = int((unsigned(f0) + n) % unsigned(rand_deg));
    for (int j = 0, f = f1; j < rand_deg; ++j, f = f + 1 == rand_deg ? 0 : f + 1)
        state[f] = x[n + j];
    fptr = state + f1;
    rptr = state + (f1 + rand_deg - rand_sep) % rand_deg;
}

}  // namespace

void srandom(uint32_t x)
{
    state[0] = x;
    for (int i = 1; i < rand_deg; ++i)
        state[i] = 1103515245u * state[i - 1] + 12345u;
    fptr = &state[rand_sep];
    rptr = &state[0];
    for (int i = 0; i < 10 * rand_deg; ++i)
        (void)random();
}

uint32_t random()
{
    *fptr += *rptr;
    uint32_t i = (*fptr >> 1) & 0x7FFFFFFFu;
    if (++fptr >= end_ptr) {
        fptr = state;
        ++rptr;
    } else if (++rptr >= end_ptr) {
        rptr = state;
    }
    return i;
}

RandomState randomState()
{
    RandomState s{};
    for (int i = 0; i < rand_deg; ++i)
        s.words[i] = state[i];
    s.front = int(fptr - state);
    s.rear = int(rptr - state);
    return s;
}

void setRandomState(const RandomState& s)
{
    // Only a state randomState gave: the taps keep their separation inside the table.
    if (s.front < 0 || s.front >= rand_deg || s.rear < 0 || s.rear >= rand_deg)
        return;
    for (int i = 0; i < rand_deg; ++i)
        state[i] = s.words[i];
    fptr = state + s.front;
    rptr = state + s.rear;
}

}  // namespace kineta

randtab::randtab() { newtab(0, nullptr, False); }

randtab::randtab(uint16_t tlen)
{
    // Out of memory leaves an empty table: fills then do nothing rather than write
    // through a null pointer.
    uint8_t* p = tlen ? new (std::nothrow) uint8_t[tlen]() : nullptr;
    if (p)
        newtab(tlen, p, True);
    else
        newtab(0, nullptr, False);
}

randtab::randtab(uint16_t tlen, uint8_t* tadr) { newtab(tlen, tadr, False); }

randtab::~randtab()
{
    if (dyntab)
        delete[] tab;
}

void randtab::newtab(uint16_t tlen, uint8_t* tadr, Boolean owning)
{
    len = tlen;
    tab = tadr;
    dyntab = owning;
    mask = 255;
}

void randtab::randtset(uint16_t tlen, uint8_t* tadr)
{
    if (dyntab)
        delete[] tab;
    len = tlen;
    tab = tadr;
    dyntab = False;
}

void randtab::randgen() { randfill(tab, len, uint8_t(mask)); }

void randfill(uint8_t* tab, size_t len, uint8_t mask)
{
    // Values are drawn in blocks into a local buffer, so the byte stores below cannot
    // be taken for writes to the generator's state.
    constexpr unsigned BLOCK = kineta::RANDOM_BLOCK;
    uint32_t v[BLOCK];
    uint8_t* p = tab;
    size_t groups = len / 3u;
    const uint8_t m = mask, keep = uint8_t(~m);
    while (groups) {
        const unsigned n = groups < BLOCK ? unsigned(groups) : BLOCK;
        kineta::randomBlock(v, n);
        if (m == 0xFF) {
            for (unsigned k = 0; k < n; ++k, p += 3) {
                p[0] = uint8_t(v[k]);
                p[1] = uint8_t(v[k] >> 8);
                p[2] = uint8_t(v[k] >> 16);
            }
        } else {
            for (unsigned k = 0; k < n; ++k, p += 3) {
                p[0] = uint8_t((p[0] & keep) | (uint8_t(v[k]) & m));
                p[1] = uint8_t((p[1] & keep) | (uint8_t(v[k] >> 8) & m));
                p[2] = uint8_t((p[2] & keep) | (uint8_t(v[k] >> 16) & m));
            }
        }
        groups -= n;
    }
    for (size_t i = 0; i < len % 3u; ++i, ++p)
        *p = uint8_t((*p & keep) | (uint8_t(kineta::random()) & m));
}
