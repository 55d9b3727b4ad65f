/*
 * Writes each fuzz input to one scratch file per process and swallows messages. The file's name is
 * made on first use, together with the exit handler that removes it. The returned name stays good,
 * but the bytes behind it last only until the next call.
 */
#include "fuzz/harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace {

class QuietSink : public MessageSink {
public:
    void message(const char*, const char*, MessageIcon) override {}
    void diagnostic(const char*) override {}
};

std::string& scratchPath()
{
    static std::string name;
    return name;
}

pid_t scratchOwner = 0;

// Only by the process that made it: a forked child that exits leaves it alone.
void removeScratch()
{
    if (getpid() == scratchOwner)
        std::remove(scratchPath().c_str());
}

// This process's scratch file, removed again when the process ends.
const std::string& scratchName()
{
    std::string& name = scratchPath();
    if (name.empty()) {
        const char* dir = std::getenv("TMPDIR");
        scratchOwner = getpid();
        name = std::string(dir && *dir ? dir : "/tmp") + "/kineta-fuzz-" + std::to_string(scratchOwner);
        // Registered after scratchPath has built its string, so at exit the handler runs before
        // that string is destroyed.
        std::atexit(removeScratch);
    }
    return name;
}

}  // namespace

const char* scratchFileWithPrefix(const uint8_t* data, size_t size, size_t prefix)
{
    const std::string& name = scratchName();
    // Opening with "wb" empties the file, so a shorter input keeps no tail of a longer one before
    // it.
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        std::abort();
    std::vector<uint8_t> pad(prefix, 0x55);
    if (prefix)
        std::fwrite(pad.data(), 1, prefix, f);
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return name.c_str();
}

const char* scratchFile(const uint8_t* data, size_t size) { return scratchFileWithPrefix(data, size, 0); }

void quietMessages()
{
    static QuietSink sink;
    setMessageSink(&sink);
}
