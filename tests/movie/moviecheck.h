// Helpers for the movie tests: frames made in the test, movies written through the movie
// file library, and what ffprobe and ffmpeg make of them. Frames are 320 x 200 index
// bytes, bottom row first, as they are handed to the library.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace moviecheck {

constexpr int W = 320;
constexpr int H = 200;
using Frame = std::vector<uint8_t>;
using ColourTable = std::vector<uint8_t>;  // 256 RGBQUAD: blue, green, red, 0

// A fresh directory for one test's files.
std::string scratchDir();

// Output of a shell command (stdout only); the exit status in *status when given.
std::string run(const std::string& command, int* status = nullptr);
std::string quoted(const std::string& s);

// ffprobe's view of the first video stream: codec_name, pix_fmt, width, height,
// r_frame_rate, nb_frames, nb_read_frames.
std::map<std::string, std::string> probe(const std::string& file);
// The key flag of every packet in order, as ffprobe reads them ("K" or "_").
std::string packetKeys(const std::string& file);

// All frames decoded to rgb24 (top row first), 192,000 bytes each; *errors gets what
// ffmpeg printed at error level. extraInput goes before -i (e.g. "-ss 1"), extraOutput after.
std::vector<uint8_t> decode(const std::string& file, std::string* errors, const std::string& extraInput = "",
                            const std::string& extraOutput = "", const std::string& pixelFormat = "rgb24");

// All frames decoded to their palette indices (top row first), 64,000 bytes each.
std::vector<Frame> decodeIndices(const std::string& file, std::string* errors);

// The rgb24 picture a frame should decode to through a colour table.
std::vector<uint8_t> expectedRgb(const Frame& f, const ColourTable& table);

// Colour tables: distinct colours for every index; or only the colours of the low bit.
ColourTable distinctColours();
// The 1,064-byte uncompressed format for 320 x 200 frames with this colour table.
std::vector<uint8_t> format(const ColourTable& table);

// Frame makers.
Frame lifeSoup(std::mt19937& rng);
Frame lifeStep(const Frame& f);
// Every 2 x 2 quadrant holds at most two of eight random indices: exactly codable, but
// needing the eight-colour blocks.
Frame twoPerQuadrant(std::mt19937& rng);
Frame noise(std::mt19937& rng);

// Writes frames with the movie's settings (15 fps, MSVC, key every 7, quality 6,500), or
// uncompressed through the plain stream; returns the number written before the first
// error, and that error in *err.
int writeMovie(const std::string& file, const std::vector<Frame>& frames, const ColourTable& table,
               uint64_t segmentLimit, uint32_t* err = nullptr, bool compressed = true);

// The RIFF chunks of a file as a flat list "path:fourcc" -> (data offset, size), in order.
struct Chunk {
    std::string path;  // e.g. "RIFF AVI /LIST hdrl/avih"
    uint64_t offset;   // of the data
    uint32_t size;
};
std::vector<Chunk> chunks(const std::vector<uint8_t>& file);
std::vector<uint8_t> readFile(const std::string& file);
uint32_t le32(const uint8_t* p);

}  // namespace moviecheck
