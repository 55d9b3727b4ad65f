// Pattern files cut short at every byte, with single bytes changed, and made of random
// bytes: the loader must never crash or read or write out of bounds, must say what the
// format says, and must leave the world alone whenever it fails.
#include "display/dib.h"
#include "display/screen.h"
#include "messagelog.h"
#include "worldfixture.h"

namespace {

// A small world with runs, literals and a few states: short compressed forms.
void fillSparse(uint8_t* plane)
{
    const int glider[][2] = {{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (auto [x, y] : glider)
        plane[cellOffset(100 + x, 50 + y)] = 0x80;
    for (int x = 0; x < 40; ++x)
        plane[cellOffset(10 + x, 120)] = uint8_t(x * 37);
    for (int x = 0; x < 300; ++x)
        plane[cellOffset(x, 150)] = 0x21;
    plane[cellOffset(319, 199)] = 0xFE;
}

class BadInputTest : public WorldTest {
protected:
    // Loads bytes from a file; returns the result and checks the failure contract.
    Boolean loadBytes(const Bytes& b, RecordingMessageSink& sink)
    {
        const std::string name = dir.file("in.jcp");
        writeBytes(name, b);
        std::memset(amap.oldv() + VISIBLE_START, 0x3C, VISIBLE_LEN);
        const Bytes before = planeOf(amap.oldv());
        const uint8_t* current = amap.oldv();
        generation = 9;
        sink.clear();
        const Boolean ok = amap.load(name.c_str(), 0);
        if (!ok) {
            EXPECT_EQ(amap.oldv(), current);
            EXPECT_EQ(planeOf(amap.oldv()), before);
            EXPECT_EQ(generation, 9);
        } else {
            EXPECT_EQ(generation, 0);
        }
        return ok;
    }

    Bytes saved(Boolean ascii, Boolean compress)
    {
        SetUp();
        fillSparse(amap.oldv());
        EXPECT_TRUE(amap.dump(dir.file("valid.jcp").c_str(), ascii, compress, 0));
        full = visibleOf(amap.oldv());
        return readBytes(dir.file("valid.jcp"));
    }

    Bytes full;  // the visible block of the world saved last
};

Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

const std::vector<std::string> loadError = {"box Error loading pattern definition file."};
const std::vector<std::string> badStream = {"box Bad compressed binary pattern file."};

}  // namespace

TEST_F(BadInputTest, CompressedBinaryCutAtEveryByte)
{
    const Bytes file = saved(False, True);
    ASSERT_LT(file.size(), 400u);
    RecordingMessageSink sink;
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        const Boolean ok = loadBytes(prefix(file, n), sink);
        // Without its length there is nothing to decode; after it, a short stream is
        // reported but taken, as the format has always done.
        EXPECT_EQ(ok, n >= 4 ? True : False);
        EXPECT_EQ(told(sink), n >= 4 ? badStream : loadError);
    }
    EXPECT_TRUE(loadBytes(file, sink));
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_EQ(visibleOf(amap.oldv()), full);
}

TEST_F(BadInputTest, CompressedAsciiCutAtEveryByte)
{
    const Bytes file = saved(True, True);
    ASSERT_LT(file.size(), 400u);
    // The text ends "...,0 \r\n\r\n": complete once that last 0 is there.
    const size_t complete = file.size() - 5;
    ASSERT_EQ(file[complete - 1], '0');
    RecordingMessageSink sink;
    for (size_t n = 0; n <= file.size(); ++n) {
        SCOPED_TRACE(n);
        const Boolean ok = loadBytes(prefix(file, n), sink);
        EXPECT_EQ(ok, n >= complete ? True : False);
        if (ok) {
            EXPECT_TRUE(sink.entries.empty());
            EXPECT_EQ(visibleOf(amap.oldv()), full);
        } else if (n == 0) {
            EXPECT_EQ(told(sink), loadError);
        } else {
            ASSERT_EQ(sink.diagnostics().size(), 1u);
            EXPECT_EQ(sink.diagnostics()[0].rfind("Illegal group '", 0), 0u) << sink.diagnostics()[0];
        }
    }
}

TEST_F(BadInputTest, UncompressedFormsCutShort)
{
    for (Boolean ascii : {False, True}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        const Bytes file = saved(ascii, False);
        RecordingMessageSink sink;
        std::vector<size_t> cuts = {0, 1, 2, 3, file.size() - 3, file.size() - 2, file.size() - 1};
        for (size_t n = 5; n < file.size(); n += 997)
            cuts.push_back(n);
        for (size_t n : cuts) {
            SCOPED_TRACE(n);
            // The ASCII text ends "0 \r\n\r\n": cuts after its last 0 still hold every value.
            const bool complete = ascii && n >= file.size() - 5;
            EXPECT_EQ(loadBytes(prefix(file, n), sink), complete ? True : False);
            EXPECT_EQ(told(sink), complete ? std::vector<std::string>{} : loadError);
        }
    }
}

TEST_F(BadInputTest, CompressedBinaryWithAnyByteChanged)
{
    const Bytes file = saved(False, True);
    RecordingMessageSink sink;
    for (size_t i = 0; i < file.size(); ++i)
        for (uint8_t v : {uint8_t(0), uint8_t(0xFF), uint8_t(file[i] ^ 0x01), uint8_t(file[i] ^ 0x80)}) {
            Bytes b = file;
            b[i] = v;
            SCOPED_TRACE(testing::Message() << "byte " << i << " = " << int(v));
            const Boolean ok = loadBytes(b, sink);
            if (b == file) {
                EXPECT_TRUE(sink.entries.empty());
            } else if (i == 1 && v == 1) {
                EXPECT_FALSE(ok) << "read as an uncompressed pattern, which this file is too short for";
            } else if (i >= 2) {
                EXPECT_TRUE(ok) << "past the mark and type every change is a lenient decode";
            }
            EXPECT_LE(sink.entries.size(), 1u);
        }
}

TEST_F(BadInputTest, BitmapFilesCutShort)
{
    fillSparse(amap.oldv());
    uint32_t len = 0;
    auto dib = ascreen.makeDIB(amap.oldv(), &len);
    Bytes file(BITMAPFILEHEADER_SIZE);
    BitmapFileHeader bf;
    bf.bfSize = uint32_t(BITMAPFILEHEADER_SIZE + len);
    bf.bfOffBits = BITMAP_PIXEL_OFFSET;
    writeFileHeader(bf, file.data());
    file.insert(file.end(), dib.get(), dib.get() + len);

    RecordingMessageSink sink;
    for (size_t n = 14; n < file.size(); n += 1009) {
        SCOPED_TRACE(n);
        // A bitmap that cannot be taken changes nothing and says why.
        sink.clear();
        EXPECT_FALSE(loadBytes(prefix(file, n), sink));
        EXPECT_EQ(visibleOf(amap.oldv()), Bytes(VISIBLE_LEN, 0x3C));
        ASSERT_EQ(sink.messages().size(), 1u);
        EXPECT_EQ(sink.messages()[0].rfind("Cannot load Windows bitmap file ", 0), 0u) << sink.messages()[0];
    }
}

TEST_F(BadInputTest, RandomBytes)
{
    std::mt19937 gen(2024);
    const std::string textual = "0123456789abcdefABCDEF*,;: \t\r\n:xyz";
    RecordingMessageSink sink;
    for (int round = 0; round < 600; ++round) {
        Bytes b(gen() % 3000);
        for (auto& c : b)
            c = round % 3 == 0 ? uint8_t(gen()) : uint8_t(textual[gen() % textual.size()]);
        if (round % 3 == 1 && !b.empty())
            b[0] = '*';
        if (round % 3 == 2 && b.size() > 4) {
            b[0] = ':';
            b[1] = uint8_t(gen() % 3);
        }
        SCOPED_TRACE(round);
        loadBytes(b, sink);
    }
}
