// The movie file library: writes a RIFF AVI file holding one 8-bit video stream, frame by
// frame, compressed with Video 1 (display/msvideo1.h) or stored as it comes. A file, its stream and the compressed
// stream made from it share one writer, which finishes the file (index, sizes, counts)
// when the last of them is released. After every frame the headers already describe the
// frames on disk, and a failed write cuts the file back to the last whole frame and
// finishes it there, so whatever was written stays playable. A file grows past the
// first 1 GiB RIFF in further AVIX segments with OpenDML indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Result codes of the library's calls: 0 is success, the rest are the usual AVI codes.
enum AviError : uint32_t {
    AVIERR_OK = 0,
    AVIERR_UNSUPPORTED = 0x80044065,
    AVIERR_BADFORMAT = 0x80044066,
    AVIERR_MEMORY = 0x80044067,
    AVIERR_BADFLAGS = 0x80044069,
    AVIERR_BADPARAM = 0x8004406A,
    AVIERR_BADSIZE = 0x8004406B,
    AVIERR_FILEWRITE = 0x8004406E,
    AVIERR_FILEOPEN = 0x8004406F,
    AVIERR_NOCOMPRESSOR = 0x80044071,
};

constexpr uint32_t aviFourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The library's version: high 16 bits major.minor as 0x010A for 1.10.
uint32_t aviLibraryVersion();

constexpr uint32_t kAviModeWriteCreate = 0x1001;
constexpr uint32_t kAviKeyFrameFlag = 0x10;       // a written sample is a key frame
constexpr uint32_t kAviCompressKeyFrames = 0x04;  // dwKeyFrameEvery is valid
constexpr uint32_t kAviCompressValid = 0x08;      // the options are valid at all
// A RIFF segment never grows beyond this; later frames go into the next one.
constexpr uint64_t kAviSegmentLimit = uint64_t(1) << 30;

struct AviStreamInfo {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwFlags = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;
    uint32_t dwQuality = 0;
    uint32_t dwSuggestedBufferSize = 0;
    int16_t rcFrame[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

struct AviCompressOptions {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwKeyFrameEvery = 0;
    uint32_t dwQuality = 0;
    uint32_t dwFlags = 0;
};

class AviWriter;
class VideoOneEncoder;
struct AviStream;

// An AVI file opened for writing; releasing it (deleting) lets the writer finish the file
// once its streams are released too.
struct AviFile {
public:
    // Creates or truncates name. mode must be kAviModeWriteCreate. segmentLimit bounds
    // each RIFF segment (tests use small ones); null with err set on failure.
    static std::unique_ptr<AviFile> open(const char* name, uint32_t mode, AviError& err,
                                         uint64_t segmentLimit = kAviSegmentLimit);
    ~AviFile();

    // The file's one video stream ("vids"); a second stream is refused.
    std::unique_ptr<AviStream> createStream(const AviStreamInfo& info, AviError& err);

private:
    explicit AviFile(std::shared_ptr<AviWriter> w);
    std::shared_ptr<AviWriter> writer;
};

// A video stream of the file. As created it stores frames as they come (8-bit, '00db');
// the compressed stream made from it stores them as Video 1 ('00dc'). Only one of the two
// can be given a format: that one is the stream the file holds.
struct AviStream {
public:
    // A compressed stream over source; only handler "MSVC" (or "CRAM") is available.
    static std::unique_ptr<AviStream> makeCompressed(AviStream& source, const AviCompressOptions& options,
                                                     AviError& err);
    ~AviStream();

    const AviStreamInfo& info() const { return streamInfo; }

    // The uncompressed frame format at position 0: a 40-byte BITMAPINFOHEADER for 8 bits
    // per pixel, uncompressed, width and height multiples of 4 (at most 4,096), and its
    // colour table of 256 RGBQUAD entries. Writes the file's headers.
    AviError setFormat(int32_t pos, const uint8_t* format, uint32_t length);

    // One uncompressed frame (bottom row first) at position pos, which must be the next
    // frame; samples must be 1 and length the frame size. flags are ignored: a compressed
    // stream follows its key frame interval, an uncompressed one has only key frames.
    AviError write(int32_t pos, int32_t samples, const uint8_t* data, uint32_t length, uint32_t flags);

private:
    friend struct AviFile;
    AviStream(std::shared_ptr<AviWriter> w, const AviStreamInfo& i, const AviCompressOptions* o);
    std::shared_ptr<AviWriter> writer;
    AviStreamInfo streamInfo;
    bool compressed;
    AviCompressOptions options;
    uint32_t frameBytes = 0;  // set with the format
    std::unique_ptr<VideoOneEncoder> encoder;
    std::vector<uint8_t> coded;
};
