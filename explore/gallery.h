// What an exploration keeps of its finds: each kept candidate as an experiment (the rule,
// its final world and the palette in one .jc that the desktop program loads and runs on),
// a thumbnail of its final world, and index.html, one self-contained page (thumbnails as
// data URIs, plots as inline SVG, sorting in a few lines of script) that links each
// thumbnail to its experiment. Runs on the main thread only: it writes through the core's
// rule, map and screen objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explore/measure.h"
#include "explore/results.h"

// A kept find with what its page and experiment need.
struct KeptFind {
    const ResultRow* row;
    std::string experiment;  // path relative to the page
    std::string png;         // thumbnail file bytes
};

// The world as a PNG (8-bit indexed, 320 x 200, the current palette) for the page, which
// shows it at half size; empty if it cannot be made.
std::string thumbnailPng(const uint8_t* plane);
// The world-type request an experiment carries for these settings.
int8_t worldRequest(const RunSettings& s);
// Writes the experiment as Save Experiment does (display/experiment.h), in one save that
// leaves what was at path when it fails; false, with the core's message given, then.
bool writeExperiment(const std::string& path, const uint8_t* table, const std::string& name, int8_t world,
                     const uint8_t* plane);
// The page: a header line, the class counts of every row, and one table row per find.
std::string galleryHtml(const std::string& title, const std::vector<ResultRow>& rows,
                        const std::vector<KeptFind>& finds);
