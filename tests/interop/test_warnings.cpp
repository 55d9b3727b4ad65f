// A pattern cropped to the world is a warning, not a failure: the batch tool and its info
// command exit 0 and say "warning:"; --strict makes a warning fail; a failed load fails
// either way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int run(const std::string& args, std::string& err)
{
    char tmpl[] = "/tmp/kineta-warn-XXXXXX";
    const int fd = mkstemp(tmpl);
    close(fd);
    const int rc = std::system((std::string(KINETA_CLI) + " " + args + " >/dev/null 2>" + tmpl).c_str());
    std::ifstream in(tmpl);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(tmpl);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

TEST(Warnings, ACropIsAWarningUnlessStrict)
{
    char tmpl[] = "/tmp/kineta-warn-dir-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // 321 cells in a row: one more than the world is wide. 320 fit without a warning.
    std::ofstream(dir + "/wide.rle") << "x = 321, y = 1\n321o!\n";
    std::ofstream(dir + "/fits.rle") << "x = 320, y = 1\n320o!\n";
    std::ofstream(dir + "/bad.rle") << "x = 3, y = 1\no%o!\n";
    const std::string wide = "'" + dir + "/wide.rle'", fits = "'" + dir + "/fits.rle'", bad = "'" + dir + "/bad.rle'";
    struct Case {
        std::string args;
        int status;
        const char* says;  // on standard error, or null for nothing at all
    };
    const Case cases[] = {
        {"--pattern " + fits, 0, nullptr},
        {"--pattern " + wide, 0, "kineta-cli: warning: The pattern"},
        {"--strict --pattern " + wide, 1, "failed; stopping"},
        {"--pattern " + wide + " --strict", 1, "kineta-cli: warning: The pattern"},
        {"--strict --pattern " + fits, 0, nullptr},
        {"info " + wide, 0, "kineta-cli: warning: The pattern"},
        {"info " + wide + " --strict", 1, "larger than the 320 x 200 world"},
        {"info " + fits + " --strict", 0, nullptr},
        {"--pattern " + bad, 1, "is not a cell letter"},
        {"info " + bad, 1, "is not a cell letter"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.args, err), c.status) << c.args << "\n" << err;
        if (c.says)
            EXPECT_NE(err.find(c.says), std::string::npos) << c.args << "\n" << err;
        else
            EXPECT_EQ(err, "") << c.args;
    }
    std::filesystem::remove_all(dir);
}
