// turn: advances the world by one generation. The per-generation inputs and the kernel run
// on the map's planes with the rule's table; then the planes swap, the counter goes on, the
// screen is told and the generation's watcher hears of it (platform/generationwatch.h). The step's random table lives from the first call to program exit.
#pragma once

void turn();

// Up to n generations at once (as n calls of turn() would leave the world, the planes and
// the counter) when nothing can look at the generations in between: no per-generation
// input, no evaluator, a two-dimensional world type, no soundtrack, no population log, no
// movie, no histogram and no dashboard. Painting once afterwards then shows what painting
// after each would have. Returns how many ran; 0 means use turn().
long quietTurns(long n);
