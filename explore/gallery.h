// What an exploration keeps of its finds: each kept candidate as an experiment (the rule,
// its final world and the palette in one .jc that the desktop program loads and runs on;
// in a world of another size than 320 x 200, whose cells a .jc cannot hold, the rule alone
// as K.jc and the final world beside it as an RLE pattern, K.rle, of the world's size),
// a thumbnail of its final world (thumbnails/K.png), and index.html, one page (plots as
// inline SVG, sorting and paging in a few lines of script) that links each thumbnail to its
// experiment. The page shows its finds a page at a time and loads only the thumbnails of
// the page shown, so that tens of thousands of finds open at once. The page is written on the main thread; the experiments and
// thumbnails may be written from worker threads through GalleryFiles.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "display/palette.h"
#include "engine/geometry.h"
#include "engine/worldtype.h"
#include "explore/measure.h"
#include "explore/results.h"

// A kept find with what its page and experiment need.
struct KeptFind {
    const ResultRow* row;
    std::string experiment;  // path relative to the page
    std::string thumbnail;   // the same for its thumbnail
    std::string pattern;     // the same for its final world as a pattern of its own; empty
                             // when the experiment holds it
};

// Finds a page of the gallery shows at once.
constexpr size_t GALLERY_PAGE = 200;

// The world as a PNG (8-bit indexed, 320 x 200, in palette) for the page, which shows it
// at half size; empty if it cannot be made. A world of another size (its plane laid out by
// g) is scaled to fit the picture, its sides' ratio kept and the rest state 0: enlarged by
// a whole factor, or reduced by whole blocks of cells, each pixel the commonest non-zero
// state of its block (so that lone live cells stay seen), 0 where the block is empty.
std::string thumbnailPng(const uint8_t* plane, const PaletteTable& palette, const Geometry& g = Geometry());
// The 320 x 200 picture's states that thumbnailPng writes, row by row.
std::vector<uint8_t> thumbnailStates(const uint8_t* plane, const Geometry& g);
// The world-type request an experiment carries for these settings.
WorldType worldRequest(const RunSettings& s);
// Writes the experiment with palette, replacing the file only once all of it is written;
// false (reporting nothing) when it cannot. durable false does not wait for the file to
// reach the disk.
bool writeExperiment(const std::string& path, const uint8_t* table, const std::string& name, WorldType world,
                     const uint8_t* plane, const PaletteTable& palette, bool durable = true);
// The experiments and thumbnails of the finds that may be kept (complex and chaotic),
// written as they are found, by the worker thread that ran each, so that the gallery need
// not run them again. Both show the palette the object was given. Only the files this
// object wrote are trusted later: finds of an earlier, interrupted run are run again.
class GalleryFiles {
public:
    GalleryFiles(std::string out, WorldType world, const PaletteTable& palette, const Geometry& size = Geometry())
        : out(std::move(out)), world(world), palette(palette), size(size)
    {
    }
    static bool mayKeep(const Measures& m);
    static std::string experimentName(uint64_t k);  // relative to the results folder
    static std::string thumbnailName(uint64_t k);
    static std::string patternName(uint64_t k);  // the final world of a world not 320 x 200
    // Whether the finds' final worlds go into patterns of their own (worlds not 320 x 200).
    bool separatePatterns() const { return !size.isDefault(); }
    // Creates the folders; false (with nothing written) when it cannot.
    bool prepare() const;
    // Any thread: the find's experiment (the table and its final world) and thumbnail.
    void write(const ResultRow& r, const uint8_t* table, const uint8_t* plane);
    bool has(uint64_t k) const;
    // The first write that failed, if any.
    std::string failure() const;

private:
    std::string out;
    WorldType world;
    PaletteTable palette;
    Geometry size;
    mutable std::mutex mu;
    std::set<uint64_t> written;
    std::string failed;
};

// The page: a header line, the class counts of every row, and one table row per find.
std::string galleryHtml(const std::string& title, const std::vector<ResultRow>& rows,
                        const std::vector<KeptFind>& finds);
