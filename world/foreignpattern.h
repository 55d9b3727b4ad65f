// Other programs' patterns and the world: placing what a reader made of a file (a neutral
// interop::ForeignPattern) in a world, with the file's rule, palette and generation for the
// program's own world, and writing the world in those formats. The readers and writers
// themselves are interop/; this file is where they meet the program's map, rule and screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/boolean.h"
#include "engine/geometry.h"
#include "interop/pattern.h"

class map;

// The states of a w x h world (row by row) with pattern p in it: the file's origin at the
// world's middle cell when every live cell lands inside that way (so files of this
// program come back exactly), else the box of the live cells centred. cropped: the box is
// larger than the world, and the cells beyond its edges were left out.
std::vector<uint8_t> placeForeignPattern(const interop::ForeignPattern& p, int w, int h, bool& cropped);

// Loads the bytes of a foreign pattern file (name gives the format by extension and names
// it in messages) into map m. The program's world (amap) also takes the file's rule (see
// rules/foreignrule.h), palette and generation; any other map, such as the explorer's,
// takes the cells only. True also when a warning was given (cells cropped, the file's rule
// not buildable); on failure a message names the problem and nothing has changed.
Boolean loadForeignPattern(map& m, const char* name, const std::vector<uint8_t>& data);

// Load Pattern of a foreign file into the program's world.
Boolean loadPatternFile(const char* path);

// The world a pattern gives itself when it sets the world's size (kineta-cli --size fit,
// Python): its own size (interop::ForeignPattern::ownWidth), each side clamped to
// Geometry::MIN_SIDE..MAX_SIDE; a larger pattern is then cropped to its middle.
Geometry fittingGeometry(const interop::ForeignPattern& p);
// Load Pattern into a world of the pattern's own size: any file Load Pattern reads (other
// programs' formats, a bitmap's pixels; a .jcp pattern gives the 320 x 200 world) resizes
// the world first (resizeWorld), then loads. On failure nothing has changed. Leaves
// amap.fitnext clear.
Boolean loadPatternFitting(const char* file);
// What loadPatternFitting would make of a file, without loading it: the world it would
// give, and whether the current world would not take it whole (would crop it, or refuse a
// .jcp pattern), for a front end that offers
// to open a large pattern in a world of its own size. False, with no message, for a file
// Load Pattern would refuse or that holds no size (an experiment).
bool patternFileFit(const char* path, Geometry& fit, bool& croppedHere);
// The largest pattern file the next load reads: interop::maxPatternFile of the world, or
// of the largest world while amap.fitnext is set.
uint64_t patternFileLimit();
// Whether Load Pattern should hand the file to loadForeignPattern.
bool isForeignPatternFile(const char* path);
// The same for text that did not come from a file (the clipboard): RLE or plaintext. False
// with no message (and recognised false) when the text is neither.
Boolean loadPatternText(const std::string& text, bool& recognised);
bool isPatternText(const std::string& text);

// The program's world in a format: text formats as text, PNG as file bytes. False with
// error when the world does not fit the format (a .cells or Life 1.06 file holds only
// states 0 and 1).
bool writeForeignPattern(interop::PatternFormat f, std::vector<uint8_t>& out, std::string& error);
// Save Pattern in a foreign format; replaces the file only when complete, reports failures.
Boolean saveForeignPattern(const char* path, interop::PatternFormat f);
// Save Pattern in any form of interop::PATTERN_FORMS: what every front end's save calls.
Boolean savePatternAs(const char* path, const interop::PatternForm& form);

// The rule name a written file records: the canonical rule string with the world's grid
// (":TW,H" wrapped, ":PW,H" open, ":T320,200" by default), or empty when the rule is not one of those (the
// file then carries interop::NO_RULE_MARK).
std::string recordedRule();
