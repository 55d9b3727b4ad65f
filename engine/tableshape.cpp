/*
 * Reduces a 64K rule table to a compact program for the bit-parallel sweeps, where cells with the
 * same upper own-byte bits follow a two-state rule. og8Shape finds the calling thread's slot for a
 * table, og8OwnMask tells which own bits matter, and og8Program returns a program for one value of
 * them, compared with the table first. Slots and programs are per thread and get reused, so
 * returned references are short-lived; only the epoch and the on/off switch are shared between
 * threads.
 */
#include "engine/tableshape.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/totalcircuit.h"

namespace {

std::atomic<uint64_t> epoch{1};

bool forcedTable()
{
    const char* v = std::getenv("KINETA_TABLE_PATH");
    return v && v[0] && std::strcmp(v, "0") != 0;
}

std::atomic<bool> bitsOn{!forcedTable()};

constexpr int CACHE = 4;
thread_local Og8Shape cache[CACHE];
thread_local unsigned cacheNext = 0;
thread_local Og8Route lastRoute = Og8Route::Table;

// Own-byte bits 0..6 whose value changes some entry: page p against page p ^ bit.
uint8_t ownBitsRead(const uint8_t* t)
{
    uint8_t mask = 0;
    // Bit 7 is left out because a program takes the cell's plane 0 as an input of its own. For b =
    // 1, pages 0 and 2, 1 and 3, 4 and 6 are compared, up to the first difference.
    for (int b = 0; b < 7; ++b) {
        const unsigned bit = 1u << b;
        for (unsigned p = 0; p < 256 && !(mask & bit); ++p)
            if (!(p & bit) && std::memcmp(t + p * 256, t + (p | bit) * 256, 256) != 0)
                mask |= uint8_t(bit);
    }
    return mask;
}

// 64-bit fingerprint of the whole table: four interleaved multiply-add lanes, then mixed.
uint64_t fingerprint(const uint8_t* t)
{
    uint64_t h[4] = {1, 2, 3, 4};
    for (size_t i = 0; i < 65536; i += 32)
        for (int j = 0; j < 4; ++j) {
            uint64_t w;
            std::memcpy(&w, t + i + 8 * j, 8);
            // Multiplying by an odd number and the xor-shift are both reversible, so a change
            // confined to one lane always changes the fingerprint.
            h[j] = (h[j] ^ w) * 0x9E3779B97F4A7C15ull;
            h[j] ^= h[j] >> 29;
        }
    uint64_t r = 0;
    for (uint64_t x : h)
        r = (r ^ x) * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
    return r ^ (r >> 31);
}

bool fbit(const Og8Program& p, unsigned i) { return p.fbits[i >> 3] >> (i & 7) & 1; }

// Totalistic over the nine cells: the lists of totals that make the cell live.
bool makeCounts(Og8Program& p)
{
    int byCount[2][9];
    for (auto& row : byCount)
        for (int& v : row)
            v = -1;
    for (unsigned i = 0; i < 512; ++i) {
        const unsigned alive = i >> 8, n = unsigned(__builtin_popcount(i & 0xFF));
        const int v = fbit(p, i);
        int& seen = byCount[alive][n];
        if (seen < 0)
            seen = v;
        else if (seen != v)
            return false;
    }
    p.nAny = p.nDead = p.nLive = 0;
    // A live cell counts itself, hence t - 1 neighbours. Life gives any = {3} (birth on 3,
    // survival on 2) and live = {4} (survival on 3).
    for (int t = 0; t <= 9; ++t) {
        const bool dead = t <= 8 && byCount[0][t] == 1;
        const bool live = t >= 1 && byCount[1][t - 1] == 1;
        if (dead)
            p.onSet |= totalInput(unsigned(t), false);
        if (live)
            p.onSet |= totalInput(unsigned(t), true);
        if (dead && live)
            p.any[p.nAny++] = uint8_t(t);
        else if (dead)
            p.dead[p.nDead++] = uint8_t(t);
        else if (live)
            p.live[p.nLive++] = uint8_t(t);
    }
    p.circuit = int8_t(compiledTotalCircuit(p.onSet));
    return true;
}

void makeShuffle(Og8Program& p)
{
    for (unsigned i = 0; i < 512; ++i) {
        const unsigned self = i >> 8, nw = i >> 7 & 1, n = i >> 6 & 1, ne = i >> 5 & 1, sw = i >> 4 & 1, s = i >> 3 & 1,
                       se = i >> 2 & 1, w = i >> 1 & 1, e = i & 1;
        const unsigned nib = nw << 3 | n << 2 | ne << 1 | w;
        // Four neighbours pick the entry, two the table, and the remaining three inputs the bit.
        // With only E alive, the result is bit 7 of shuf[2][0]; with the cell itself alive too,
        // bit 3.
        const unsigned bit = 7 - (4 * self + 2 * s + se);
        if (fbit(p, i))
            p.shuf[2 * e + sw][nib] |= uint8_t(1u << bit);
    }
}

}  // namespace

