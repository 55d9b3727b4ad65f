// Load Sound Track against what is not a regular file: refused with its message and the
// reason, without waiting on a pipe or reading a device without end; a real soundtrack
// beside them still loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "sound/soundtrack.h"
#include "soundfixture.h"

TEST(SoundtrackFiles, OnlyRegularFilesAreLoaded)
{
    VirtualClockTimer timer;
    RecordingMidiDevice midi{&timer};
    RecordingNoticeWindow window;
    RecordingMessageSink sink;
    CountingShellHooks hooks;
    setShellHooks(&hooks);
    ASSERT_TRUE(soundtrackCreate(&window));

    char tmpl[] = "/tmp/kineta-sound-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_EQ(mkfifo((dir + "/pipe.mid").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder.mid").c_str(), 0755), 0);
    struct Case {
        const char* name;
        const char* reason;
    };
    std::vector<Case> cases = {{"pipe.mid", "is not a regular file"}, {"folder.mid", "is a folder"}};
    if (geteuid() == 0) {
        // This folder's own endless device, reached through a link.
        ASSERT_EQ(mknod((dir + "/zeros").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
        ASSERT_EQ(symlink((dir + "/zeros").c_str(), (dir + "/zeros.mid").c_str()), 0);
        cases.push_back({"zeros.mid", "is not a regular file"});
    }
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        const std::string file = dir + "/" + c.name;
        EXPECT_FALSE(loadSoundtrack(file.c_str()));
        EXPECT_EQ(sink.messages(), std::vector<std::string>{"Soundtrack file open failed"});
        EXPECT_EQ(sink.diagnostics(), std::vector<std::string>{file + ": " + c.reason});
    }
    sink.clear();
    EXPECT_TRUE(loadSoundtrack(fixture("suite.mid").c_str()));
    EXPECT_TRUE(sink.entries.empty());

    soundtrackDestroy();
    setShellHooks(nullptr);
    std::filesystem::remove_all(dir);
}
