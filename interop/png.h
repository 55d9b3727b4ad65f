// PNG pictures as patterns, through libpng: 1-, 2-, 4- and 8-bit indexed images (pixel =
// state, the palette becomes the colour palette), grey images (grey level = state) and RGB
// or RGBA images of at most 256 colours (states in the order the colours first appear,
// top row first). Placed as a bitmap is: centred, a larger one cut to its middle. Written
// as an 8-bit indexed 320 x 200 image whose palette is the colour palette.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interop/pattern.h"

namespace interop {

// Bounded by a world of worldW x worldH cells (the picture itself by its pixel limit).
bool readPng(const uint8_t* data, size_t len, ForeignPattern& out, std::string& error, int worldW = WORLD_W,
             int worldH = WORLD_H);
// states: a w x h world; palette: 256 colours of 8-bit components.
bool writePng(const std::vector<uint8_t>& states, int w, int h, const std::vector<std::array<uint8_t, 3>>& palette,
              std::vector<uint8_t>& file, std::string& error);
// The same for the 320 x 200 world.
bool writePng(const std::vector<uint8_t>& states, const std::vector<std::array<uint8_t, 3>>& palette,
              std::vector<uint8_t>& file, std::string& error);

}  // namespace interop
