// The Edit commands that exchange pictures with the system clipboard. Copy Map offers the
// world as an image other programs paste and, for pasting back exactly, as a bitmap file
// (image/bmp) with the palette beside it; Paste prefers that form and otherwise converts
// whatever image is there to 8 bits with a colour table before loading it into the world.
#pragma once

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
