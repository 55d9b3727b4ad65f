// AtomicFile: saves a file so that a failed save never damages what was there. The bytes
// go to a scratch file beside the target (".NAME.kineta-save-XXXXXX"), created private
// (the target's permission bits, 0600 for a new file) before its first byte, which replaces
// the target by rename only after every write, the flush and the sync succeeded; otherwise
// the scratch file is removed. Symbolic links are followed: the file they point to is
// replaced, the link stays. Where a rename would do harm or cannot be done, the bytes are
// collected in memory and written into the target itself at commit: regular files with
// several hard links, of another owner, or in a folder where no scratch file can be made
// (written over, keeping links, owner and permissions), and devices and pipes. The object
// owns the open stream until commit or discard.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class AtomicFile {
public:
    enum class Way { Closed, Replace, InPlace, Stream };

    AtomicFile() = default;
    ~AtomicFile();  // discards what was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Prepares the save to target; false when it cannot be written at all.
    bool open(const char* target);
    // The stream to write through (binary, seekable); null when not open.
    FILE* stream() const { return fp; }
    // Writes n bytes; a short write is remembered and makes commit fail.
    bool write(const void* data, size_t n);
    // Flushes, syncs, closes and puts the file in place. True only if all of that worked;
    // on failure the target is as it was before open (unless it is written in place).
    bool commit();
    // Closes and removes the scratch file; the target is left alone.
    void discard();
    // false: commit puts the file in place without waiting for it to reach the disk (for
    // files made by the thousand that can be made again, such as the explorer's finds).
    void setDurable(bool on) { durable = on; }

    // How this save reaches its target, and the scratch file while there is one.
    Way way() const { return how; }
    const std::string& scratchName() const { return temporary; }

    // The part of a scratch file's name after the target's name, for recognising them.
    static constexpr const char* SCRATCH_MARK = ".kineta-save-";

    struct Memory {  // the in-place save's bytes until commit
        std::vector<uint8_t> bytes;
        uint64_t at = 0;
    };

private:
    FILE* fp = nullptr;
    std::string target;     // where the file ends up (symbolic links resolved)
    std::string temporary;  // the scratch file of a Replace save
    int targetFd = -1;      // the target of an InPlace save, open for writing
    Memory memory;
    mode_t newMode = 0;  // permissions a new file gets at commit (0: keep what it has)
    bool writeFailed = false;
    bool durable = true;
    Way how = Way::Closed;
};
