// Reading files: every reader of the program takes its bytes from here. Only regular files
// are read (links followed); the open never blocks, so a named pipe or a device is refused
// rather than waited on, and nothing past the size the file had when it was opened is
// read. The bytes are read once into memory; a FileSnapshot pins them under the file's name
// so that the later parts of one load (an experiment's embedded pattern, palette and
// module) come from the same version of the file even if it is saved again meanwhile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using FileBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Larger files are not read into memory (no file of this program comes near it).
constexpr uint64_t MAX_READ_FILE = uint64_t(256) << 20;

// The whole file, or null with the reason ("is a folder", "is not a regular file", the
// system's error text) in *reason.
FileBytes readRegularFile(const char* path, std::string* reason, uint64_t limit = MAX_READ_FILE);

// A read-only stream over the bytes of a regular file (readRegularFile's rules); the
// caller closes it with fclose. Null with the reason on failure.
std::FILE* openRegularFile(const char* path, std::string* reason, uint64_t limit = MAX_READ_FILE);
// A read-only stream over bytes already in memory; the stream keeps them alive.
std::FILE* openBytes(FileBytes bytes);

// True when the name names something (a file, a folder, a link, even a dangling one).
bool nameExists(const char* path);

// Writes "NAME: REASON" to the diagnostic stream (why a file could not be read or
// written), the name with control characters escaped.
void reportFileFailure(const char* path, const std::string& reason);

// While alive, reads of exactly this name return these bytes. Pins nest; the innermost
// pin of a name wins.
class FileSnapshot {
public:
    FileSnapshot(std::string path, FileBytes bytes);
    ~FileSnapshot();
    FileSnapshot(const FileSnapshot&) = delete;
    FileSnapshot& operator=(const FileSnapshot&) = delete;

private:
    std::string path;
};

// Text from a file or a user (names, requests) as it may be printed on a terminal: C0
// control characters and DEL as \xNN; the C1 control characters U+0080..U+009F as
// \u00NN, and the raw bytes 0x80..0x9F that are not part of well-formed UTF-8 as \xNN
// (a terminal may take either for a control); backslash as itself; other bytes are kept.
std::string printable(const std::string& text);

// Bytes of the well-formed UTF-8 sequence of two or more bytes at text[i] (no overlong
// forms, no surrogates, nothing past U+10FFFF), or 1.
size_t utf8SequenceLength(const std::string& text, size_t i);
