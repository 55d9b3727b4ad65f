// The batch tool opens the emulator's library only when an own-code module is bound: a run
// without one must not pay for loading it. The dynamic loader's own trace (LD_DEBUG=files)
// names every library a process opens, the module's isolated child included.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// Standard error of the command, the loader's trace among it.
std::string traceOf(const std::string& args)
{
    const std::string cmd = std::string("LD_DEBUG=files ") + KINETA_CLI + " " + args + " 2>&1 >/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace

TEST(CliStartup, EmulatorLibraryOpenedOnlyForAModule)
{
    const std::string plain = traceOf("--seed 9 --rule 'n(3323)' -n 5");
    ASSERT_NE(plain.find("libc.so"), std::string::npos) << "no loader trace: " << plain.substr(0, 200);
    EXPECT_EQ(plain.find("libunicorn"), std::string::npos);
    const std::string own = traceOf(std::string("--seed 9 --rule 'n(3323)' --evaluator ") + OG8_MODULE_PATH + " -n 5");
    EXPECT_NE(own.find("libunicorn"), std::string::npos);
}
