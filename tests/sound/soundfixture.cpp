/*
 * Assembles MIDI files byte by byte, hands them to loadTracks through a stream and plays single
 * tracks on recording services. The builders nest: vlq and ev make events, cat joins them into a
 * track, and chunk and smf wrap the tracks with names, lengths and a header. Loaded tracks stay in
 * the globals mh, tracktab and tracklen, so a load must have succeeded before playLoadedTrack
 * reads them.
 */
#include "soundfixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sound/midifile.h"
#include "tunebox/tunebox.h"

const Bytes EOT = {0x00, 0xFF, 0x2F, 0x00};

// Seven bits go in each byte, highest group first, with the top bit set on all but the last byte:
// 200 gives 0x81 0x48.
Bytes vlq(uint32_t v)
{
    Bytes out{uint8_t(v & 0x7F)};
    while (v >>= 7)
        out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
    return out;
}

Bytes ev(uint32_t delta, const Bytes& event) { return cat({vlq(delta), event}); }

Bytes cat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes chunk(const char* name, const Bytes& data) { return chunk(name, data, uint32_t(data.size())); }

Bytes chunk(const char* name, const Bytes& data, uint32_t lengthField)
{
    return cat({Bytes(name, name + 4), be32(lengthField), data});
}

Bytes smf(const std::vector<Bytes>& tracks) { return smf(tracks, int(tracks.size())); }

Bytes smf(const std::vector<Bytes>& tracks, int ntrks)
{
    Bytes out = cat(
        {Bytes{'M', 'T', 'h', 'd'}, be32(6), {0x00, 0x01, uint8_t(ntrks >> 8), uint8_t(ntrks), 0x00, 0x60}});
    for (const Bytes& t : tracks)
        out = cat({out, chunk("MTrk", t)});
    return out;
}

int loadBytes(const Bytes& file, char* why, size_t whySize)
{
    std::FILE* fp = std::tmpfile();
    // -1 keeps a failure to make the temporary file apart from the 0 and 1 that the tests expect
    // of loadTracks.
    if (!fp)
        return -1;
    if (!file.empty())
        std::fwrite(file.data(), 1, file.size(), fp);
    std::rewind(fp);
    int r = loadTracks(fp, why, whySize);
    std::fclose(fp);
    return r;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeTemp(const std::string& name, const Bytes& file)
{
    std::filesystem::path dir = std::filesystem::path(KINETA_BINARY_DIR) / "tests" / "sound" / "tmp";
    std::filesystem::create_directories(dir);
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return path;
}

std::string fixture(const std::string& name) { return std::string(KINETA_SOURCE_DIR) + "/tests/sound/data/" + name; }

Timeline playLoadedTrack(int i, uint64_t limitMs)
{
    VirtualClockTimer timer;
    RecordingMidiDevice midi(&timer);
    RecordingNoticeWindow window;
    trackPlay rec{};
    MidiOutHandle out = nullptr;
    midiOutOpen(&out);
    rec.tp_mHandle = out;
    rec.tp_hwnd = &window;
    rec.tp_quant = 4;
    rec.tp_res = 1;
    rec.tp_tracktab = tracktab;
    rec.tp_tracklen = tracklen;
    rec.tp_ntracks = mh.ntrks;
    rec.tp_track = tracktab[i];
    // One past the last byte, so an empty track starts with tp_track equal to tp_trackend.
    rec.tp_trackend = tracktab[i] + tracklen[i];
    rec.tp_first = 1;
    rec.tp_quit = QUITASKED | QUITCLOSING;
    // The first tick is called directly; later ones come from the virtual timer, until it is idle
    // or limitMs is reached.
    TIMERTICK(0, 0, reinterpret_cast<uintptr_t>(&rec), 0, 0);
    timer.runUntilIdle(limitMs);
    midiOutClose(out);
    Timeline t;
    for (const auto& s : midi.sent())
        t.push_back({s.at, s.message});
    return t;
}
