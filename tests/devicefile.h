// A device that refuses every write, for the tests of write errors: made in a private
// scratch folder of the test's own, so that no test writes to the system's devices.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The kernel's "full" device (1:7): every write fails with "no space left on device".
// Only root may make device nodes, and some file systems or containers refuse to open
// them; then ok() is false and the test skips what needs it.
class FullDevice {
public:
    FullDevice()
    {
        char tmpl[] = "/tmp/kineta-device-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        folder = tmpl;
        const std::string node = folder + "/full";
        if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            return;
        const int fd = open(node.c_str(), O_WRONLY);
        if (fd < 0) {
            unlink(node.c_str());
            return;
        }
        close(fd);
        name = node;
    }
    ~FullDevice()
    {
        if (!name.empty())
            unlink(name.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }
    FullDevice(const FullDevice&) = delete;
    FullDevice& operator=(const FullDevice&) = delete;

    bool ok() const { return !name.empty(); }
    const std::string& path() const { return name; }
    const char* c_str() const { return name.c_str(); }

private:
    std::string folder, name;
};

// Declares var, or skips the rest of the current GoogleTest test when no device can be made.
#define KINETA_FULL_DEVICE_OR_SKIP(var) \
    FullDevice var;                     \
    if (!var.ok())                      \
    GTEST_SKIP() << "no device node can be made (needs root)"
