// The library exports its two entry points under their C names, and nothing of its inside.
#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(TuneboxLibrary, ExportsTimerTickAndWepUnderTheirCNames)
{
    void* lib = dlopen(TUNEBOX_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "TIMERTICK"), nullptr);
    auto wep = reinterpret_cast<int (*)(int)>(dlsym(lib, "WEP"));
    ASSERT_NE(wep, nullptr);
    EXPECT_EQ(wep(0), 1);
    EXPECT_EQ(dlsym(lib, "playtrack"), nullptr);
    EXPECT_EQ(dlsym(lib, "timerTick"), nullptr);
    dlclose(lib);
}
