// tunebox: the soundtrack player library. TIMERTICK plays the due events of the current
// track of the trackPlay record whose address is its user value, then re-arms a one-shot
// timer for the next delay or moves on to the next track; it posts ENDOFPLAY to the
// record's window when it has stopped. It owns nothing: record, tracks and output are the
// program's, and stay untouched by the program (but for the three request fields) until
// the notice arrives.
#pragma once

#include <cstdint>

#if defined(KINETA_TUNEBOX_BUILD)
#define TUNEBOX_EXPORT __attribute__((visibility("default")))
#else
#define TUNEBOX_EXPORT
#endif

extern "C" {
// The timer callback; the program also calls it once directly (zeros for the other
// arguments) to start playing the opening track.
TUNEBOX_EXPORT void TIMERTICK(uint32_t wID, uint32_t wMsg, uintptr_t dwUser, uintptr_t dw1, uintptr_t dw2);
// Library exit; always 1.
TUNEBOX_EXPORT int WEP(int nParam);
}
