// Every save of the program against the targets a careful or a hostile user gives it:
// pipes, devices and links to them are written in place, links to files keep pointing at
// the saved file, scratch files are private from their first byte and never left behind,
// hard links, owners and files in folders that cannot be written survive a save, and a
// save past the file-size limit fails with its message and keeps the old file.
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <functional>
#include <thread>

#include "display/experiment.h"
#include "displayfixture.h"
#include "platform/atomicfile.h"

namespace {

struct Save {
    const char* name;
    std::function<Boolean(const char*)> run;
    const char* failure;  // the message of a failed save, "%s" for the file name
};

const std::vector<Save>& saves()
{
    static const std::vector<Save> all = {
        {"rule", [](const char* f) { return arule.dump(f, False); }, "Cannot create rule definition file %s"},
        {"experiment", [](const char* f) { return saveExperiment(f); }, "Cannot create rule definition file %s"},
        {"binary pattern", [](const char* f) { return amap.dump(f, False, True, 0); },
         "Error writing pattern definition file %s"},
        {"ASCII pattern", [](const char* f) { return amap.dump(f, True, False, 0); },
         "Error writing pattern definition file %s"},
        {"palette", [](const char* f) { return ascreen.dump_pal(f, 0, False); }, "Cannot write colour palette file %s"},
        {"bitmap", [](const char* f) { return savePatternBitmap(f); }, "Cannot create bitmap file."},
    };
    return all;
}

std::string messageFor(const Save& s, const std::string& file)
{
    std::string m = s.failure;
    const size_t at = m.find("%s");
    if (at != std::string::npos)
        m.replace(at, 2, file);
    return m;
}

mode_t kindOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

struct stat statOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Names in the folder that are scratch files of a save.
std::vector<std::string> scratchFiles(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(AtomicFile::SCRATCH_MARK) != std::string::npos)
            out.push_back(e.path().string());
    return out;
}

// Runs body in a child process as the unprivileged user "nobody" (the test runs as root)
// and returns its exit code, -1 when it could not run.
template <typename Body>
int asNobody(Body body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

class SaveTargetsTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        ASSERT_TRUE(arule.load(""));
        randomWorld(11);
        randomPalette(12);
    }
    // What a save writes into an ordinary new file.
    Bytes reference(const Save& s)
    {
        const std::string file = path(std::string("reference-") + s.name);
        EXPECT_TRUE(s.run(file.c_str()));
        const Bytes b = readFile(file);
        std::filesystem::remove(file);
        arule.setname("");
        return b;
    }
};

