// Functions of the total of nine cells (a cell's plane 0 and its eight neighbours') and of
// the cell itself, as sums of products over the bit planes of the total. Input m of such a
// function is t | self << 4, t being the total (0..9); bit m of an on-set says the result
// for input m is live. Everything here is constexpr, so that the sweeps can instantiate the
// circuits of common rules with every constant folded.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

constexpr uint32_t totalInput(unsigned t, bool self) { return 1u << (t | unsigned(self) << 4); }

// The inputs that occur: a live cell counts itself, so its total is 1..9, a dead one's 0..8.
constexpr uint32_t possibleTotalInputs = [] {
    uint32_t m = 0;
    for (unsigned t = 0; t <= 8; ++t)
        m |= totalInput(t, false) | totalInput(t + 1, true);
    return m;
}();

// Cube c is live where the inputs pos[c] are all set and the inputs neg[c] all clear; input
// bits 0..3 are the total's bits, bit 4 the cell itself.
struct TotalCubes {
    uint8_t n = 0;
    uint8_t pos[20] = {}, neg[20] = {};
};

// A short cover of on by cubes that give 0 for every possible input outside on (impossible
// inputs are free), greedily by inputs covered per literal.
constexpr TotalCubes minimiseTotals(uint32_t on)
{
    on &= possibleTotalInputs;
    const uint32_t off = possibleTotalInputs & ~on;
    struct Cube {
        uint8_t pos = 0, neg = 0;
        uint32_t covers = 0;
    };
    std::array<Cube, 243> imp{};
    int nImp = 0;
    for (unsigned care = 0; care < 32; ++care)
        for (unsigned value = care;; value = (value - 1) & care) {
            uint32_t covers = 0;
            for (unsigned m = 0; m < 32; ++m)
                if ((m & care) == value)
                    covers |= 1u << m;
            if (!(covers & off) && (covers & on))
                imp[size_t(nImp++)] = {uint8_t(value), uint8_t(care & ~value), covers};
            if (value == 0)
                break;
        }
    TotalCubes r;
    uint32_t left = on;
    while (left) {
        int best = -1, bestGain = 0, bestCost = 0;
        for (int i = 0; i < nImp; ++i) {
            const Cube& c = imp[size_t(i)];
            const int gain = std::popcount(c.covers & left);
            const int cost = std::popcount(unsigned(c.pos)) + std::popcount(unsigned(c.neg)) + 1;
            if (gain && (best < 0 || gain * bestCost > bestGain * cost ||
                         (gain * bestCost == bestGain * cost && cost < bestCost))) {
                best = i;
                bestGain = gain;
                bestCost = cost;
            }
        }
        const Cube& c = imp[size_t(best)];
        r.pos[r.n] = c.pos;
        r.neg[r.n] = c.neg;
        ++r.n;
        left &= ~c.covers;
    }
    return r;
}

// The on-set of a birth / survival rule; bit n of born and survive: n live neighbours.
constexpr uint32_t birthSurvivalOn(unsigned born, unsigned survive)
{
    uint32_t on = 0;
    for (unsigned n = 0; n <= 8; ++n) {
        if (born >> n & 1)
            on |= totalInput(n, false);
        if (survive >> n & 1)
            on |= totalInput(n + 1, true);
    }
    return on;
}

constexpr unsigned neighbourCounts(const char* digits)
{
    unsigned m = 0;
    for (; *digits; ++digits)
        m |= 1u << (*digits - '0');
    return m;
}

// Rules common enough to have their circuits compiled in; any other totalistic function
// evaluates its lists of totals instead (the same bytes, somewhat slower).
constexpr std::array<uint32_t, 12> compiledTotalCircuits = {
    birthSurvivalOn(neighbourCounts("3"), neighbourCounts("23")),         // Life
    birthSurvivalOn(neighbourCounts("36"), neighbourCounts("23")),        // HighLife
    birthSurvivalOn(neighbourCounts("3678"), neighbourCounts("34678")),   // Day & Night
    birthSurvivalOn(neighbourCounts("2"), neighbourCounts("")),           // Seeds
    birthSurvivalOn(neighbourCounts("3"), neighbourCounts("012345678")),  // Life without death
    birthSurvivalOn(neighbourCounts("34"), neighbourCounts("34")),        // 34 Life
    birthSurvivalOn(neighbourCounts("1357"), neighbourCounts("1357")),    // Replicator
    birthSurvivalOn(neighbourCounts("3"), neighbourCounts("12345")),      // Maze
    birthSurvivalOn(neighbourCounts("368"), neighbourCounts("245")),      // Morley
    birthSurvivalOn(neighbourCounts("36"), neighbourCounts("125")),       // 2x2
    birthSurvivalOn(neighbourCounts("35678"), neighbourCounts("5678")),   // Diamoeba
    birthSurvivalOn(neighbourCounts("4678"), neighbourCounts("35678")),   // Anneal
};

// The index in compiledTotalCircuits, or -1.
constexpr int compiledTotalCircuit(uint32_t on)
{
    on &= possibleTotalInputs;
    for (size_t i = 0; i < compiledTotalCircuits.size(); ++i)
        if (compiledTotalCircuits[i] == on)
            return int(i);
    return -1;
}
