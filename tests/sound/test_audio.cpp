// The real back ends: FluidSynth rendering a soundtrack into a WAV file through the real
// timer thread, the ALSA sequencer's events, and the choice made by KINETA_MIDI.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/audio/alsamidi.h"
#include "platform/audio/audioservices.h"
#include "platform/audio/fluidsynthmidi.h"
#include "platform/audio/timerthread.h"
#include "sound/soundtrack.h"
#include "soundfixture.h"

namespace {

const char* SMALLFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The caller must make sure that four bytes exist at this offset. The top byte is widened to
// unsigned before its shift, because a byte of 0x80 or more moved up 24 bits does not fit a signed
// int.
uint32_t le32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

struct Wav {
    int channels = 0, rate = 0, bits = 0;
    std::vector<int16_t> samples;
};

// Walks the chunks after the 12-byte RIFF header and stops at the data chunk, so the format chunk
// has to come before it for the 16-bit check to succeed. A file without a data chunk gives false.
bool readWav(const Bytes& b, Wav& w)
{
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = le32(b, at + 4);
        size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && body + 16 <= b.size()) {
            w.channels = le16(b, body + 2);
            w.rate = int(le32(b, body + 4));
            w.bits = le16(b, body + 14);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            // A declared size that runs past the file is cut to the bytes present, and the loop
            // bound drops an odd last byte, so le16 stays inside the buffer.
            size_t end = std::min(b.size(), body + size);
            for (size_t i = body; i + 1 < end; i += 2)
                w.samples.push_back(int16_t(le16(b, i)));
            return w.bits == 16;
        }
        // Chunks are padded to an even length and the size field leaves the padding out: a chunk
        // of 5 bytes is followed by the next one 6 bytes after its body starts.
        at = body + size + (size & 1);
    }
    return false;
}

TEST(FluidSynthBackEnd, ASoundtrackPlaysItsOpeningTrackIntoANonSilentWav)
{
    ASSERT_TRUE(std::filesystem::exists(SMALLFONT)) << "scripts/setup.sh installs timgm6mb-soundfont";
    setenv("KINETA_SOUNDFONT", SMALLFONT, 1);
    std::string wav = std::string(KINETA_BINARY_DIR) + "/tests/sound/tmp/opening.wav";
    std::filesystem::create_directories(std::filesystem::path(wav).parent_path());
    // A file left by an earlier run would otherwise satisfy the checks even if nothing were
    // written this time.
    std::filesystem::remove(wav);

    // Silent tempo map, body and closing tracks: whatever sounds comes from the opening.
    Bytes silent = cat({ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), ev(25, {0xFF, 0x01, 0x01, 'x'}), EOT});
    // The events without a status byte use running status: {0x40, 0x64} is another note-on under
    // the 0x90 before it, and {0x40, 0x00} another note-off under the 0x80. The three notes sound
    // together for 100 ticks.
    Bytes opening = cat({ev(0, {0xC0, 0x00}), ev(0, {0x90, 0x3C, 0x64}), ev(0, {0x40, 0x64}), ev(0, {0x43, 0x64}),
                         ev(100, {0x80, 0x3C, 0x00}), ev(0, {0x40, 0x00}), ev(0, {0x43, 0x00}), EOT});
    std::string file = writeTemp("e2e.mid", smf({silent, silent, opening, silent}));

    RecordingNoticeWindow window;
    {
        // The services live in a block of their own, so they are destroyed before the WAV file is
        // read back, while the window they report to outlives them.
        AudioServices services(("wav:" + wav).c_str());
        ASSERT_TRUE(soundtrackCreate(&window));
        ASSERT_EQ(haveMIDI, True);
        ASSERT_TRUE(loadSoundtrack(file.c_str()));
        ASSERT_TRUE(soundtrackStart());
        soundtrackHalt();  // the opening plays to its end, then the closing track, then the notice
        ASSERT_TRUE(window.waitFor(1, 10000));
        EXPECT_EQ(soundtrackEndOfPlay(), False);
        // Once the notice has arrived, play has to be wound up completely: no timer period still
        // held, no event pending and soundPlaying down.
        EXPECT_EQ(services.timer().periodsHeld(), 0);
        EXPECT_EQ(services.timer().pending(), 0u);
        EXPECT_EQ(soundPlaying, False);
        soundtrackDestroy();
        // haveMIDI is a global, so it is put back for the tests that run after this one in the
        // same process.
        haveMIDI = False;
    }
    unsetenv("KINETA_SOUNDFONT");

    Wav w;
    ASSERT_TRUE(readWav(readFile(wav), w));
    EXPECT_EQ(w.channels, 2);
    EXPECT_GT(w.rate, 0);
    // With a rate of 0 the length bound below would be 0 too, and a file without samples would
    // meet it.
    ASSERT_GT(w.rate, 0);
    // 400 ms of chord and 100 ms of the closing track were rendered in real time.
    EXPECT_GE(w.samples.size() / size_t(w.channels), size_t(w.rate) * 45 / 100);
    // Both measures are needed: a lone sample of 600 among 40,000 silent ones passes the peak
    // check, but its rms is only 3.
    int peak = 0;
    double energy = 0;
    for (int16_t s : w.samples) {
        peak = std::max(peak, std::abs(int(s)));
        energy += double(s) * s;
    }
    // The lower bound of 1 keeps a file without samples from dividing by zero; its rms is then 0
    // and the check fails.
    double rms = std::sqrt(energy / double(std::max<size_t>(w.samples.size(), 1)));
    EXPECT_GT(peak, 500);
    EXPECT_GT(rms, 50.0);
}

