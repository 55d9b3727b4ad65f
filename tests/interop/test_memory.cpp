// Readers are bounded by the world, not by the file: each hostile file below is loaded by
// the batch tool in a child whose address space is capped (prlimit --as) at four worlds'
// worth (4 x 64 MB) plus the file's own size plus the tool itself. A reader that stored
// cells outside the world, or a line's worth of bookkeeping per empty line, would need
// many times that and end with "not enough memory" or a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr uint64_t MB = uint64_t(1) << 20;
// The tool with its libraries and nothing loaded, rounded up.
constexpr uint64_t BASE = 48 * MB;

bool havePrlimit() { return std::system("command -v prlimit >/dev/null 2>&1") == 0; }

// AddressSanitizer reserves terabytes of address space for its shadow: no cap fits it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

struct Scratch {
    std::string dir;
    Scratch()
    {
        char tmpl[] = "/tmp/kineta-memory-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

// Exit status and standard error of the tool loading path under the cap.
int loadCapped(const std::string& path, std::string& err)
{
    struct stat st {};
    stat(path.c_str(), &st);
    const uint64_t cap = BASE + 4 * 64 * MB + uint64_t(st.st_size);
    const std::string errFile = path + ".err";
    const std::string cmd = "prlimit --as=" + std::to_string(cap) + " " + KINETA_CLI + " --pattern '" + path + "' 2>'" +
                            errFile + "' >/dev/null";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(errFile);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

// A PNG chunk: length, type, data, CRC, big-endian.
void chunk(std::ofstream& f, const char* type, const std::string& data)
{
    auto be = [&](uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        f.write(b, 4);
    };
    be(uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    f.write(body.data(), std::streamsize(body.size()));
    be(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

TEST(ReaderMemory, HostileFilesCostAWorldNotAMultipleOfTheFile)
{
    if (!havePrlimit() || SANITIZED)
        GTEST_SKIP() << "prlimit (util-linux) is not installed, or the tool runs under AddressSanitizer";
    Scratch s;
    struct Case {
        const char* name;
        void (*make)(std::ofstream&);
        const char* warning;  // expected on standard error, or null for none
    };
    const Case cases[] = {
        // 24 MB of empty lines, one live cell at the end: a 24-million-row pattern.
        {"empty-lines.cells", [](std::ofstream& f) { f << "!x\nO\n"
                                                       << std::string(24'000'000, '\n') << "O\n"; },
         "larger than the 320 x 200 world"},
        // Blocks a thousand cells apart: cells far outside are counted, never stored.
        {"far-blocks.lif",
         [](std::ofstream& f) {
             f << "#Life 1.05\n";
             for (int i = 0; i < 1'000'000; ++i)
                 f << "#P " << i * 1000 << " " << i * 1000 << "\n*\n";
         },
         "larger than the 320 x 200 world"},
        {"far-cells.lif",
         [](std::ofstream& f) {
             f << "#Life 1.06\n";
             for (int i = 0; i < 2'000'000; ++i)
                 f << i * 7 << " " << -i << "\n";
         },
         "larger than the 320 x 200 world"},
        // Ten million one-cell rows in a headerless RLE.
        {"rows.rle",
         [](std::ofstream& f) {
             for (int i = 0; i < 10'000'000; ++i)
                 f << "o$";
             f << "!\n";
         },
         "larger than the 320 x 200 world"},
        // Twelve million repeats of one leaf: the node table holds it once.
        {"leaves.mc",
         [](std::ofstream& f) {
             f << "[M2]\n";
             for (int i = 0; i < 12'000'000; ++i)
                 f << "*\n";
         },
         nullptr},
        // The largest picture read, 16384 x 1024 true-colour pixels, in 50 KB.
        {"large.png",
         [](std::ofstream& f) {
             const uint32_t w = 16384, h = 1024;
             std::string raw;
             for (uint32_t y = 0; y < h; ++y) {
                 raw += '\0';
                 for (uint32_t x = 0; x < w; ++x)
                     raw += (x + y) % 7 ? std::string("\xff\0\0", 3) : std::string("\0\0\xff", 3);
             }
             uLongf n = compressBound(uLong(raw.size()));
             std::string z(n, '\0');
             compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
                       uLong(raw.size()), 9);
             z.resize(n);
             f.write("\x89PNG\r\n\x1a\n", 8);
             const char ihdr[13] = {0, 0, char(w >> 8), 0, 0, 0, char(h >> 8), 0, 8, 2, 0, 0, 0};
             chunk(f, "IHDR", std::string(ihdr, 13));
             chunk(f, "IDAT", z);
             chunk(f, "IEND", "");
         },
         "larger than the 320 x 200 world"},
        // Two million distinct level-1 nodes.
        {"nodes.mc",
         [](std::ofstream& f) {
             f << "[M2]\n";
             for (int i = 0; i < 2'000'000; ++i)
                 f << "1 " << (i & 255) << " " << ((i >> 8) & 255) << " " << (i >> 16) << " 1\n";
         },
         nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = s.dir + "/" + c.name;
        {
            std::ofstream f(path, std::ios::binary);
            c.make(f);
        }
        std::string err;
        EXPECT_EQ(loadCapped(path, err), 0) << c.name << ": " << err;
        if (c.warning) {
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.name << ": " << err;
        }
        EXPECT_EQ(err.find("not enough memory"), std::string::npos) << c.name << ": " << err;
        std::filesystem::remove(path);
    }
}

// A small gzip file that inflates past the reader's bound is refused with a message, under
// the same cap, and one just inside the bound loads.
TEST(ReaderMemory, GzipBombsAreRefused)
{
    if (!havePrlimit() || SANITIZED)
        GTEST_SKIP() << "prlimit (util-linux) is not installed, or the tool runs under AddressSanitizer";
    Scratch s;
    const std::string bomb = s.dir + "/bomb.rle.gz", inside = s.dir + "/inside.rle.gz";
    // 64 MB + 1 byte of blanks after a valid header: one byte past the bound.
    ASSERT_EQ(std::system(("{ printf 'x = 1, y = 1\\no!'; head -c 67108850 /dev/zero | tr '\\0' ' '; } | gzip -c > '" +
                           bomb + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("{ printf 'x = 1, y = 1\\no!'; head -c 67108849 /dev/zero | tr '\\0' ' '; } | gzip -c > '" +
                           inside + "'")
                              .c_str()),
              0);
    std::string err;
    EXPECT_EQ(loadCapped(bomb, err), 1);
    EXPECT_NE(err.find("it inflates to more than 64 MB"), std::string::npos) << err;
    EXPECT_EQ(loadCapped(inside, err), 0) << err;
}