void og8MakeProgram(const uint8_t* t, uint8_t u, Og8Program& p)
{
    // Start blank even when rebuilding in place: fbits, onSet and shuf are only ever ORed into.
    p = Og8Program{};
    // Set before the two-state test, so that a refusal (kind None) is cached and rechecked like
    // any other program.
    p.ready = true;
    p.u = u;
    std::memcpy(p.small, t + (unsigned(u) << 8), 256);
    std::memcpy(p.small + 256, t + (unsigned(u | 0x80) << 8), 256);
    p.c0 = p.small[0] & 0x7F;
    p.c1 = p.small[256] & 0x7F;
    for (unsigned i = 0; i < 512; ++i) {
        const uint8_t v = p.small[i];
        if ((v & 0x7F) != (i >> 8 ? p.c1 : p.c0))
            return;  // kind stays None
        if (v & 0x80)
            p.fbits[i >> 3] |= uint8_t(1u << (i & 7));
    }
    if (makeCounts(p)) {
        p.kind = Og8Program::Counts;
    } else {
        makeShuffle(p);
        p.kind = Og8Program::Shuffle;
    }
}

Og8Shape& og8Shape(const uint8_t* ltab)
{
    const uint64_t now = epoch.load(std::memory_order_acquire);
    Og8Shape* slot = nullptr;
    for (Og8Shape& s : cache)
        if (s.table == ltab)
            slot = &s;
    if (!slot) {
        // Slots are replaced in turn: a fifth table takes over the oldest slot, and references to
        // it then describe the new table.
        slot = &cache[cacheNext++ % CACHE];
        *slot = Og8Shape{};
        slot->table = ltab;
        slot->epoch = now;
    }
    if (slot->epoch != now) {
        slot->analysed = false;
        slot->keyMask = 0x7F;
        slot->refusals = 0;
        slot->prog[0].ready = slot->prog[1].ready = false;
        slot->epoch = now;
    }
    return *slot;
}

uint8_t og8OwnMask(Og8Shape& shape)
{
    const uint64_t fp = fingerprint(shape.table);
    if (!shape.analysed || fp != shape.fingerprint) {
        shape.ownMask = ownBitsRead(shape.table);
        shape.fingerprint = fp;
        shape.analysed = true;
    }
    return shape.ownMask;
}

namespace {

bool current(const Og8Program& p, const uint8_t* t)
{
    return std::memcmp(p.small, t + (unsigned(p.u) << 8), 256) == 0 &&
           std::memcmp(p.small + 256, t + (unsigned(p.u | 0x80) << 8), 256) == 0;
}

}  // namespace

bool og8ProgramsCurrent(const Og8Shape& shape)
{
    for (const Og8Program& p : shape.prog)
        if (p.ready && !current(p, shape.table))
            return false;
    return true;
}

const Og8Program& og8Program(Og8Shape& shape, uint8_t u)
{
    const uint8_t* t = shape.table;
    for (const Og8Program& p : shape.prog)
        if (p.ready && p.u == u && current(p, t))
            return p;
    // Rebuilding in the same slot keeps one program per u; a third value of u overwrites the older
    // of the two.
    for (Og8Program& p : shape.prog)
        if (p.ready && p.u == u) {  // the same cells, but the table was rewritten
            og8MakeProgram(t, u, p);
            return p;
        }
    Og8Program& p = shape.prog[shape.nextSlot++ % 2];
    og8MakeProgram(t, u, p);
    return p;
}

void og8NoteRoute(Og8Route r) { lastRoute = r; }

// The release here pairs with the acquire in og8Shape: a thread that sees the new epoch also sees
// table writes made before this call.
void tableChanged() { epoch.fetch_add(1, std::memory_order_acq_rel); }

Og8Route lastOg8Route() { return lastRoute; }

const char* og8RouteName(Og8Route r)
{
    switch (r) {
    case Og8Route::Table: return "table";
    case Og8Route::Counts: return "counts";
    case Og8Route::Shuffle: return "shuffle";
    }
    return "?";
}

void setBitParallel(bool on) { bitsOn.store(on, std::memory_order_relaxed); }
bool bitParallel() { return bitsOn.load(std::memory_order_relaxed); }