// Here the chord is in the last track played, so its note-offs coincide with the end of the
// soundtrack. An output closed at that moment would cut off the notes' decay, which the tail of
// the file is searched for.
TEST(FluidSynthBackEnd, TheClosingNotesReleaseReachesTheWav)
{
    ASSERT_TRUE(std::filesystem::exists(SMALLFONT)) << "scripts/setup.sh installs timgm6mb-soundfont";
    setenv("KINETA_SOUNDFONT", SMALLFONT, 1);
    std::string wav = std::string(KINETA_BINARY_DIR) + "/tests/sound/tmp/release.wav";
    std::filesystem::create_directories(std::filesystem::path(wav).parent_path());
    std::filesystem::remove(wav);

    // A silent opening of one tick, then the closing track: a chord of 100 ticks whose
    // note-offs end the track.
    Bytes silent = cat({ev(1, {0xFF, 0x01, 0x01, 'x'}), EOT});
    Bytes closing = cat({ev(0, {0xC0, 0x00}), ev(0, {0x90, 0x3C, 0x64}), ev(0, {0x40, 0x64}), ev(0, {0x43, 0x64}),
                         ev(100, {0x80, 0x3C, 0x00}), ev(0, {0x40, 0x00}), ev(0, {0x43, 0x00}), EOT});
    std::string file = writeTemp("release.mid", smf({silent, silent, silent, closing}));

    RecordingNoticeWindow window;
    {
        AudioServices services(("wav:" + wav).c_str());
        ASSERT_TRUE(soundtrackCreate(&window));
        ASSERT_EQ(haveMIDI, True);
        ASSERT_TRUE(loadSoundtrack(file.c_str()));
        ASSERT_TRUE(soundtrackStart());
        soundtrackHalt();
        ASSERT_TRUE(window.waitFor(1, 10000));
        EXPECT_EQ(soundtrackEndOfPlay(), False);
        EXPECT_EQ(services.timer().pending(), 0u);
        soundtrackDestroy();
        haveMIDI = False;
    }
    unsetenv("KINETA_SOUNDFONT");

    Wav w;
    ASSERT_TRUE(readWav(readFile(wav), w));
    ASSERT_EQ(w.channels, 2);
    ASSERT_GT(w.rate, 0);
    // The note-offs went out about 404 ms in; what sounds from 440 ms on is their release,
    // which the output was kept open for.
    const size_t offFrame = size_t(w.rate) * 44 / 100;
    ASSERT_GT(w.samples.size() / 2, offFrame);
    int tailPeak = 0;
    // Samples of the two channels are interleaved, so frame n begins at index 2n: at 44,100 frames
    // a second the search starts at frame 19,404, index 38,808.
    for (size_t i = offFrame * 2; i < w.samples.size(); ++i)
        tailPeak = std::max(tailPeak, std::abs(int(w.samples[i])));
    EXPECT_GT(tailPeak, 100);
    // And it was kept open no longer than the release needed (two seconds at most).
    EXPECT_LT(w.samples.size() / 2, size_t(w.rate) * 3);
}

// The second call checks that a failed open does not leave the object looking open.
TEST(FluidSynthBackEnd, AMissingSoundFontOpensNothing)
{
    FluidSynthMidi synth("/nonexistent/font.sf2", std::string(KINETA_BINARY_DIR) + "/tests/sound/tmp/none.wav");
    EXPECT_EQ(synth.open(), nullptr);
    EXPECT_EQ(synth.open(), nullptr);
}