TEST_F(SaveTargetsTest, PipesDevicesAndLinksToThemAreWrittenInPlace)
{
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(path("fifo").c_str(), path("link-to-fifo").c_str()), 0);
    const bool root = geteuid() == 0;
    if (root) {
        // A device of this folder's own that swallows what it is given, like the null device.
        ASSERT_EQ(mknod(path("sink").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(symlink(path("sink").c_str(), path("link-to-sink").c_str()), 0);
    }
    for (const Save& s : saves()) {
        SCOPED_TRACE(s.name);
        const Bytes expected = reference(s);
        ASSERT_FALSE(expected.empty());
        for (const char* target : {"fifo", "link-to-fifo"}) {
            SCOPED_TRACE(target);
            Bytes got;
            std::thread reader([&] { got = readFile(path("fifo")); });
            EXPECT_TRUE(s.run(path(target).c_str()));
            reader.join();
            EXPECT_TRUE(got == expected) << got.size() << " bytes came through, " << expected.size() << " expected";
            EXPECT_EQ(kindOf(path("fifo")), mode_t(S_IFIFO));
        }
        if (root) {
            for (const char* target : {"sink", "link-to-sink"}) {
                SCOPED_TRACE(target);
                EXPECT_TRUE(s.run(path(target).c_str()));
                EXPECT_EQ(kindOf(path("sink")), mode_t(S_IFCHR));
            }
            EXPECT_EQ(kindOf(path("link-to-sink")), mode_t(S_IFLNK));
        }
        EXPECT_EQ(kindOf(path("link-to-fifo")), mode_t(S_IFLNK));
        EXPECT_TRUE(scratchFiles(dir).empty());
        EXPECT_TRUE(messages.entries.empty());
    }
}

TEST_F(SaveTargetsTest, ALinkToAFileKeepsPointingAtTheSavedFile)
{
    std::filesystem::create_directory(path("real"));
    for (const Save& s : saves()) {
        SCOPED_TRACE(s.name);
        const Bytes expected = reference(s);
        writeFile(path("real/file"), std::string("old"));
        chmod(path("real/file").c_str(), 0640);
        std::filesystem::remove(path("link"));
        ASSERT_EQ(symlink("real/file", path("link").c_str()), 0);  // relative, as users make them
        EXPECT_TRUE(s.run(path("link").c_str()));
        EXPECT_EQ(kindOf(path("link")), mode_t(S_IFLNK));
        EXPECT_TRUE(readFile(path("real/file")) == expected);
        EXPECT_EQ(statOf(path("real/file")).st_mode & 07777, 0640u);
        EXPECT_TRUE(scratchFiles(dir).empty() && scratchFiles(path("real")).empty());
    }
}

// Stopped before its first byte, a save shows its scratch file: private, or no more open
// than the file it replaces, whatever the user's file-creation mask.
TEST_F(SaveTargetsTest, TheScratchFileIsPrivateFromItsFirstByte)
{
    const mode_t oldMask = umask(022);
    struct Case {
        const char* name;
        int existing;
        mode_t during, after;
    };
    for (Case c : {Case{"private file", 0600, 0600, 0600}, Case{"group-readable file", 0640, 0640, 0640},
                   Case{"new file", -1, 0600, 0644}}) {
        SCOPED_TRACE(c.name);
        const std::string target = path("target");
        std::filesystem::remove(target);
        if (c.existing >= 0) {
            writeFile(target, std::string("secret"));
            ASSERT_EQ(chmod(target.c_str(), mode_t(c.existing)), 0);
        }
        AtomicFile f;
        ASSERT_TRUE(f.open(target.c_str()));
        EXPECT_EQ(f.way(), AtomicFile::Way::Replace);
        const std::vector<std::string> scratch = scratchFiles(dir);
        ASSERT_EQ(scratch.size(), 1u);
        EXPECT_EQ(scratch[0], f.scratchName());
        EXPECT_EQ(std::filesystem::path(scratch[0]).filename().string().rfind(".target.kineta-save-", 0), 0u);
        EXPECT_EQ(statOf(scratch[0]).st_mode & 07777, c.during);
        ASSERT_TRUE(f.write("new", 3));
        ASSERT_TRUE(f.commit());
        EXPECT_EQ(statOf(target).st_mode & 07777, c.after);
        EXPECT_TRUE(scratchFiles(dir).empty());
    }
    umask(oldMask);
}

// Written over in place: the inode, its other names, its owner and its permissions stay.
TEST_F(SaveTargetsTest, HardLinksAndOtherUsersFilesAreWrittenInPlace)
{
    const bool root = geteuid() == 0;
    for (const Save& s : saves()) {
        SCOPED_TRACE(s.name);
        const Bytes expected = reference(s);
        struct Case {
            const char* name;
            bool hardLink;
            bool otherOwner;
        };
        for (Case c : {Case{"two names", true, false}, Case{"another user's file", false, true}}) {
            if (c.otherOwner && !root)
                continue;
            SCOPED_TRACE(c.name);
            const std::string target = path("target");
            std::filesystem::remove(target);
            std::filesystem::remove(path("second"));
            writeFile(target, Bytes(200000, 0xAB));  // longer than any save: the rest must go
            ASSERT_EQ(chmod(target.c_str(), 0604), 0);
            if (c.hardLink) {
                ASSERT_EQ(link(target.c_str(), path("second").c_str()), 0);
            }
            if (c.otherOwner) {
                ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
            }
            const struct stat before = statOf(target);
            EXPECT_TRUE(s.run(target.c_str()));
            const struct stat after = statOf(target);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode & 07777, 0604u);
            EXPECT_TRUE(readFile(target) == expected);
            if (c.hardLink) {
                EXPECT_TRUE(readFile(path("second")) == expected);
            }
            EXPECT_TRUE(scratchFiles(dir).empty());
        }
    }
}

// A file the user may write in a folder where no scratch file can be made is still saved.
TEST_F(SaveTargetsTest, AWritableFileInAFolderThatCannotBeWrittenIsSaved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    const std::string folder = path("locked");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const Save& s : saves()) {
        SCOPED_TRACE(s.name);
        const Bytes expected = reference(s);
        const std::string target = folder + "/file";
        writeFile(target, std::string("old contents"));
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        const int rc = asNobody([&] {
            AtomicFile probe;
            if (!probe.open(target.c_str()) || probe.way() != AtomicFile::Way::InPlace)
                return 2;
            probe.discard();
            return s.run(target.c_str()) ? 0 : 1;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(readFile(target) == expected);
        EXPECT_EQ(statOf(target).st_uid, 65534u);
        EXPECT_TRUE(scratchFiles(folder).empty());
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        std::filesystem::remove(target);
    }
}

TEST_F(SaveTargetsTest, ASavePastTheFileSizeLimitFailsWithItsMessageAndKeepsTheOldFile)
{
    for (const Save& s : saves()) {
        if (std::strcmp(s.name, "rule") == 0)
            continue;  // the identity rule is smaller than the limit
        SCOPED_TRACE(s.name);
        const std::string target = path("kept");
        writeFile(target, std::string("the old file"));
        const int rc = runWithFileSizeLimit(4096, [&] {
            messages.clear();
            if (s.run(target.c_str()))
                return 2;
            const std::vector<std::string> shown = messages.messages();
            return shown == std::vector<std::string>{messageFor(s, target)} ? 0 : 3;
        });
        EXPECT_EQ(rc, 0) << "2: the save succeeded, 3: another message, -1: the process died";
        EXPECT_TRUE(readFile(target) == Bytes({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'}));
        EXPECT_TRUE(scratchFiles(dir).empty());
    }
}
