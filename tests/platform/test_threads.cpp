// The band pool's thread count: an explicit choice, then KINETA_THREADS, then the cores.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/cores.h"
#include "platform/threads.h"

TEST(EngineThreads, ExplicitThenEnvironmentThenCores)
{
    struct Case {
        const char* text;
        int n;  // 0: refused
    } cases[] = {{"1", 1},  {"8", 8},  {"256", 256}, {"257", 0}, {"0", 0},          {"", 0},
                 {"-2", 0}, {"+2", 0}, {" 4", 0},    {"4x", 0},  {"99999999999", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(parseThreadCount(c.text).value_or(0), c.n) << "'" << c.text << "'";

    // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
    // getenv returned. The null check is kept apart so that an unset variable stays unset at the
    // end.
    const char* saved = std::getenv("KINETA_THREADS");
    const std::string keep = saved ? saved : "";
    setenv("KINETA_THREADS", "3", 1);
    EXPECT_EQ(engineThreads(), 3);
    EXPECT_EQ(engineThreads(5), 5);
    // An explicit count past the limit is lowered to 256, whereas the parser above refuses the
    // text "257" outright.
    EXPECT_EQ(engineThreads(100000), 256);
    // Text that does not parse counts as no setting, so the core count decides.
    setenv("KINETA_THREADS", "lots", 1);
    EXPECT_EQ(engineThreads(), usableCores());
    unsetenv("KINETA_THREADS");
    EXPECT_EQ(engineThreads(), usableCores());
    if (saved)
        setenv("KINETA_THREADS", keep.c_str(), 1);
}
