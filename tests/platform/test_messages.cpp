/*
 * Checks the two replaceable outlets of the platform layer: a RecordingMessageSink takes over on
 * construction and hands back the previous sink when its block ends, while setShellHooks returns
 * the old hooks, which the caller must put back itself.
 */
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "platform/shellhooks.h"

TEST(MessageSeam, RecorderKeepsMessagesAndDiagnosticsApartAndRestoresThePreviousSink)
{
    MessageSink* before = messageSink();
    {
        RecordingMessageSink rec;
        EXPECT_EQ(messageSink(), &rec);
        showMessage("Cannot open rule definition file.");
        showMessagef("Cannot create rule definition file %s", "x.jc");
        showMessage("Bad", "Caption", MessageIcon::None);
        diagnostic("line 3: bad character");
        // An ASSERT, because the checks below index into entries and need all four to be there.
        ASSERT_EQ(rec.entries.size(), 4u);
        EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Cannot open rule definition file.",
                                                            "Cannot create rule definition file x.jc", "Bad"}));
        EXPECT_EQ(rec.diagnostics(), std::vector<std::string>{"line 3: bad character"});
        EXPECT_EQ(rec.entries[0].icon, MessageIcon::Error);
        EXPECT_EQ(rec.entries[2].caption, "Caption");
        EXPECT_EQ(rec.entries[2].icon, MessageIcon::None);
    }
    EXPECT_EQ(messageSink(), before);
}

TEST(ShellHookSeam, InstalledHooksReceiveTheCalls)
{
    CountingShellHooks hooks;
    ShellHooks* old = setShellHooks(&hooks);
    slapdash();
    invalidateMain();
    invalidateMain();
    halt();
    setShellHooks(old);
    // Comes after the old hooks are back, so it must not reach the counter: slapdashCalls stays at
    // 1.
    slapdash();
    EXPECT_EQ(hooks.slapdashCalls, 1);
    EXPECT_EQ(hooks.invalidateCalls, 2);
    EXPECT_EQ(hooks.haltCalls, 1);
}
