// The colour palette: vgapal holds the current 256 colours, indexed by state, as 6-bit
// red, green and blue (0..63). Palette files, bitmap import and the histogram grouping
// read or replace it; the screen turns it into a device palette. defaultPalette is the
// content at start, computed at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

using PaletteTable = std::array<std::array<uint8_t, 3>, 256>;

extern PaletteTable vgapal;

// A 6-bit component as an 8-bit one, truncated (63 -> 255, 32 -> 129, 1 -> 4).
constexpr uint8_t colour8(uint8_t v) { return uint8_t(unsigned(v) * 255u / 63u); }

// An 8-bit component back to 6 bits, truncated (255 -> 63, 129 -> 31).
constexpr uint8_t colour6(uint8_t v) { return uint8_t(unsigned(v) * 63u / 255u); }

// States 0..7 are the eight corners of the colour cube; 8..255 walk a hue circle from red
// through yellow, green, cyan, blue and magenta back towards red in 248 steps of 378/248.
constexpr PaletteTable makeDefaultPalette()
{
    PaletteTable p{};
    constexpr uint8_t corners[8][3] = {{0, 0, 0},   {0, 63, 0},  {0, 0, 63},  {63, 0, 0},
                                       {63, 63, 0}, {0, 63, 63}, {63, 0, 63}, {63, 63, 63}};
    for (int i = 0; i < 8; ++i)
        p[i] = {corners[i][0], corners[i][1], corners[i][2]};
    for (int i = 8; i < 256; ++i) {
        // t = k * 378 / 248 exactly; everything below works on 248 t to stay in integers.
        const int t248 = (i - 8) * 378;
        const int s = t248 / (63 * 248);
        auto fl = [](int num) { return uint8_t(num / 248); };  // num >= 0 in every use
        switch (s) {
        case 0: p[i] = {63, fl(t248), 0}; break;
        case 1: p[i] = {fl(126 * 248 - t248), 63, 0}; break;
        case 2: p[i] = {0, 63, fl(t248 - 126 * 248)}; break;
        case 3: p[i] = {0, fl(252 * 248 - t248), 63}; break;
        case 4: p[i] = {fl(t248 - 252 * 248), 0, 63}; break;
        default: p[i] = {63, 0, fl(378 * 248 - t248)}; break;
        }
    }
    return p;
}

inline constexpr PaletteTable defaultPalette = makeDefaultPalette();

static_assert(defaultPalette[8] == std::array<uint8_t, 3>{63, 0, 0});
static_assert(defaultPalette[50] == std::array<uint8_t, 3>{61, 63, 0});
static_assert(defaultPalette[255] == std::array<uint8_t, 3>{63, 0, 1});

// Writes pal at the stream's current position as a palette file: text (the layout palette
// files and experiments hold) or binary. False on a write error; reports nothing.
bool writePaletteTable(std::FILE* f, const PaletteTable& pal, bool binmode);

// Puts the default palette back into vgapal.
void resetPalette();
