// Standard MIDI files read into the soundtrack's track table: the header goes to mh, each
// track chunk's event bytes to a block of its own in tracktab, with its length in
// tracklen. Entries from mh.ntrks on are null; a loaded table has 4 to 50 tracks.
// The blocks belong to this table from a successful loadTracks until unloadTracks.
#pragma once

#include <cstdint>
#include <cstdio>

// The header chunk as kept in memory (also copied into the player's record).
struct mhead {
    char chunktype[4];  // "MThd"
    int32_t length;     // header length as read
    int16_t format;
    int16_t ntrks;     // track chunks, and the entries of tracktab in use
    int16_t division;  // not used: the player counts a fixed time per tick
};

// A track chunk's header while it is read.
struct mtrack {
    char chunktype[4];  // "MTrk"
    int32_t length;
};

constexpr int MAXTRACKS = 50;
// Track 0 (the tempo map), at least one body track, the opening and the closing.
constexpr int MINTRACKS = 4;

extern mhead mh;
extern uint8_t* tracktab[MAXTRACKS];
extern uint32_t tracklen[MAXTRACKS];

// Big-endian numbers; bytes past the end of the file read as 0.
int32_t readlong(std::FILE* fp);
int16_t readshort(std::FILE* fp);

// Reads the soundtrack from fp (open for reading at offset 0; the caller closes it).
// 1 when the whole soundtrack was read, whatever the header's format field says. 0 when
// the file does not start with "MThd", a track chunk is not named "MTrk", it declares
// fewer than 4 or more than 50 tracks, or memory runs out; then nothing is kept and
// mh.ntrks is 0, and why (when not null) gets the reason in words ("3 tracks: ...").
// A last track longer than the rest of the file holds what the file has. Shows no message.
int loadTracks(std::FILE* fp, char* why = nullptr, size_t whySize = 0);

// Frees every loaded track and sets mh.ntrks to 0.
void unloadTracks();
