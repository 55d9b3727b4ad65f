// AtomicFile: saves a file so that a failed save never damages what was there. The bytes
// go to a fresh temporary file beside the target, which replaces the target by rename only
// after every write, the flush and the sync succeeded; otherwise the temporary file is
// removed. Targets that are not regular files (devices, pipes) cannot be replaced and are
// written in place. The object owns the open stream until commit or discard.
#pragma once

#include <cstdio>
#include <string>

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();  // discards what was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the file that will become target; false when it cannot be created.
    bool open(const char* target);
    // The stream to write through (binary); null when not open.
    FILE* stream() const { return fp; }
    // Writes n bytes; a short write is remembered and makes commit fail.
    bool write(const void* data, size_t n);
    // Flushes, syncs, closes and puts the file in place. True only if all of that worked;
    // on failure the target is as it was before open (unless written in place).
    bool commit();
    // Closes and removes the temporary file; the target is left alone.
    void discard();

private:
    FILE* fp = nullptr;
    std::string target;      // where the file ends up (symbolic links resolved)
    std::string temporary;   // empty when writing in place
    bool writeFailed = false;
};
