// VideoOneEncoder: compresses 8-bit palettised frames into the Microsoft Video 1 (8-bit)
// form, 4 x 4 blocks at a time. It keeps the frame a decoder holds after each frame, so
// delta frames skip and approximate against what is really on screen, never against the
// source. Invariants: width and height are multiples of 4; blocks with at most two
// colours in each 2 x 2 quadrant are always coded exactly; the first frame and every
// keyFrameEvery-th after it are key frames (no skipped blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VideoOneEncoder {
public:
    // colourTable: 256 RGBQUAD entries (blue, green, red, 0), the colours the indices
    // stand for; the encoder copies it. quality is 0..10,000 (higher keeps more detail).
    VideoOneEncoder(uint16_t width, uint16_t height, const uint8_t colourTable[1024], uint32_t quality,
                    uint32_t keyFrameEvery);

    // Encodes one frame (width x height index bytes, bottom row first) into out, which is
    // replaced. Returns true when the frame is a key frame.
    bool encode(const uint8_t* frame, std::vector<uint8_t>& out);

    // The sum over a block's 16 pixels of the squared red, green and blue differences
    // (8-bit components) that a quality setting tolerates before a cheaper coding or a
    // skip is refused. 0 at quality 10,000: then every block gets its closest coding.
    static uint32_t errorThreshold(uint32_t quality);

    // The largest frame encode can produce for this size (every block with 8 colours).
    static size_t maxFrameBytes(uint16_t width, uint16_t height);

    // Squared colour distance of two indices through the colour table.
    uint32_t distance(uint8_t a, uint8_t b) const;

    uint16_t width() const { return w; }
    uint16_t height() const { return h; }

private:
    struct Coded;
    void codeLossy(const uint8_t px[16], Coded& c) const;
    uint32_t blockError(const uint8_t px[16], const uint8_t shown[16]) const;

    uint16_t w, h;
    uint32_t keyEvery;
    uint32_t threshold;
    uint32_t frameNumber = 0;
    uint8_t rgb[256][3];
    std::vector<uint8_t> held;  // what a decoder shows now, same layout as a frame
    std::vector<uint8_t> work;  // room for the largest frame
};
