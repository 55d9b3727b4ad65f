// The program's random sources: one shared additive feedback generator (degree 31,
// separation 3) and randtab, which fills a byte table, or chosen bits of each byte, with
// its values. A randtab owns its table only when it allocated it (dyntab); otherwise it
// just refers to caller memory until the next randtset or its destruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/boolean.h"

// In a namespace because the C library already declares ::random and ::srandom.
namespace kineta {
// Reseeds the shared generator.
void srandom(uint32_t x);
// Next value of the shared generator, 0 .. 2^31-1.
uint32_t random();

// The shared generator's whole state, to take a run back to where it started.
struct RandomState {
    uint32_t words[31];
    int front, rear;  // where the two taps are
};
RandomState randomState();
void setRandomState(const RandomState& s);
}  // namespace kineta

class randtab {
public:
    randtab();                              // empty: len 0, no memory, not owning
    explicit randtab(uint16_t tlen);        // own zeroed table; len 0 when memory is short
    randtab(uint16_t tlen, uint8_t* tadr);  // caller's bytes, not owning
    ~randtab();
    randtab(const randtab&) = delete;
    randtab& operator=(const randtab&) = delete;

    // Frees an owned table, then refers to the caller's bytes; mask is kept.
    void randtset(uint16_t tlen, uint8_t* tadr);
    uint8_t* randtable() const { return tab; }
    uint16_t randlen() const { return len; }
    // Bits of each byte that a fill replaces (low 8 bits; 255 = whole bytes).
    void randmask(uint16_t tmask) { mask = uint16_t(tmask & 0xFF); }
    // Fills the table: one generator value per three bytes, then one per leftover byte.
    void randgen();

private:
    void newtab(uint16_t tlen, uint8_t* tadr, Boolean owning);

    uint16_t len = 0;
    uint8_t* tab = nullptr;
    uint16_t mask = 255;
    Boolean dyntab = False;
};

// What randgen does, for a table of any length (the planes of a large world): one
// generator value per three bytes, then one per leftover byte; only the bits of mask change.
void randfill(uint8_t* tab, size_t len, uint8_t mask);
