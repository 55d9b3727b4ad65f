#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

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
    // Workers save side by side (the explorer's gallery), so the counter is shared.
    static std::atomic<uint32_t> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t x = (uint64_t(getpid()) << 32) ^ uint64_t(ts.tv_nsec) ^
                 (uint64_t(counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull);
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s += digits[x % 36];
        x /= 36;
    }
    return s;
}

// The file a name stands for: links followed, also a link whose file does not exist yet
// (the save creates it where the link points).
std::string resolve(const std::string& name)
{
    std::string at = name;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        char real[PATH_MAX];
        if (realpath(at.c_str(), real))
            return real;
        // A link the system follows but cannot name (standard output as a pipe): kept.
        if (stat(at.c_str(), &st) == 0)
            return at;
        const ssize_t n = readlink(at.c_str(), real, sizeof real - 1);
        if (n <= 0)
            return at;
        real[n] = '\0';
        at = real[0] == '/' ? std::string(real) : directoryOf(at) + "/" + real;
    }
    return at;
}

mode_t creationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool writeAllAt(int fd, const uint8_t* p, size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
        at += w;
    }
    return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

ssize_t memoryWrite(void* c, const char* buf, size_t size)
{
    auto* m = static_cast<AtomicFile::Memory*>(c);
    try {
        if (m->bytes.size() < m->at + size)
            m->bytes.resize(size_t(m->at + size));
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(m->bytes.data() + m->at, buf, size);
    m->at += size;
    return ssize_t(size);
}

int memorySeek(void* c, off64_t* offset, int whence)
{
    auto* m = static_cast<AtomicFile::Memory*>(c);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes.size());
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + *offset < 0)
        return -1;
    m->at = uint64_t(base + *offset);
    *offset = off64_t(m->at);
    return 0;
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const char* name)
{
    discard();
    if (!name || !*name)
        return false;
    target = resolve(name);

    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    auto inPlace = [&](Way way) {
        targetFd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (targetFd < 0)
            return false;
        memory = Memory{};
        cookie_io_functions_t io{nullptr, memoryWrite, memorySeek, nullptr};
        fp = fopencookie(&memory, "wb", io);
        if (!fp) {
            ::close(targetFd);
            targetFd = -1;
            return false;
        }
        how = way;
        return true;
    };
    // A device or a pipe cannot be replaced: it is written in place.
    if (exists && !S_ISREG(st.st_mode))
        return inPlace(Way::Stream);
    // A rename would cut the other links, or give another user's file to us.
    if (exists && (st.st_nlink > 1 || st.st_uid != geteuid()))
        return inPlace(Way::InPlace);

    // Kept short enough for the file system's name limit whatever the target is called.
    const std::string base = baseOf(target).substr(0, 200);
    const std::string dir = directoryOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = dir + "/." + base + SCRATCH_MARK + uniqueSuffix();
        // Private from the start: nobody can read a private file's next version in between.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // No scratch file can be made here; a writable target can still be saved.
            return exists && inPlace(Way::InPlace);
        }
        if (exists) {
            (void)fchown(fd, uid_t(-1), st.st_gid);  // the folder may have given another group
            (void)fchmod(fd, st.st_mode & 07777);
            newMode = 0;
        } else {
            newMode = creationMode();
        }
        fp = fdopen(fd, "wb");
        if (!fp) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return false;
        }
        temporary = candidate;
        writeFailed = false;
        how = Way::Replace;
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
    if (how == Way::Replace) {
        if (newMode)
            ok = fchmod(fileno(fp), newMode) == 0 && ok;
        if (durable)
            ok = fsync(fileno(fp)) == 0 && ok;
    }
    ok = std::fclose(fp) == 0 && ok;
    fp = nullptr;

    if (how == Way::InPlace || how == Way::Stream) {
        const std::vector<uint8_t>& b = memory.bytes;
        if (how == Way::Stream) {
            ok = ok && writeAll(targetFd, b.data(), b.size());
        } else {
            // Written over the old bytes first and cut to length after: overwriting needs
            // no new room, so a full disk or a size limit rarely stops it half way.
            ok = ok && writeAllAt(targetFd, b.data(), b.size(), 0);
            ok = ok && ftruncate(targetFd, off_t(b.size())) == 0;
            ok = ok && (!durable || fsync(targetFd) == 0);
        }
        ok = ::close(targetFd) == 0 && ok;
        targetFd = -1;
        memory = Memory{};
        how = Way::Closed;
        return ok;
    }
    if (how != Way::Replace) {
        how = Way::Closed;
        return ok;
    }
    how = Way::Closed;
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) {
        temporary.clear();
        // Make the rename itself durable; the data is already safe either way.
        int dfd = durable ? ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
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
    if (targetFd >= 0) {
        ::close(targetFd);
        targetFd = -1;
    }
    memory = Memory{};
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
    writeFailed = false;
    how = Way::Closed;
}
