// FluidSynth as the MIDI output.
#include "platform/audio/fluidsynthmidi.h"

#include <fluidsynth.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/audio/alsamidi.h"

// Keeps one FluidSynth synth with its sound font loaded and lends it out through one FluidOut at a
// time. On first use open builds the synth through ready, then starts an audio driver through
// startAudio and hands it to a new FluidOut, whose shortMsg turns packed MIDI messages into synth
// calls. Deleting that FluidOut calls closed, which stops the driver, resets the synth and lets
// another open succeed. FluidOut holds a plain pointer to Impl, so it has to be deleted before the
// FluidSynthMidi that made it.
struct FluidSynthMidi::Impl {
    std::string soundFont;
    std::string wavFile;
    // Held by open and closed, so isOpen and the making of synth and driver never overlap between
    // threads.
    std::mutex lock;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool failed = false;  // the synth or its font could not be made: never retry
    bool isOpen = false;

    bool ready();
    fluid_audio_driver_t* startAudio();
    void closed(fluid_audio_driver_t* driver);
};

namespace {

// FluidSynth's messages are kept, not printed: a failed driver prints a few lines each,
// and what the user needs is one line saying the music is silent.
std::mutex logLock;
std::string lastFluidError;

void keepFluidMessage(int level, const char* message, void*)
{
    // Lower numbers are more severe in FluidSynth, so warnings and chatter are dropped and the
    // latest error is kept for startAudio's report.
    if (level <= FLUID_ERR && message) {
        std::lock_guard<std::mutex> g(logLock);
        lastFluidError = message;
    }
}

void quietFluidSynth()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, keepFluidMessage, nullptr);
        quietAlsaErrors();
    });
}

struct DriverSearch {
    const char* name;
    bool found = false;
};

void matchDriver(void* data, const char*, const char* option)
{
    auto* search = static_cast<DriverSearch*>(data);
    // Runs once per driver name FluidSynth lists; found is never lowered, so a match survives the
    // names that follow it.
    if (std::strcmp(search->name, option) == 0)
        search->found = true;
}

class FluidOut : public MidiOut {
public:
    FluidOut(FluidSynthMidi::Impl* i, fluid_audio_driver_t* d) : impl(i), driver(d) {}
    ~FluidOut() override { impl->closed(driver); }

    void shortMsg(uint32_t message) override
    {
        // The status is the lowest byte, the data bytes follow: 0x7F3C90 is note-on (0x90) on
        // channel 0, key 60, velocity 127.
        int status = message & 0xFF;
        int b1 = (message >> 8) & 0xFF;
        int b2 = (message >> 16) & 0xFF;
        // A data byte with its top bit set (a note transposed past 127) is no message.
        if (!(status & 0x80) || b1 > 127 || b2 > 127)
            return;
        fluid_synth_t* s = impl->synth;
        int ch = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80: fluid_synth_noteoff(s, ch, b1); break;
        case 0x90: fluid_synth_noteon(s, ch, b1, b2); break;
        case 0xA0: fluid_synth_key_pressure(s, ch, b1, b2); break;
        case 0xB0: fluid_synth_cc(s, ch, b1, b2); break;
        case 0xC0: fluid_synth_program_change(s, ch, b1); break;
        case 0xD0: fluid_synth_channel_pressure(s, ch, b1); break;
        // Low seven bits first: b1 = 0 and b2 = 64 give 8192, the centre of the 14-bit range,
        // which is no bend.
        case 0xE0: fluid_synth_pitch_bend(s, ch, b1 | b2 << 7); break;
        default: break;
        }
    }

    bool sounding() override { return fluid_synth_get_active_voice_count(impl->synth) > 0; }

private:
    FluidSynthMidi::Impl* impl;
    fluid_audio_driver_t* driver;
};

}  // namespace

bool FluidSynthMidi::Impl::ready()
{
    if (synth)
        return true;
    if (failed || soundFont.empty())
        return false;
    quietFluidSynth();
    settings = new_fluid_settings();
    if (settings) {
        if (!wavFile.empty()) {
            fluid_settings_setstr(settings, "audio.driver", "file");
            fluid_settings_setstr(settings, "audio.file.name", wavFile.c_str());
            fluid_settings_setstr(settings, "audio.file.type", "wav");
        }
        synth = new_fluid_synth(settings);
    }
    // A synth without its font counts as a failure too. The synth is deleted before the settings
    // it was built on.
    if (!synth || fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
        synth = nullptr;
        settings = nullptr;
        failed = true;
        return false;
    }
    return true;
}

fluid_audio_driver_t* FluidSynthMidi::Impl::startAudio()
{
    if (!wavFile.empty())
        return new_fluid_audio_driver(settings, synth);
    // The desktop's sound server first (PipeWire serves PulseAudio clients too), then the
    // sound card itself; only drivers this FluidSynth was built with are tried.
    for (const char* name : {"pulseaudio", "pipewire", "alsa"}) {
        DriverSearch search{name};
        fluid_settings_foreach_option(settings, "audio.driver", &search, matchDriver);
        // new_fluid_audio_driver takes its choice from settings, so the name is stored first; a
        // listed driver that will not start gives way to the next name.
        if (!search.found || fluid_settings_setstr(settings, "audio.driver", name) != FLUID_OK)
            continue;
        if (fluid_audio_driver_t* d = new_fluid_audio_driver(settings, synth))
            return d;
    }
    // Only the message is limited to once per process: failed stays unset here, so a later open
    // tries the drivers again.
    static std::once_flag reported;
    std::call_once(reported, [] {
        std::lock_guard<std::mutex> g(logLock);
        std::fprintf(stderr, "KINETA: no audio output could be opened (PulseAudio, ALSA%s%s); music will be silent\n",
                     lastFluidError.empty() ? "" : ": ", lastFluidError.c_str());
    });
    return nullptr;
}

void FluidSynthMidi::Impl::closed(fluid_audio_driver_t* driver)
{
    std::lock_guard<std::mutex> g(lock);
    // The driver goes first, so it no longer renders from the synth when that is reset.
    delete_fluid_audio_driver(driver);
    fluid_synth_system_reset(synth);
    isOpen = false;
}

FluidSynthMidi::FluidSynthMidi(std::string soundFont, std::string wavFile) : impl(std::make_unique<Impl>())
{
    impl->soundFont = std::move(soundFont);
    impl->wavFile = std::move(wavFile);
}

FluidSynthMidi::~FluidSynthMidi()
{
    if (impl->synth)
        delete_fluid_synth(impl->synth);
    if (impl->settings)
        delete_fluid_settings(impl->settings);
}

MidiOut* FluidSynthMidi::open()
{
    std::lock_guard<std::mutex> g(impl->lock);
    if (impl->isOpen || !impl->ready())
        return nullptr;
    fluid_audio_driver_t* driver = impl->startAudio();
    if (!driver)
        return nullptr;
    impl->isOpen = true;
    return new FluidOut(impl.get(), driver);
}

std::string findSoundFont()
{
    if (const char* s = std::getenv("KINETA_SOUNDFONT"); s && *s)
        return s;
    for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                          "/usr/share/soundfonts/default.sf2", "/usr/share/soundfonts/FluidR3_GM.sf2",
                          "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
        // With an error_code, a path that cannot be examined counts as no file instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec))
            return p;
    }
    return {};
}
