// The built-in General MIDI synth: FluidSynth in this process, playing through the
// desktop's audio, or rendering into a WAV file in real time. The synth and its sound
// font are made at the first open and kept for the device's lifetime; each open starts
// the audio output, its close stops it and silences the synth. One output at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/miditimer.h"

class FluidSynthMidi : public MidiOutDevice {
public:
    // wavFile empty: the sound device; otherwise the WAV file each open writes anew.
    explicit FluidSynthMidi(std::string soundFont, std::string wavFile = {});
    ~FluidSynthMidi() override;
    FluidSynthMidi(const FluidSynthMidi&) = delete;
    FluidSynthMidi& operator=(const FluidSynthMidi&) = delete;

    // Null when the font cannot be loaded, no audio output starts, or one is open.
    MidiOut* open() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// The sound font to use: the KINETA_SOUNDFONT setting when given, else the first General
// MIDI font found where Debian installs them; empty when there is none.
std::string findSoundFont();
