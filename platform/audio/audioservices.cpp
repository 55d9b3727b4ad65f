// Choosing and installing the desktop's timer and MIDI output.
#include "platform/audio/audioservices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio/alsamidi.h"
#include "platform/audio/fluidsynthmidi.h"

// Turns a setting string into a MIDI device and keeps it, with a timer thread, installed while an
// AudioServices object lives. The constructor keeps what the two setters return and the destructor
// hands it back, so nested objects must end in reverse order of creation.
std::unique_ptr<MidiOutDevice> makeMidiOutDevice(const char* setting)
{
    if (!setting || !*setting || std::strcmp(setting, "fluidsynth") == 0)
        return std::make_unique<FluidSynthMidi>(findSoundFont());
    // A bare "wav:" fails the second test and ends in the unknown-output message.
    if (std::strncmp(setting, "wav:", 4) == 0 && setting[4])
        return std::make_unique<FluidSynthMidi>(findSoundFont(), setting + 4);
    if (std::strcmp(setting, "alsa") == 0)
        return std::make_unique<AlsaMidi>();
    if (std::strncmp(setting, "alsa:", 5) == 0 && setting[5])
        return std::make_unique<AlsaMidi>(setting + 5);
    if (std::strcmp(setting, "none") != 0)
        std::fprintf(stderr, "KINETA_MIDI: unknown MIDI output \"%s\"; no soundtrack output\n", setting);
    return nullptr;
}

AudioServices::AudioServices() : AudioServices(std::getenv("KINETA_MIDI")) {}

AudioServices::AudioServices(const char* setting)
    : midi(makeMidiOutDevice(setting)), previousTimer(setTimerService(&timers)),
      previousMidi(setMidiOutDevice(midi.get()))
{
}

AudioServices::~AudioServices()
{
    // Both services are taken out before the members they point to are destroyed.
    setMidiOutDevice(previousMidi);
    setTimerService(previousTimer);
}
