/*
 * Makes test pictures, writes them as AVI files through AviFile and AviStream, and reads the
 * results back by two routes. One route runs ffprobe and ffmpeg through a shell and parses the
 * output that run() captures; the other walks the RIFF structure of the raw bytes. Frames go in
 * bottom row first and come back from the decoder top row first, so expectedRgb turns them over
 * for comparison. No state is kept between calls except the random generator that the caller owns
 * and passes in.
 */
#include "moviecheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/avifile.h"

namespace moviecheck {

// Must be called while a test is running, because current_test_info() is null outside one. A
// slash, as parameterised tests have in their names, becomes an underscore so that the name stays
// a single folder.
std::string scratchDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::filesystem::path dir = std::filesystem::path(KINETA_BINARY_DIR) / "movie-tests" / name;
    // Leftovers of an earlier run go first, so that no test can pass on an old file.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// If the command cannot be started the result is empty and *status is left as it was. Otherwise
// *status is what pclose returned, in the format of wait, so WEXITSTATUS is needed to get the exit
// code.
std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    // Appending by count keeps the zero bytes of raw video.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    if (status)
        *status = st;
    return out;
}

// The -count_frames option makes ffprobe decode the stream, so nb_read_frames is a real count
// while nb_frames is what the file declares. When ffprobe fails the map is empty, and a lookup
// with [] then gives an empty string.
std::map<std::string, std::string> probe(const std::string& file)
{
    std::map<std::string, std::string> m;
    std::istringstream in(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_frames,"
                              "nb_read_frames -of default=noprint_wrappers=1 " +
                              quoted(file)));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

std::string packetKeys(const std::string& file)
{
    std::istringstream in(run("ffprobe -v error -select_streams v:0 -show_entries packet=flags "
                              "-of csv=p=0 " +
                              quoted(file)));
    std::string keys, line;
    while (std::getline(in, line))
        if (!line.empty())
            keys += line[0] == 'K' ? 'K' : '_';
    return keys;
}

// ffmpeg's messages go to a file beside the movie, since run() captures standard output only, and
// that is taken up by the pictures. The two extra strings are inserted unquoted so that each can
// hold several options.
std::vector<uint8_t> decode(const std::string& file, std::string* errors, const std::string& extraInput,
                            const std::string& extraOutput, const std::string& pixelFormat)
{
    const std::string errFile = file + ".ffmpeg-errors";
    std::string out = run("ffmpeg -nostdin -v error " + extraInput + " -i " + quoted(file) + " " + extraOutput +
                          " -f rawvideo -pix_fmt " + pixelFormat + " - 2>" + quoted(errFile));
    if (errors) {
        std::ifstream e(errFile);
        std::stringstream ss;
        ss << e.rdbuf();
        *errors = ss.str();
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<Frame> decodeIndices(const std::string& file, std::string* errors)
{
    // ffmpeg follows each picture of indices with its 1,024-byte palette.
    const std::vector<uint8_t> raw = decode(file, errors, "", "", "pal8");
    // 64,000 indices and 1,024 palette bytes make 65,024 per picture. The loop drops an incomplete
    // picture at the end.
    const size_t each = size_t(W) * H + 1024;
    std::vector<Frame> frames;
    for (size_t at = 0; at + each <= raw.size(); at += each)
        frames.emplace_back(raw.begin() + at, raw.begin() + at + size_t(W) * H);
    return frames;
}

std::vector<uint8_t> expectedRgb(const Frame& f, const ColourTable& table)
{
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Row 0 of the result is the top one, which the frame stores as row 199.
            const uint8_t s = f[size_t(H - 1 - y) * W + x];
            uint8_t* p = &rgb[(size_t(y) * W + x) * 3];
            p[0] = table[4 * s + 2];
            p[1] = table[4 * s + 1];
            p[2] = table[4 * s + 0];
        }
    return rgb;
}

// The products wrap at 256, so blue and green jump about between neighbouring indices: index 4
// gives blue 303 - 256 = 47, green 607 - 512 = 95 and red 4.
ColourTable distinctColours()
{
    ColourTable t(1024, 0);
    for (int i = 0; i < 256; ++i) {
        t[4 * i + 0] = uint8_t(i * 73 + 11);  // blue
        t[4 * i + 1] = uint8_t(i * 151 + 3);  // green
        t[4 * i + 2] = uint8_t(i);            // red: keeps every colour distinct
    }
    return t;
}

// A 40-byte BITMAPINFOHEADER with little-endian fields, then the colours. Fields not set stay
// zero, which for the compression field means plain RGB.
std::vector<uint8_t> format(const ColourTable& table)
{
    std::vector<uint8_t> f(40 + table.size(), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, W);
    put32(8, H);
    f[12] = 1;  // planes
    f[14] = 8;  // bits per pixel
    put32(20, W * H);
    put32(32, 256);
    std::copy(table.begin(), table.end(), f.begin() + 40);
    return f;
}

// About one cell in four is alive. Cells are exactly 0 or 1, which lifeStep relies on because it
// adds them up as neighbour counts.
Frame lifeSoup(std::mt19937& rng)
{
    Frame f(size_t(W) * H);
    for (auto& c : f)
        c = (rng() & 3) == 0;
    return f;
}

Frame lifeStep(const Frame& f)
{
    Frame g(f.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy)
                        n += f[size_t((y + dy + H) % H) * W + (x + dx + W) % W];
            const bool alive = f[size_t(y) * W + x];
            g[size_t(y) * W + x] = n == 3 || (alive && n == 2);
        }
    return g;
}

