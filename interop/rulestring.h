// Rule strings of the wider cellular-automaton world: Life-like B/S and S/B rules (with the
// von Neumann and hexagonal neighbourhoods), isotropic non-totalistic rules in Hensel
// notation, MAP strings and Generations rules, each with an optional bounded-grid suffix.
// A parsed string becomes a RuleSpec (which neighbourhoods give birth or survival, and how
// many states); fillTable turns that into a 64K table for the two-dimensional eight-neighbour
// world. Nothing here touches the program's globals: the program's rule as a rule string
// is rules/rulestrings.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/boolean.h"

namespace interop {

enum class GridWrap { None, Torus, Plane };

struct RuleSpec {
    // Entry (alive << 8) | neighbours: 1 when such a cell is alive in the next generation.
    // The neighbour byte has the kernel's bit order: NW, N, NE, SW, S, SE, W, E from bit 7.
    std::array<uint8_t, 512> next{};
    int states = 2;  // Generations C; 2 for two-state rules
    GridWrap wrap = GridWrap::None;
    int gridW = 0, gridH = 0;  // the bounded grid's size, 0 without one
    std::string name;          // canonical form, suffix included
    std::string bare;          // canonical form without the bounded-grid suffix
};

// Parses text. False, with error saying what is wrong ("B9 is not a neighbour count"),
// when it is not a rule this program can build.
bool parseRuleString(const std::string& text, RuleSpec& spec, std::string& error);

// Whether a name given where a rule file is expected is meant as a rule string: it has
// the shape of one and no file of that name exists.
bool looksLikeRuleString(const char* name);

// Writes the 65536 entries. Two-state: 0x80 or 0 from plane 0 of the cell and its
// neighbours. Generations: alive 0x80, dying state d (2..C-1) our state 2(d-1).
void fillTable(const RuleSpec& spec, uint8_t* table);

// Builds a table from text without touching any global: the entry point for front ends
// that keep their own tables. False with error when the text is not a buildable rule.
bool buildRuleFromString(const std::string& text, uint8_t* table, RuleSpec& spec, std::string& error);

// Generations states: the foreign state d (0 dead, 1 alive, 2..C-1 dying) as our state and
// back. Two-state rules keep states as they are. ourState returns -1 for a state the rule
// cannot hold; foreignState returns -1 for one of ours that has no foreign counterpart.
int ourState(const RuleSpec& spec, int d);
int foreignState(const RuleSpec& spec, int s);
// A world's states as a file of the rule's format holds them: with a Generations spec every
// state translated by foreignState; when one has no counterpart, the states stay ours and
// ruleName is cleared, so the file names no rule it does not follow.
void toForeignStates(const RuleSpec* spec, std::vector<uint8_t>& cells, std::string& ruleName);

// Whether text is the name of a rule that Golly defines in a rule file of its own
// (WireWorld, Banks-I, LifeHistory:T30,20): a plain name, perhaps with a grid, that is not a
// rule string.
bool isGollyRuleName(const std::string& text);

// Entries of the lookup table fillTable writes.
constexpr size_t TABLE_ENTRIES = 65536;

}  // namespace interop
