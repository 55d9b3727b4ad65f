// Every reader of the program against what is not a regular file: each refuses with its own
// "Cannot open" message and the reason on the diagnostic stream, and none waits. An
// experiment is read as one version even when it is saved again in the middle of a load,
// and names with brackets are files whenever such a file exists.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>

#include "display/experiment.h"
#include "displayfixture.h"
#include "rules/rulemodes.h"

namespace {

struct Reader {
    const char* name;
    std::function<Boolean(const char*)> load;
    const char* refusal;  // "%s" for the file name
};

const std::vector<Reader>& readers()
{
    static const std::vector<Reader> all = {
        {"rule", [](const char* f) { return arule.load(f); }, "Cannot open rule definition file."},
        {"pattern", [](const char* f) { return amap.load(f, 0); }, "Cannot open pattern definition file %s"},
        {"palette", [](const char* f) { return ascreen.load_pal(f, 0); }, "Cannot open colour palette file %s"},
        {"evaluator", [](const char* f) { return arule.loadcode(f, 0); }, "Cannot open user evaluator file %s"},
    };
    return all;
}

// Runs body in a child process (as the user "nobody" when asked) that is stopped if it
// does not end in time; its exit code, or -1 when it hung or died.
template <typename Body>
int inChild(bool nobody, Body body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);  // a reader that blocks is a failure, however slow the machine
        if (nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

class ReadersTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        ASSERT_TRUE(arule.load(""));
    }
};

TEST_F(ReadersTest, OnlyRegularFilesAreReadAndTheRestIsRefusedWithAReason)
{
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // so that "nobody" reaches the unreadable file
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
    std::filesystem::create_directory(path("folder"));
    writeFile(path("unreadable"), std::string("3\r\n"));
    ASSERT_EQ(chmod(path("unreadable").c_str(), 0600), 0);
    struct Target {
        const char* name;
        const char* reason;
        bool asNobody;
    };
    std::vector<Target> targets = {{"fifo", "is not a regular file", false}, {"folder", "is a folder", false}};
    if (root) {
        // This folder's own endless device, reached through a link, like a link to the zero device.
        ASSERT_EQ(mknod(path("zeros").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
        ASSERT_EQ(symlink(path("zeros").c_str(), path("link-to-zeros").c_str()), 0);
        targets.push_back({"link-to-zeros", "is not a regular file", false});
        targets.push_back({"unreadable", "Permission denied", true});
    } else {
        targets.push_back({"unreadable", "Permission denied", false});
    }
    for (const Reader& r : readers()) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(r.name) + " from " + t.name);
            const std::string file = path(t.name);
            const int rc = inChild(t.asNobody, [&] {
                messages.clear();
                if (r.load(file.c_str()))
                    return 1;
                std::string refusal = r.refusal;
                if (const size_t at = refusal.find("%s"); at != std::string::npos)
                    refusal.replace(at, 2, file);
                if (messages.messages() != std::vector<std::string>{refusal})
                    return 2;
                if (messages.diagnostics() != std::vector<std::string>{file + ": " + t.reason})
                    return 3;
                return 0;
            });
            EXPECT_EQ(rc, 0) << "1: it loaded, 2: another message, 3: another reason, -1: it hung or died";
        }
    }
    struct stat st {};
    ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ReadersTest, AnExperimentSavedAgainDuringItsLoadIsReadAsTheVersionItStartedWith)
{
    const std::string file = path("exp.jc");
    randomWorld(21);
    randomPalette(22);
    ASSERT_TRUE(saveExperiment(file.c_str()));
    const Bytes worldA(amap.oldv() + VISIBLE_START, amap.oldv() + VISIBLE_START + VISIBLE_LEN);
    const PaletteTable paletteA = vgapal;

    clearWorld();
    resetPalette();
    ASSERT_TRUE(arule.load(file.c_str()));
    // Another process saves a different experiment under the same name, with its parts at
    // other offsets (a rule part of another length), between the rule and its parts.
    const int rc = inChild(false, [&] {
        TestRandom r(23);
        for (size_t i = 0; i < 65536; ++i)
            arule.ltab()[i] = uint8_t(r.next());
        randomWorld(24);
        randomPalette(25);
        return saveExperiment(file.c_str()) ? 0 : 1;
    });
    ASSERT_EQ(rc, 0);
    rulemodes(file.c_str());
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_TRUE(Bytes(amap.oldv() + VISIBLE_START, amap.oldv() + VISIBLE_START + VISIBLE_LEN) == worldA);
    EXPECT_TRUE(vgapal == paletteA);
}

TEST_F(ReadersTest, ANameWithBracketsIsAFileWhenSuchAFileExists)
{
    std::filesystem::create_directory(path("Rules (old)"));
    TestRandom r(31);
    for (size_t i = 0; i < 65536; ++i)
        arule.ltab()[i] = uint8_t(r.next() >> 3);
    const Bytes table(arule.ltab(), arule.ltab() + 65536);
    for (const std::string& name : {path("life (1).jc"), path("Rules (old)/life.jc"), path("n(3323)")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(arule.dump(name.c_str(), False));
        ASSERT_TRUE(arule.load(""));
        EXPECT_TRUE(arule.load(name.c_str()));
        EXPECT_TRUE(Bytes(arule.ltab(), arule.ltab() + 65536) == table);
        EXPECT_EQ(std::string(arule.name()), name);
    }
    // Without such a file the same kind of name is built from its numbers.
    ASSERT_TRUE(arule.load("n(3323)"));
    EXPECT_EQ(std::string(arule.name()), "NLUKY-0-3-3-2-3");
    EXPECT_FALSE(Bytes(arule.ltab(), arule.ltab() + 65536) == table);
    EXPECT_TRUE(messages.entries.empty());
}
