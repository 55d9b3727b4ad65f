// The desktop's multimedia services in one object: the timer thread and the MIDI device
// chosen by the KINETA_MIDI setting, installed for the object's lifetime.
//   KINETA_MIDI unset or "fluidsynth": FluidSynth on the sound device (font: KINETA_SOUNDFONT
//   or a Debian General MIDI font); "wav:FILE": FluidSynth rendering into FILE in real
//   time; "alsa" or "alsa:DEST": the ALSA sequencer; "none": no MIDI output.
#pragma once

#include <memory>

#include "platform/audio/timerthread.h"
#include "platform/miditimer.h"

// The device a KINETA_MIDI value names (null: "none" or an unknown value, reported on
// standard error).
std::unique_ptr<MidiOutDevice> makeMidiOutDevice(const char* setting);

class AudioServices {
public:
    AudioServices();  // from the environment
    explicit AudioServices(const char* setting);
    ~AudioServices();
    AudioServices(const AudioServices&) = delete;
    AudioServices& operator=(const AudioServices&) = delete;

    TimerThread& timer() { return timers; }
    MidiOutDevice* device() { return midi.get(); }

private:
    // The timer thread stops before the device goes.
    std::unique_ptr<MidiOutDevice> midi;
    TimerThread timers;
    TimerService* previousTimer;
    MidiOutDevice* previousMidi;
};
