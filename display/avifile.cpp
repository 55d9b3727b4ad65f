#include "display/avifile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "display/msvideo1.h"

// File layout (all numbers little-endian):
//
//   RIFF 'AVI '
//     LIST 'hdrl'
//       avih                       main header
//       LIST 'strl'
//         strh                     'vids', handler, rate, length
//         strf                     BITMAPINFOHEADER + 256 RGBQUAD, compression 'CRAM'
//         JUNK / indx              room for the OpenDML super index
//       JUNK / LIST 'odml' dmlh    room for the OpenDML total frame count
//     LIST 'movi'  00dc ... [ix00]
//     idx1
//   RIFF 'AVIX'  LIST 'movi'  00dc ... ix00        (only past the first segment)
//
// The header block has a fixed size, so the positions of the fields patched after every
// frame are constants. The two reserved chunks turn into their OpenDML forms only when a
// second segment begins, so small files are plain AVI 1.0 files.

namespace {

constexpr uint32_t kSuperIndexSlots = 256;
constexpr uint32_t kSuperIndexBytes = 24 + 16 * kSuperIndexSlots;
constexpr uint32_t kDmlhBytes = 248;
constexpr uint32_t kFormatBytes = 40 + 1024;

// Positions in the header block.
constexpr uint64_t kRiffSize = 4;
constexpr uint64_t kAvihTotalFrames = 48;
constexpr uint64_t kStrhLength = 140;
constexpr uint64_t kIndxChunk = 1236;
constexpr uint64_t kOdmlChunk = kIndxChunk + 8 + kSuperIndexBytes;
constexpr uint64_t kDmlhTotalFrames = kOdmlChunk + 8 + 12;
constexpr uint64_t kFirstMovi = kOdmlChunk + 8 + 4 + 8 + kDmlhBytes;
constexpr uint64_t kFirstFrame = kFirstMovi + 12;

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t kNotKeyFrame = 0x80000000u;  // standard index: size bit for delta frames

class Bytes {
public:
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void u64(uint64_t v)
    {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void fcc(const char* s) { u32(aviFourcc(s[0], s[1], s[2], s[3])); }
    void raw(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    size_t size() const { return b.size(); }
};

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

uint32_t aviLibraryVersion() { return 0x010A0000u; }

class AviWriter {
public:
    AviWriter(std::FILE* file, std::string name, uint64_t limit) : f(file), path(std::move(name)), segmentLimit(limit)
    {
    }
    ~AviWriter() { finish(); }

    bool streamCreated = false;

    bool failed() const { return broken; }

    // Ends the file where it stands, for a frame that could not even be encoded.
    AviError abandon(AviError why)
    {
        if (!broken)
            fail();
        return why;
    }
    uint32_t frames() const { return total; }

    // compressed: frames are Video 1 ('00dc'), else the 8-bit frames themselves ('00db').
    AviError begin(const AviStreamInfo& info, const uint8_t* fmt, uint16_t width, uint16_t height, bool compressed)
    {
        if (broken)
            return AVIERR_FILEWRITE;
        if (begun)
            return AVIERR_UNSUPPORTED;
        stream = info;
        std::memcpy(format, fmt, kFormatBytes);
        chunkId = compressed ? "00dc" : "00db";
        // What is stored is the compressed form of the frames the caller described.
        if (compressed)
            putLe32(format + 16, aviFourcc('C', 'R', 'A', 'M'));
        w = width;
        h = height;
        firstRiffEnd = firstMoviEnd = kFirstFrame;
        std::vector<uint8_t> header = buildHeader();
        if (header.size() != kFirstFrame || !put(0, header.data(), header.size())) {
            fail();
            return AVIERR_FILEWRITE;
        }
        begun = true;
        end = kFirstFrame;
        return AVIERR_OK;
    }

    AviError writeFrame(const uint8_t* data, uint32_t length, bool key)
    {
        if (broken)
            return AVIERR_FILEWRITE;
        if (!begun)
            return AVIERR_BADFORMAT;
        const uint64_t chunk = 8 + uint64_t(length) + (length & 1);
        if (!fits(chunk)) {
            // A segment that cannot take even one frame, or no room left in the super
            // index (256 segments), ends the recording like a full disk.
            if (seg.index.empty() || supers.size() + 1 >= kSuperIndexSlots || !nextSegment() || !fits(chunk)) {
                fail();
                return AVIERR_FILEWRITE;
            }
        }
        try {
            buf.resize(chunk);
        } catch (const std::bad_alloc&) {
            return abandon(AVIERR_MEMORY);
        }
        putLe32(buf.data(), aviFourcc(chunkId[0], chunkId[1], chunkId[2], chunkId[3]));
        putLe32(buf.data() + 4, length);
        std::memcpy(buf.data() + 8, data, length);
        if (length & 1)
            buf[8 + length] = 0;
        if (!put(end, buf.data(), buf.size())) {
            fail();
            return AVIERR_FILEWRITE;
        }
        seg.index.push_back(Entry{end, length, key});
        end += chunk;
        ++total;
        if (first()) {
            firstRiffEnd = firstMoviEnd = end;
            firstCount = total;
        }
        maxChunk = std::max(maxChunk, length);
        if (!patchCounts()) {
            fail();
            return AVIERR_FILEWRITE;
        }
        return AVIERR_OK;
    }

private:
    struct Entry {
        uint64_t pos;  // of the chunk header
        uint32_t size;
        bool key;
    };
    struct Segment {
        uint64_t riff;  // position of its RIFF header
        uint64_t movi;  // position of its LIST 'movi' header
        std::vector<Entry> index;
    };
    struct Super {
        uint64_t pos;  // of the segment's ix00 chunk
        uint32_t size;
        uint32_t frames;
    };

    static void putLe32(uint8_t* p, uint32_t v)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }

    bool first() const { return seg.riff == 0; }

    static uint64_t stdIndexBytes(size_t n) { return 32 + 8 * uint64_t(n); }
    static uint64_t idx1Bytes(size_t n) { return 8 + 16 * uint64_t(n); }

    // Whether a chunk still fits in the current segment with the indexes it must end with.
    bool fits(uint64_t chunk) const
    {
        const size_t n = seg.index.size() + 1;
        uint64_t need = end + chunk + stdIndexBytes(n) - seg.riff;
        if (first())
            need += idx1Bytes(n);
        return need <= segmentLimit;
    }

    bool put(uint64_t pos, const void* p, size_t n)
    {
        if (!f || pos > uint64_t(LONG_MAX))
            return false;
        if (std::fseek(f, long(pos), SEEK_SET) != 0)
            return false;
        return std::fwrite(p, 1, n, f) == n;
    }

    bool put32(uint64_t pos, uint32_t v)
    {
        uint8_t b[4];
        putLe32(b, v);
        return put(pos, b, 4);
    }

    std::vector<uint8_t> buildHeader() const
    {
        Bytes b;
        const uint32_t strlBytes = 4 + (8 + 56) + (8 + kFormatBytes) + (8 + kSuperIndexBytes);
        const uint32_t odmlBytes = 4 + 8 + kDmlhBytes;
        const uint32_t hdrlBytes = 4 + (8 + 56) + (8 + strlBytes) + (8 + odmlBytes);
        const uint32_t suggested = std::max(stream.dwSuggestedBufferSize, maxChunk + 8);

        b.fcc("RIFF");
        b.u32(uint32_t(firstRiffEnd - 8));
        b.fcc("AVI ");
        b.fcc("LIST");
        b.u32(hdrlBytes);
        b.fcc("hdrl");

        b.fcc("avih");
        b.u32(56);
        b.u32(uint32_t((uint64_t(1000000) * stream.dwScale + stream.dwRate / 2) / stream.dwRate));
        b.u32(uint32_t(uint64_t(maxChunk) * stream.dwRate / stream.dwScale));
        b.u32(0);  // padding granularity
        b.u32(indexed ? AVIF_HASINDEX : 0);
        b.u32(firstCount);
        b.u32(0);  // initial frames
        b.u32(1);  // streams
        b.u32(suggested);
        b.u32(w);
        b.u32(h);
        b.zeros(16);

        b.fcc("LIST");
        b.u32(strlBytes);
        b.fcc("strl");
        b.fcc("strh");
        b.u32(56);
        b.u32(stream.fccType);
        b.u32(stream.fccHandler);
        b.u32(stream.dwFlags);
        b.u16(0);  // priority
        b.u16(0);  // language
        b.u32(0);  // initial frames
        b.u32(stream.dwScale);
        b.u32(stream.dwRate);
        b.u32(0);  // start
        b.u32(total);
        b.u32(suggested);
        b.u32(stream.dwQuality);
        b.u32(0);  // sample size: varies
        for (int16_t v : stream.rcFrame)
            b.u16(uint16_t(v));
        b.fcc("strf");
        b.u32(kFormatBytes);
        b.raw(format, kFormatBytes);

        if (supers.empty()) {
            b.fcc("JUNK");
            b.u32(kSuperIndexBytes);
            b.zeros(kSuperIndexBytes);
        } else {
            b.fcc("indx");
            b.u32(kSuperIndexBytes);
            b.u16(4);  // longs per entry
            b.u8(0);   // sub type
            b.u8(0);   // an index of indexes
            b.u32(uint32_t(supers.size()));
            b.fcc(chunkId);
            b.zeros(12);
            for (const Super& s : supers) {
                b.u64(s.pos);
                b.u32(s.size);
                b.u32(s.frames);
            }
            b.zeros(16 * (kSuperIndexSlots - supers.size()));
        }

        b.fcc(supers.empty() ? "JUNK" : "LIST");
        b.u32(odmlBytes);
        b.fcc("odml");
        b.fcc("dmlh");
        b.u32(kDmlhBytes);
        b.u32(total);
        b.zeros(kDmlhBytes - 4);

        b.fcc("LIST");
        b.u32(uint32_t(firstMoviEnd - kFirstMovi - 8));
        b.fcc("movi");
        return b.b;
    }

    std::vector<uint8_t> stdIndex(const Segment& s) const
    {
        Bytes b;
        b.fcc("ix00");
        b.u32(uint32_t(stdIndexBytes(s.index.size()) - 8));
        b.u16(2);  // longs per entry
        b.u8(0);   // sub type
        b.u8(1);   // an index of chunks
        b.u32(uint32_t(s.index.size()));
        b.fcc(chunkId);
        b.u64(s.movi);
        b.u32(0);
        for (const Entry& e : s.index) {
            b.u32(uint32_t(e.pos + 8 - s.movi));  // points at the chunk's data
            b.u32(e.size | (e.key ? 0 : kNotKeyFrame));
        }
        return b.b;
    }

    std::vector<uint8_t> idx1(const Segment& s) const
    {
        Bytes b;
        b.fcc("idx1");
        b.u32(uint32_t(16 * s.index.size()));
        for (const Entry& e : s.index) {
            b.fcc(chunkId);
            b.u32(e.key ? kAviKeyFrameFlag : 0);
            b.u32(uint32_t(e.pos - (s.movi + 8)));  // from the 'movi' tag
            b.u32(e.size);
        }
        return b.b;
    }

    // The sizes and counts that change with every frame.
    bool patchCounts()
    {
        if (first())
            return put32(kRiffSize, uint32_t(firstRiffEnd - 8)) &&
                   put32(kFirstMovi + 4, uint32_t(firstMoviEnd - kFirstMovi - 8)) &&
                   put32(kAvihTotalFrames, firstCount) && put32(kStrhLength, total);
        return put32(seg.riff + 4, uint32_t(end - seg.riff - 8)) && put32(seg.movi + 4, uint32_t(end - seg.movi - 8)) &&
               put32(kStrhLength, total) && put32(kDmlhTotalFrames, total);
    }

    bool rewriteHeader()
    {
        std::vector<uint8_t> header = buildHeader();
        return put(0, header.data(), header.size()) && patchCounts();
    }

    // Ends the current segment with its indexes and opens an AVIX segment after it.
    bool nextSegment()
    {
        Bytes b;
        const uint64_t ixPos = end;
        std::vector<uint8_t> ix = stdIndex(seg);
        b.raw(ix.data(), ix.size());
        const uint64_t moviEnd = ixPos + ix.size();
        if (first()) {
            std::vector<uint8_t> old = idx1(seg);
            b.raw(old.data(), old.size());
        }
        const uint64_t riffEnd = ixPos + b.size();
        b.fcc("RIFF");
        b.u32(16);
        b.fcc("AVIX");
        b.fcc("LIST");
        b.u32(4);
        b.fcc("movi");
        if (!put(end, b.b.data(), b.size())) {
            truncate();
            return false;
        }
        supers.push_back(Super{ixPos, uint32_t(ix.size()), uint32_t(seg.index.size())});
        bool ok = true;
        if (first()) {
            firstMoviEnd = moviEnd;
            firstRiffEnd = riffEnd;
            indexed = true;
        } else {
            ok = put32(seg.riff + 4, uint32_t(riffEnd - seg.riff - 8)) &&
                 put32(seg.movi + 4, uint32_t(moviEnd - seg.movi - 8));
        }
        seg = Segment{riffEnd, riffEnd + 12, {}};
        end = riffEnd + 24;
        return ok && rewriteHeader();
    }

    // Appends the index that finishes the current segment. When it cannot be written the
    // file is cut back to its frames, which stay readable without it.
    bool closeSegment()
    {
        std::vector<uint8_t> b = first() ? idx1(seg) : stdIndex(seg);
        if (!first() && supers.size() >= kSuperIndexSlots)
            return false;
        if (!put(end, b.data(), b.size())) {
            truncate();
            rewriteHeader();
            return false;
        }
        if (first()) {
            end += b.size();
            firstRiffEnd = end;
            indexed = true;
        } else {
            supers.push_back(Super{end, uint32_t(b.size()), uint32_t(seg.index.size())});
            end += b.size();
        }
        return rewriteHeader();
    }

    // Cuts off whatever a failed write left beyond the last whole chunk.
    void truncate()
    {
        if (f)
            std::clearerr(f);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            std::filesystem::resize_file(path, end, ec);
    }

    void fail()
    {
        broken = true;
        truncate();
        if (begun)
            rewriteHeader();
        finish();
    }

    void finish()
    {
        if (!f)
            return;
        if (begun && !finished) {
            finished = true;
            closeSegment();
        }
        std::fclose(f);
        f = nullptr;
        if (!begun) {
            // Nothing but an empty file was made: do not leave it behind.
            std::error_code ec;
            if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0)
                std::filesystem::remove(path, ec);
        }
    }

