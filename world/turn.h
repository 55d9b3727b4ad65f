// turn: advances the world by one generation. The per-generation inputs and the kernel run
// on the map's planes with the rule's table; then the planes swap, the counter goes on and
// the screen is told. The step's random table lives from the first call to program exit.
#pragma once

void turn();

// The soundtrack's track choice after each generation. The soundtrack sets it while a
// soundtrack plays and clears it (null) when play ends; turn calls it when set.
extern void (*turnTrackChoice)();