Frame twoPerQuadrant(std::mt19937& rng)
{
    Frame f(size_t(W) * H);
    for (int qy = 0; qy < H; qy += 2)
        for (int qx = 0; qx < W; qx += 2) {
            const uint8_t a = uint8_t(rng() & 7), b = uint8_t(rng() & 7);
            for (int y = qy; y < qy + 2; ++y)
                for (int x = qx; x < qx + 2; ++x)
                    f[size_t(y) * W + x] = rng() & 1 ? a : b;
        }
    return f;
}

Frame noise(std::mt19937& rng)
{
    Frame f(size_t(W) * H);
    for (auto& c : f)
        c = uint8_t(rng());
    return f;
}

// Each step runs only if the one before it gave a stream, so err keeps the first failure and the
// frame loop stops at the first refused write.
int writeMovie(const std::string& file, const std::vector<Frame>& frames, const ColourTable& table,
               uint64_t segmentLimit, uint32_t* errOut, bool compressed)
{
    AviError err = AVIERR_OK;
    int written = 0;
    {
        auto pfile = AviFile::open(file.c_str(), kAviModeWriteCreate, err, segmentLimit);
        std::unique_ptr<AviStream> ps;
        std::unique_ptr<AviStream> psc;
        if (pfile) {
            AviStreamInfo info;
            info.fccType = aviFourcc('v', 'i', 'd', 's');
            info.dwScale = 1;
            info.dwRate = 15;
            info.dwSuggestedBufferSize = 64000;
            info.rcFrame[2] = W;
            info.rcFrame[3] = H;
            ps = pfile->createStream(info, err);
        }
        if (ps) {
            AviCompressOptions opts;
            opts.fccType = aviFourcc('v', 'i', 'd', 's');
            opts.fccHandler = aviFourcc('M', 'S', 'V', 'C');
            opts.dwKeyFrameEvery = 7;
            opts.dwQuality = 6500;
            opts.dwFlags = kAviCompressKeyFrames | kAviCompressValid;
            psc = AviStream::makeCompressed(*ps, opts, err);
        }
        // The compressed stream is made in either case; this choice decides which of the two gets
        // the format and the frames.
        AviStream* target = compressed ? psc.get() : ps.get();
        if (target) {
            std::vector<uint8_t> fmt = format(table);
            err = target->setFormat(0, fmt.data(), uint32_t(fmt.size()));
        }
        if (target && err == AVIERR_OK)
            for (const Frame& f : frames) {
                err = target->write(written, 1, f.data(), uint32_t(f.size()), 0);
                if (err != AVIERR_OK)
                    break;
                ++written;
            }
        // Released in the order the screen releases them: stream, compressed stream, file.
        ps.reset();
        psc.reset();
        // All three objects are gone before the return, so the caller can read the file at once.
        pfile.reset();
    }
    if (errOut)
        *errOut = err;
    return written;
}

// Built byte by byte, so neither alignment nor the byte order of the host matters.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Lists the chunks between from and to, going into RIFF and LIST chunks with their name added to
// the path. A list is recorded without its four-byte type, hence offset + 12 and size - 4. Its
// children are read no further than the end of the enclosing range, even if the list declares
// more.
static void walk(const std::vector<uint8_t>& d, uint64_t from, uint64_t to, const std::string& prefix,
                 std::vector<Chunk>& out)
{
    uint64_t at = from;
    while (at + 8 <= to) {
        std::string id(reinterpret_cast<const char*>(&d[at]), 4);
        uint32_t size = le32(&d[at + 4]);
        if ((id == "RIFF" || id == "LIST") && at + 12 <= to) {
            std::string name = id + " " + std::string(reinterpret_cast<const char*>(&d[at + 8]), 4);
            out.push_back(Chunk{prefix + name, at + 12, size - 4});
            walk(d, at + 12, std::min<uint64_t>(to, at + 8 + size), prefix + name + "/", out);
        } else {
            out.push_back(Chunk{prefix + id, at + 8, size});
        }
        // Chunk data is padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + uint64_t(size) + (size & 1);
    }
}

// Starting at the top level, so a file of several RIFF segments lists them one after another.
std::vector<Chunk> chunks(const std::vector<uint8_t>& file)
{
    std::vector<Chunk> out;
    walk(file, 0, file.size(), "", out);
    return out;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace moviecheck