    std::FILE* f;
    std::string path;
    uint64_t segmentLimit;
    bool begun = false;
    bool finished = false;
    bool broken = false;
    bool indexed = false;
    AviStreamInfo stream;
    uint8_t format[kFormatBytes] = {};
    const char* chunkId = "00dc";
    uint16_t w = 0, h = 0;

    uint64_t end = 0;  // everything before it is whole and described by the headers
    Segment seg{0, kFirstMovi, {}};
    std::vector<Super> supers;
    uint32_t total = 0;
    uint32_t firstCount = 0;  // frames in the first RIFF
    uint64_t firstRiffEnd = 0, firstMoviEnd = 0;
    uint32_t maxChunk = 0;
    std::vector<uint8_t> buf;
};

// ---------------------------------------------------------------------------------------

std::unique_ptr<AviFile> AviFile::open(const char* name, uint32_t mode, AviError& err, uint64_t segmentLimit)
{
    if (mode != kAviModeWriteCreate) {
        err = AVIERR_BADFLAGS;
        return nullptr;
    }
    if (!name || !*name) {
        err = AVIERR_FILEOPEN;
        return nullptr;
    }
    std::FILE* f = std::fopen(name, "wb");
    if (!f) {
        err = AVIERR_FILEOPEN;
        return nullptr;
    }
    // Every write goes straight to the file, so a failure is seen at the frame it hits.
    std::setvbuf(f, nullptr, _IONBF, 0);
    try {
        auto w = std::make_shared<AviWriter>(f, name, segmentLimit);
        err = AVIERR_OK;
        return std::unique_ptr<AviFile>(new AviFile(std::move(w)));
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        err = AVIERR_MEMORY;
        return nullptr;
    }
}

AviFile::AviFile(std::shared_ptr<AviWriter> w) : writer(std::move(w)) {}
AviFile::~AviFile() = default;

std::unique_ptr<AviStream> AviFile::createStream(const AviStreamInfo& info, AviError& err)
{
    if (info.fccType != aviFourcc('v', 'i', 'd', 's') || info.dwRate == 0 || info.dwScale == 0) {
        err = AVIERR_BADFORMAT;
        return nullptr;
    }
    if (writer->streamCreated) {
        err = AVIERR_UNSUPPORTED;
        return nullptr;
    }
    writer->streamCreated = true;
    err = AVIERR_OK;
    return std::unique_ptr<AviStream>(new AviStream(writer, info, nullptr));
}

// ---------------------------------------------------------------------------------------

namespace {

bool isVideoOne(uint32_t handler)
{
    for (const char* name : {"MSVC", "msvc", "CRAM", "cram"})
        if (handler == aviFourcc(name[0], name[1], name[2], name[3]))
            return true;
    return false;
}

}  // namespace

std::unique_ptr<AviStream> AviStream::makeCompressed(AviStream& source, const AviCompressOptions& options,
                                                     AviError& err)
{
    if (!(options.dwFlags & kAviCompressValid) || options.fccType != source.info().fccType) {
        err = AVIERR_BADFLAGS;
        return nullptr;
    }
    if (!isVideoOne(options.fccHandler)) {
        err = AVIERR_NOCOMPRESSOR;
        return nullptr;
    }
    AviStreamInfo info = source.info();
    info.fccHandler = aviFourcc('M', 'S', 'V', 'C');
    info.dwQuality = options.dwQuality;
    err = AVIERR_OK;
    return std::unique_ptr<AviStream>(new AviStream(source.writer, info, &options));
}

AviStream::AviStream(std::shared_ptr<AviWriter> w, const AviStreamInfo& i, const AviCompressOptions* o)
    : writer(std::move(w)), streamInfo(i), compressed(o != nullptr), options(o ? *o : AviCompressOptions{})
{
}

AviStream::~AviStream() = default;

AviError AviStream::setFormat(int32_t pos, const uint8_t* format, uint32_t length)
{
    if (frameBytes)
        return AVIERR_UNSUPPORTED;  // the colour table is fixed for the whole movie
    if (pos != 0 || !format || length < kFormatBytes)
        return AVIERR_BADPARAM;
    const int32_t width = int32_t(le32(format + 4));
    const int32_t height = int32_t(le32(format + 8));
    const uint32_t colours = le32(format + 32);
    if (le32(format) != 40 || le16(format + 12) != 1 || le16(format + 14) != 8 || le32(format + 16) != 0 ||
        width <= 0 || height <= 0 || width > 4096 || height > 4096 || width % 4 || height % 4 ||
        (colours != 0 && colours != 256))
        return AVIERR_BADFORMAT;
    if (compressed) {
        const uint32_t every = options.dwFlags & kAviCompressKeyFrames ? options.dwKeyFrameEvery : 0;
        try {
            encoder = std::make_unique<VideoOneEncoder>(uint16_t(width), uint16_t(height), format + 40,
                                                        options.dwQuality, every);
            coded.reserve(VideoOneEncoder::maxFrameBytes(uint16_t(width), uint16_t(height)) + 64);
        } catch (const std::bad_alloc&) {
            encoder.reset();
            return AVIERR_MEMORY;
        }
    }
    AviError err = writer->begin(streamInfo, format, uint16_t(width), uint16_t(height), compressed);
    if (err != AVIERR_OK) {
        encoder.reset();
        return err;
    }
    frameBytes = uint32_t(width) * uint32_t(height);
    return AVIERR_OK;
}

AviError AviStream::write(int32_t pos, int32_t samples, const uint8_t* data, uint32_t length, uint32_t)
{
    if (!frameBytes)
        return AVIERR_BADFORMAT;
    if (writer->failed())
        return AVIERR_FILEWRITE;
    if (pos < 0 || uint32_t(pos) != writer->frames() || samples != 1 || !data)
        return AVIERR_BADPARAM;
    if (length != frameBytes)
        return AVIERR_BADSIZE;
    if (!encoder)
        return writer->writeFrame(data, length, true);
    bool key;
    try {
        key = encoder->encode(data, coded);
    } catch (const std::bad_alloc&) {
        return writer->abandon(AVIERR_MEMORY);
    }
    return writer->writeFrame(coded.data(), uint32_t(coded.size()), key);
}