// A short message holds its status in the lowest byte and the data bytes above it: 0x403C90 is
// status 0x90 (note-on, channel 0), note 0x3C, velocity 0x40. Pitch bend joins two 7-bit halves
// and is centred on 0, so 0x7F7FE5 gives 0x7F + (0x7F << 7) - 8192 = 8191.
TEST(AlsaBackEnd, ShortMessagesBecomeSequencerEvents)
{
    const struct {
        uint32_t message;
        int type;
        int channel;
        int a, b;  // note & velocity, or param & value
    } cases[] = {
        {0x403C90, SND_SEQ_EVENT_NOTEON, 0, 0x3C, 0x40},   {0x003C8F, SND_SEQ_EVENT_NOTEOFF, 15, 0x3C, 0x00},
        {0x203CA1, SND_SEQ_EVENT_KEYPRESS, 1, 0x3C, 0x20}, {0x6407B2, SND_SEQ_EVENT_CONTROLLER, 2, 7, 0x64},
        {0x0005C3, SND_SEQ_EVENT_PGMCHANGE, 3, 0, 5},      {0x0030D4, SND_SEQ_EVENT_CHANPRESS, 4, 0, 0x30},
        {0x4000E5, SND_SEQ_EVENT_PITCHBEND, 5, 0, 0},      {0x7F7FE5, SND_SEQ_EVENT_PITCHBEND, 5, 0, 8191},
        {0x0000E5, SND_SEQ_EVENT_PITCHBEND, 5, 0, -8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Left uninitialised, so the conversion itself has to write the fields that a message has
        // no data for, such as the param of 0 expected for a program change.
        snd_seq_event_t ev;
        ASSERT_TRUE(seqEventFromShortMsg(c.message, &ev));
        EXPECT_EQ(ev.type, c.type);
        // The note and control data share storage in a union, so the type decides which of the two
        // may be read.
        if (c.type == SND_SEQ_EVENT_NOTEON || c.type == SND_SEQ_EVENT_NOTEOFF || c.type == SND_SEQ_EVENT_KEYPRESS) {
            EXPECT_EQ(ev.data.note.channel, c.channel);
            EXPECT_EQ(ev.data.note.note, c.a);
            EXPECT_EQ(ev.data.note.velocity, c.b);
        } else {
            EXPECT_EQ(ev.data.control.channel, c.channel);
            EXPECT_EQ(int(ev.data.control.param), c.a);
            EXPECT_EQ(ev.data.control.value, c.b);
        }
    }
    snd_seq_event_t ev;
    EXPECT_FALSE(seqEventFromShortMsg(0x408691, &ev)) << "a note past 127";
    EXPECT_FALSE(seqEventFromShortMsg(0x00403C, &ev)) << "no status";
    EXPECT_FALSE(seqEventFromShortMsg(0x0000F8, &ev)) << "not a channel message";
}

TEST(AlsaBackEnd, AnUnknownDestinationOpensNothing)
{
    AlsaMidi alsa("no such synth client");
    EXPECT_EQ(alsa.open(), nullptr);
}

TEST(AudioServices, TheSettingChoosesTheBackEnd)
{
    const struct {
        const char* setting;
        bool fluid, alsa;
    } cases[] = {
        {nullptr, true, false},          {"", true, false},      {"fluidsynth", true, false},
        {"wav:/tmp/x.wav", true, false}, {"alsa", false, true},  {"alsa:128:0", false, true},
        {"none", false, false},          {"wav:", false, false}, {"midi", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        // The device is only made here, not opened, so the cases need neither a sound font nor a
        // sequencer. Where both columns are false a null device passes, since dynamic_cast of a
        // null pointer gives null.
        std::unique_ptr<MidiOutDevice> d = makeMidiOutDevice(c.setting);
        EXPECT_EQ(dynamic_cast<FluidSynthMidi*>(d.get()) != nullptr, c.fluid);
        EXPECT_EQ(dynamic_cast<AlsaMidi*>(d.get()) != nullptr, c.alsa);
    }
}

// The earlier services are compared by address, so the test holds whatever was installed before
// it, null included.
TEST(AudioServices, InstallsTheTimerAndDeviceForItsLifetime)
{
    TimerService* timerBefore = timerService();
    MidiOutDevice* midiBefore = midiOutDevice();
    {
        AudioServices services("alsa");
        EXPECT_EQ(timerService(), &services.timer());
        EXPECT_EQ(midiOutDevice(), services.device());
    }
    EXPECT_EQ(timerService(), timerBefore);
    EXPECT_EQ(midiOutDevice(), midiBefore);
}

}  // namespace
