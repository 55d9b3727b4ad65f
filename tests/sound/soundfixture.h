// Building MIDI files and playing loaded tracks on the recording services, for the
// soundtrack tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/midirecorder.h"
#include "sound/trackplay.h"

using Bytes = std::vector<uint8_t>;
using Timeline = std::vector<std::pair<uint64_t, uint32_t>>;  // (tick or ms, message)

Bytes vlq(uint32_t v);
Bytes ev(uint32_t delta, const Bytes& event);
Bytes cat(const std::vector<Bytes>& parts);
extern const Bytes EOT;

Bytes be32(uint32_t v);
// A chunk with the given name and length field (the data's size unless told).
Bytes chunk(const char* name, const Bytes& data);
Bytes chunk(const char* name, const Bytes& data, uint32_t lengthField);
// A format-1 file: header (ntrks = the number of tracks unless told) and the track chunks.
Bytes smf(const std::vector<Bytes>& tracks);
Bytes smf(const std::vector<Bytes>& tracks, int ntrks);

// Loads bytes with loadTracks through a temporary file.
int loadBytes(const Bytes& file, char* why = nullptr, size_t whySize = 0);
Bytes readFile(const std::string& path);
std::string writeTemp(const std::string& name, const Bytes& file);
std::string fixture(const std::string& name);

// Plays track i of the loaded table alone (as a closing track) on a virtual clock and
// returns what was sent, stamped in ms. Stops after limitMs of virtual time.
Timeline playLoadedTrack(int i, uint64_t limitMs = 10000000000ull);
