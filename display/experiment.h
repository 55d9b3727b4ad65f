// The two saves the shell performs itself rather than one object: an experiment (the rule
// with the world's pattern and palette in one file) and the world as a Windows bitmap file.
// Both work on the global rule, map and screen, report their own failures and replace the
// target only when the whole file was written. The explorer writes its finds with the same
// experiment writer, from a rule and a map of its own.
#pragma once

#include "display/palette.h"
#include "engine/boolean.h"

class rule;
class map;

// Rule with its experiment records, then the world as a compressed binary pattern (an
// uncompressed one when the compressed form would not fit its length field), then the
// palette as text; bytes 1-4 and 6-9 receive the offsets of the pattern and the palette.
// The pattern is the 320 x 200 world: a world of another size is refused (with a message
// here, silently by writeExperimentFile) and no file is written.
Boolean saveExperiment(const char* name);
// The same file from any rule and map, with the current palette (vgapal): what
// saveExperiment writes, without naming the rule after the file. The map's border is
// cleared on the way.
Boolean writeExperiment(const char* name, const rule& r, map& m);
// The same save with the palette given, reporting nothing (for worker threads, which may
// not use the message sink): false when it cannot be made. durable false does not wait for
// the file to reach the disk, for files that can be made again.
bool writeExperimentFile(const char* name, const rule& r, map& m, const PaletteTable& palette, bool durable);

// A 14-byte file header followed by the screen's packed DIB of the current plane.
Boolean savePatternBitmap(const char* name);
