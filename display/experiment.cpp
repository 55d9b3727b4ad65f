#include "display/experiment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/dib.h"
#include "display/screen.h"
#include "platform/atomicfile.h"
#include "platform/messages.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// The experiment is assembled in a file of its own beside the target and renamed over it
// at the end, so a failure at any step leaves the target as it was.
class ScratchFile {
public:
    ~ScratchFile()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }

    // Reserves a fresh name in the directory of target (links followed).
    bool create(const char* name)
    {
        target = name;
        struct stat st{};
        if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
            char real[PATH_MAX];
            if (realpath(name, real))
                target = real;
        }
        hasMode = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        mode = st.st_mode & 07777;
        const size_t slash = target.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
        const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = dir + "/." + base + ".exp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            ::close(fd);
            path = candidate;
            return true;
        }
        return false;
    }

    // Puts the scratch file in place of the target, keeping the target's permissions.
    bool replaceTarget()
    {
        if (hasMode && ::chmod(path.c_str(), mode) != 0)
            return false;
        if (std::rename(path.c_str(), target.c_str()) != 0)
            return false;
        path.clear();
        return true;
    }

    std::string path;

private:
    std::string target;
    bool hasMode = false;
    mode_t mode = 0;
};

// While installed, passes every message on with the scratch file's name replaced by the
// name the user chose, so that a failure of the rule part names the file they asked for.
class ScratchNameSink : public MessageSink {
public:
    ScratchNameSink(std::string scratch, std::string target)
        : scratch(std::move(scratch)), target(std::move(target)), next(setMessageSink(this))
    {
    }
    ~ScratchNameSink() override { setMessageSink(next); }
    void message(const char* text, const char* caption, MessageIcon icon) override
    {
        next->message(renamed(text).c_str(), caption, icon);
    }
    void diagnostic(const char* text) override { next->diagnostic(renamed(text).c_str()); }

private:
    std::string renamed(const char* text) const
    {
        std::string s = text;
        for (size_t at = s.find(scratch); at != std::string::npos; at = s.find(scratch, at + target.size()))
            s.replace(at, scratch.size(), target);
        return s;
    }
    std::string scratch;
    std::string target;
    MessageSink* next;
};

bool putOffset(std::FILE* f, long at, uint32_t value)
{
    uint8_t bytes[4];
    putLE32(bytes, value);
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, f) == 4;
}

// Appends the pattern and palette to the rule part in f and fills in their offsets.
bool appendParts(std::FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long P = std::ftell(f);
    if (P <= 0)
        return false;
    if (!amap.dumpbinary(f, True)) {
        // Refused before writing anything when the compressed form would not fit its
        // 16-bit length; the plain binary form holds any world.
        if (std::ferror(f) || std::ftell(f) != P || !amap.dumpbinary(f, False))
            return false;
    }
    const long Q = std::ftell(f);
    if (Q <= P || !ascreen.writepal(f, False))
        return false;
    return putOffset(f, 1, uint32_t(P)) && putOffset(f, 6, uint32_t(Q));
}

}  // namespace

Boolean saveExperiment(const char* name)
{
    if (!name || !*name) {
        showMessagef("Cannot create rule definition file %s", name ? name : "");
        return False;
    }
    ScratchFile scratch;
    if (!scratch.create(name)) {
        showMessagef("Cannot create rule definition file %s", name);
        return False;
    }
    // The rule reports its own failures. Saving renames the rule: to the target in the end,
    // back to what it was if the experiment cannot be completed.
    const std::string previousName = arule.name();
    {
        ScratchNameSink naming(scratch.path, name);
        if (!arule.dump(scratch.path.c_str(), True))
            return False;
    }

    std::FILE* f = std::fopen(scratch.path.c_str(), "r+b");
    bool ok = f && appendParts(f);
    if (f) {
        ok = std::fflush(f) == 0 && ok;
        ok = ok && fsync(fileno(f)) == 0;
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok || !scratch.replaceTarget()) {
        arule.setname(previousName.c_str());
        showMessagef("Cannot create rule definition file %s", name);
        return False;
    }
    arule.setname(name);
    return True;
}

Boolean savePatternBitmap(const char* name)
{
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> dib = ascreen.makeDIB(amap.oldv(), &length);
    if (!dib) {
        showMessage("Insufficient memory to create bitmap file.");
        return False;
    }
    BitmapFileHeader bf;
    bf.bfSize = uint32_t(BITMAPFILEHEADER_SIZE) + length;
    bf.bfOffBits = BITMAP_PIXEL_OFFSET;
    uint8_t header[BITMAPFILEHEADER_SIZE];
    writeFileHeader(bf, header);

    AtomicFile out;
    if (!out.open(name) || !out.write(header, sizeof header) || !out.write(dib.get(), length) || !out.commit()) {
        showMessage("Cannot create bitmap file.");
        return False;
    }
    return True;
}
