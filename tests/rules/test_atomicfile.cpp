// The save-by-rename helper: the target changes only on a successful commit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/atomicfile.h"
#include "rulefixture.h"
#include "tests/devicefile.h"

namespace {

TEST(AtomicFile, TargetChangesOnlyOnCommit)
{
    ScratchDir dir;
    std::string target = dir.file("a.bin");
    writeBytes(target, {1, 2, 3});
    chmod(target.c_str(), 0640);

    {
        AtomicFile f;
        ASSERT_TRUE(f.open(target.c_str()));
        ASSERT_TRUE(f.write("xyz", 3));
        EXPECT_EQ(readBytes(target), (Bytes{1, 2, 3}));
        // Dropped without commit: the old bytes stay and the temporary file goes.
    }
    EXPECT_EQ(readBytes(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bin"});

    AtomicFile f;
    ASSERT_TRUE(f.open(target.c_str()));
    ASSERT_TRUE(f.write("xyz", 3));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(readBytes(target), (Bytes{'x', 'y', 'z'}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bin"});
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(f.commit());  // nothing open any more

    // A save that does not wait for the disk is the same save otherwise.
    AtomicFile quick;
    quick.setDurable(false);
    ASSERT_TRUE(quick.open(target.c_str()));
    ASSERT_TRUE(quick.write("uv", 2));
    ASSERT_TRUE(quick.commit());
    EXPECT_EQ(readBytes(target), (Bytes{'u', 'v'}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bin"});
}

TEST(AtomicFile, SavingThroughALinkKeepsTheLink)
{
    ScratchDir dir;
    std::string real = dir.file("real.bin"), link = dir.file("link.bin");
    writeBytes(real, {1});
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    AtomicFile f;
    ASSERT_TRUE(f.open(link.c_str()));
    ASSERT_TRUE(f.write("\x07", 1));
    ASSERT_TRUE(f.commit());
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readBytes(real), Bytes{7});
}

TEST(AtomicFile, FailuresAreReported)
{
    ScratchDir dir;
    AtomicFile f;
    EXPECT_FALSE(f.open(""));
    EXPECT_FALSE(f.open(dir.file("missing/x").c_str()));
    EXPECT_FALSE(f.open(dir.path.c_str()));  // a directory is no file to write

    // A device is written in place, and its write error reaches commit.
    KINETA_FULL_DEVICE_OR_SKIP(full);
    ASSERT_TRUE(f.open(full.c_str()));
    Bytes block(100000, 1);
    f.write(block.data(), block.size());
    EXPECT_FALSE(f.commit());
}

TEST(AtomicFile, APipeIsWrittenInPlace)
{
    ScratchDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes block(100000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 7);
    // The reader takes everything until the writer closes its end.
    Bytes received;
    std::thread reader([&] {
        std::FILE* in = std::fopen(fifo.c_str(), "rb");
        if (!in)
            return;
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
            received.insert(received.end(), buf, buf + n);
        std::fclose(in);
    });
    AtomicFile f;
    const bool opened = f.open(fifo.c_str());
    if (!opened)  // let the reader's open return, and it sees the end at once
        close(open(fifo.c_str(), O_RDWR));
    const bool written = opened && f.write(block.data(), block.size());
    const bool committed = opened && f.commit();
    reader.join();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(written);
    EXPECT_TRUE(committed);
    EXPECT_EQ(received, block);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "not replaced by a file";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"pipe"});
}

}  // namespace
