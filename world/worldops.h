// The world commands the front ends (desktop program, batch tool, Python package) share:
// start-up and seeded world, one headless generation, Random Map, Swap Planes 0 and 1, the
// World menu's type and wrap choices, Random Rule, the Bit Plane Editor's operations and the
// Bit Plane Texture dialog's rows and Apply. They act on the global objects; repainting and
// refreshing dialogs stay with the caller unless noted.
#pragma once

#include <cstdint>

#include <string_view>

#include "engine/boolean.h"
#include "engine/geometry.h"
#include "engine/worldtype.h"

// Seeds the shared generator with seed and RANDBIT's register with seed XOR 0xBEADBACE.
void seedRandomSources(uint32_t seed);
// What creating the main window does to the world: seeds the random sources from tick,
// clears textures and random-input planes, fills plane 0 at random and lays the textures.
void startupWorld(uint32_t tick);
// A seeded start for scripts: the random sources seeded with seed, plane 0 filled at random,
// the textures laid again and the generation count back to 0. Textures and random inputs
// already set are kept.
void seedWorld(uint32_t seed);
// What ending a session does to the world (the batch tool's end, Python's shutdown and
// restart): a movie being recorded is finished, an open population log closed, and the rule
// set back to the identity, which unbinds any evaluator. Call it while the processor and the
// question sink a bound evaluator uses still exist.
void closeWorld();

// What a repaint of the window does besides drawing: the due population record and the
// movie frame. Headless front ends call it where the window would repaint.
void paintWork();
// One generation as the run loop makes it: turn, then paintWork.
void generationStep();
// Up to n generations as that many generationStep calls would leave them: all n at once
// when nothing watches the generations in between (quietTurns, then one paintWork), else
// one. Returns how many ran.
long generationSteps(long n);

// A new empty world of geometry g: a movie being recorded is finished first (its frames
// keep the old size); the rule, palette, wrap mode and textures stay, the
// generation count goes back to 0 (an undo history forgets its steps of the old size when
// next used). False, with the message shown and nothing changed, when memory is short.
Boolean resizeWorld(const Geometry& g);

// Random Map: every byte of the visible block random; generation reset, dialogs refreshed.
void randomMap();
// Swap Planes 0 and 1 over the visible block of the current plane.
void swapPlanes01();
// Random Rule: generation reset, a new random rule, dialogs refreshed.
void randomRule();

// The World menu's commands (world/commands.h): cmd::World1D2 .. cmd::WorldSum4 and
// cmd::WorldEvaluator choose the type, cmd::Wrap toggles the wrap. False for a number that
// is not a world command.
Boolean worldCommand(int cmd);

// The World menu's types as the batch tool, Python and the explorer name them ("2d",
// "sum8", ...), with the command that chooses each and the type it makes unwrapped.
struct WorldTypeChoice {
    const char* name;
    int command;
    WorldType type;
};
extern const WorldTypeChoice WORLD_TYPE_CHOICES[7];
// The choice of that name, or null.
const WorldTypeChoice* worldTypeChoice(std::string_view name);
// The name of the choice a world type belongs to, wrapped or not ("2d" for anything else).
const char* worldTypeName(WorldType t);

// Bit Plane Editor: map plane operations with plane-byte masks S (source) and D
// (destination) over the visible block of the current plane.
enum PlaneOp { PO_AND, PO_OR, PO_XOR, PO_COPY, PO_SWAP };
void planeOperation(PlaneOp op, uint8_t s, uint8_t d);
// Clear, Set and Invert of the planes in m (plane-byte form).
enum PlaneInit { PI_CLEAR, PI_SET, PI_INVERT };
void planeInitialise(PlaneInit op, uint8_t m);
// Random with a percentage (above 50 sets the planes with the complementary density).
void planeRandom(uint8_t m, uint32_t percent);
// Random's density argument for the map: 7 - 7x/50 with x the percentage folded at 50.
int16_t planeRandomDensity(uint32_t percent);
// Buffer transfers: p map planes (plane-byte form), b buffer planes (state form);
// allPlanes moves whole cells.
void bufferStore(uint8_t p, uint8_t b, Boolean allPlanes);
void bufferRecall(uint8_t p, uint8_t b, Boolean allPlanes);
void bufferSwap(uint8_t p, uint8_t b, Boolean allPlanes);

// A run of adjacent planes: the lowest plane and how many; length 0 = none.
struct PlaneRun {
    int16_t start = 0;
    int16_t length = 0;
};
// State-form mask of a run: 2^(s+l) - 2^s, or 0.
uint8_t runMask(PlaneRun run);
// The first run of set bits in a state-form mask.
PlaneRun firstRun(uint8_t stateMask);

// The texture dialog's Apply: density in percent (0..50; more is taken as 50), the four
// rows as runs. Lays the textures and the initial random fill on the current world.
struct TextureSettings {
    PlaneRun initial;     // initial random planes
    PlaneRun input;       // random input planes (each generation)
    PlaneRun horizontal;  // horizontal texture planes
    PlaneRun vertical;    // vertical texture planes
    uint32_t densityPercent = 0;
};
void textureApply(const TextureSettings& t);
// What the texture dialog shows when it opens: the rule's initial random fill and the
// world's random-input planes and textures.
TextureSettings currentTextureSettings();
// The dialog keeps the random rows apart from each other and from both textures; the two
// textures may share planes. False when t breaks that.
bool textureRowsApart(const TextureSettings& t);
