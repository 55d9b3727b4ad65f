/*
 * The shared mutable palette and its reset to the compile-time default.
 */
#include "display/palette.h"

PaletteTable vgapal = defaultPalette;

void resetPalette() { vgapal = defaultPalette; }
