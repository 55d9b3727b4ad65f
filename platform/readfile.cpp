/*
 * Loads a regular file whole into shared bytes and hands them out directly or as a stdio stream. A
 * read first searches a process-wide list of pins, which FileSnapshot objects fill and empty, and
 * goes to the disk only when the name is not there. A stream holds its own reference to the bytes,
 * so it outlives the pin they came from. The text helpers escape a name before it goes to the
 * diagnostic stream.
 */
#include "platform/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/messages.h"

namespace {

struct Pin {
    std::string path;
    FileBytes bytes;
};

std::vector<Pin>& pins()
{
    static std::vector<Pin> p;
    return p;
}

// Reads up to n bytes; fewer only at the end of the file or on an error.
bool readFully(int fd, uint8_t* to, size_t n, size_t& got)
{
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, to + got, n - got);
        // A signal that interrupts the read is no failure; the same part is asked for again.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += size_t(r);
    }
    return true;
}

// A stream over shared bytes, for readers written against stdio.
struct Cursor {
    FileBytes bytes;
    uint64_t at = 0;
};

ssize_t cursorRead(void* c, char* buf, size_t size)
{
    auto* k = static_cast<Cursor*>(c);
    const uint64_t total = k->bytes->size();
    // The test against total comes first because the unsigned subtraction would wrap once a seek
    // has gone past the end. With 10 bytes, at 8 and size 4, n is 2; at 12 it is 0, which stdio
    // takes as end of file.
    const size_t n = k->at >= total ? 0 : size_t(std::min<uint64_t>(size, total - k->at));
    if (n)
        std::memcpy(buf, k->bytes->data() + k->at, n);
    k->at += n;
    return ssize_t(n);
}

int cursorSeek(void* c, off64_t* offset, int whence)
{
    auto* k = static_cast<Cursor*>(c);
    // SEEK_END counts from the size: offset -4 on 10 bytes gives 6. The new position must also go
    // back through *offset, as fopencookie requires.
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(k->at) : int64_t(k->bytes->size());
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -1;
    const int64_t to = base + int64_t(*offset);
    if (to < 0)
        return -1;
    // Past the end is allowed, as for a file: reads there simply find nothing.
    k->at = uint64_t(to);
    *offset = to;
    return 0;
}

int cursorClose(void* c)
{
    delete static_cast<Cursor*>(c);
    return 0;
}

}  // namespace

FileBytes readRegularFile(const char* path, std::string* reason, uint64_t limit)
{
    std::string ignored;
    std::string& why = reason ? *reason : ignored;
    why.clear();
    if (!path || !*path) {
        why = "no file name";
        return nullptr;
    }
    // Newest first, so the innermost pin wins. A pinned name returns before the disk is touched,
    // and the limit is not applied to it.
    for (auto it = pins().rbegin(); it != pins().rend(); ++it)
        if (it->path == path)
            return it->bytes;

    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so the file examined is the one read even
    // if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file";
        ::close(fd);
        return nullptr;
    }
    if (uint64_t(st.st_size) > limit) {
        why = "is larger than " + std::to_string(limit) + " bytes";
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<std::vector<uint8_t>> bytes;
    try {
        bytes = std::make_shared<std::vector<uint8_t>>(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        why = "there is not enough memory to read it";
        ::close(fd);
        return nullptr;
    }
    size_t got = 0;
    const bool ok = readFully(fd, bytes->data(), bytes->size(), got);
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        why = std::strerror(err);
        return nullptr;
    }
    bytes->resize(got);  // a file that shrank while it was read
    return bytes;
}

std::FILE* openBytes(FileBytes bytes)
{
    if (!bytes)
        return nullptr;
    auto* c = new Cursor{std::move(bytes), 0};
    cookie_io_functions_t io{cursorRead, nullptr, cursorSeek, cursorClose};
    std::FILE* f = fopencookie(c, "rb", io);
    // On success the stream owns the cursor and fclose frees it through cursorClose; on failure it
    // is still ours.
    if (!f)
        delete c;
    return f;
}

std::FILE* openRegularFile(const char* path, std::string* reason, uint64_t limit)
{
    FileBytes bytes = readRegularFile(path, reason, limit);
    std::FILE* f = openBytes(bytes);
    // Without bytes, readRegularFile has already given the reason, which must not be overwritten.
    if (bytes && !f && reason)
        *reason = std::strerror(errno);
    return f;
}

bool nameExists(const char* path)
{
    struct stat st {};
    return path && *path && lstat(path, &st) == 0;
}

void reportFileFailure(const char* path, const std::string& reason)
{
    diagnostic((printable(path ? path : "") + ": " + reason).c_str());
}

FileSnapshot::FileSnapshot(std::string p, FileBytes bytes) : path(std::move(p))
{
    // The path is copied, not moved, since the destructor looks the pin up by it. An empty path
    // marks that nothing was pinned.
    if (bytes)
        pins().push_back({path, std::move(bytes)});
    else
        path.clear();
}

FileSnapshot::~FileSnapshot()
{
    if (path.empty())
        return;
    auto& p = pins();
    // Removes the newest pin of this name, so snapshots of one name must end in reverse order of
    // their making.
    for (auto it = p.end(); it != p.begin();) {
        --it;
        if (it->path == path) {
            p.erase(it);
            break;
        }
    }
}

size_t utf8SequenceLength(const std::string& s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so they
    // count as single bytes.
    const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    if (len == 1 || i + len > s.size())
        return 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    // The second byte decides the remaining cases: E0 9F and F0 8F are overlong, ED A0 starts a
    // surrogate, F4 90 passes U+10FFFF.
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
        return 1;
    return len;
}

std::string printable(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t len = utf8SequenceLength(text, i);
        if (len > 1) {
            // U+0080..U+009F is C2 80..C2 9F.
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xC2 && d <= 0x9F) {
                out += "\\u00";
                out += hex[d >> 4];
                out += hex[d & 15];
            } else {
                out.append(text, i, len);
            }
            i += len;
            continue;
        }
        // Well-formed sequences were handled above, so 0x80 to 0x9F here is a stray byte; 1B
        // becomes \x1b.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
        ++i;
    }
    return out;
}
