// The Edit commands that exchange pictures with the system clipboard. Copy Map offers the
// world as an image other programs paste and, for pasting back exactly, as a bitmap file
// (image/bmp) with the palette beside it; Paste prefers that form and otherwise converts
// whatever image is there to 8 bits with a colour table before loading it into the world.
#pragma once

#include <cstdint>
#include <vector>

class QWidget;
class WorldView;

// MIME type of the exact 6-bit palette put beside a copied world.
inline constexpr const char* PaletteMimeType = "application/x-kineta-palette";

// Copy Screen: the picture as shown, at the view's size, histogram included.
void copyScreen(WorldView* view);
// Copy Map: the world, one pixel per cell, with its palette.
void copyMap();
// Paste: loads the clipboard's picture into the world.
void paste();
// Whether the clipboard holds RLE or plaintext pattern text, which Paste also takes.
bool clipboardHoldsPatternText();
// Whether the clipboard holds a picture Paste can take.
bool clipboardHoldsImage();

// The pattern text on the clipboard as a block of states, trimmed to its live cells; false
// (nothing changed) when there is none.
bool clipboardBlock(std::vector<uint8_t>& states, int& w, int& h);
// A w x h block of states to the clipboard, as RLE text (with the rule) and as a picture.
void copyBlock(const std::vector<uint8_t>& states, int w, int h);
