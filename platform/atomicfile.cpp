#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that is unlikely to exist; O_EXCL settles the rest.
std::string uniqueSuffix()
{
    static uint32_t counter = 0;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t x = (uint64_t(getpid()) << 32) ^ uint64_t(ts.tv_nsec) ^ (uint64_t(++counter) * 0x9E3779B97F4A7C15ull);
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s += digits[x % 36];
        x /= 36;
    }
    return s;
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const char* name)
{
    discard();
    if (!name || !*name)
        return false;
    target = name;

    // Replacing a link would cut it; save into the file it points at instead.
    struct stat st{};
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(name, real))
            target = real;
    }

    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fp = std::fopen(target.c_str(), "wb");
        return fp != nullptr;
    }

    // Kept short enough for the file system's name limit whatever the target is called.
    std::string base = baseOf(target).substr(0, 200);
    std::string dir = directoryOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = dir + "/." + base + ".tmp" + uniqueSuffix();
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (exists)
            (void)fchmod(fd, st.st_mode & 07777);  // the saved file keeps its permissions
        fp = fdopen(fd, "wb");
        if (!fp) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return false;
        }
        temporary = candidate;
        writeFailed = false;
        return true;
    }
    return false;
}

bool AtomicFile::write(const void* data, size_t n)
{
    if (!fp)
        return false;
    if (n && std::fwrite(data, 1, n, fp) != n)
        writeFailed = true;
    return !writeFailed;
}

bool AtomicFile::commit()
{
    if (!fp)
        return false;
    bool ok = !writeFailed && !std::ferror(fp);
    ok = std::fflush(fp) == 0 && ok;
    if (!temporary.empty())
        ok = fsync(fileno(fp)) == 0 && ok;
    ok = std::fclose(fp) == 0 && ok;
    fp = nullptr;
    if (temporary.empty())
        return ok;

    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) {
        temporary.clear();
        // Make the rename itself durable; the data is already safe either way.
        int dfd = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)fsync(dfd);
            ::close(dfd);
        }
        return true;
    }
    ::unlink(temporary.c_str());
    temporary.clear();
    return false;
}

void AtomicFile::discard()
{
    if (fp) {
        std::fclose(fp);
        fp = nullptr;
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
    writeFailed = false;
}
