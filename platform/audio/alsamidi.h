// MIDI output to another synth through the ALSA sequencer: each open makes a sequencer
// client with one output port connected to the destination, and sends every short
// message straight to it; closing sends all-notes-off and closes the client.
#pragma once

#include <string>

#include "platform/miditimer.h"

struct snd_seq_event;

class AlsaMidi : public MidiOutDevice {
public:
    // destination: "client:port" or a client's name; empty: the first port that takes
    // MIDI from others, other than the system's and the through ports.
    explicit AlsaMidi(std::string destination = {});
    // Null when there is no sequencer or no such destination.
    MidiOut* open() override;

private:
    std::string destination;
};

// Silences the ALSA library's own error printing (a machine without a sound card makes
// it print a screen of configuration errors); failures are reported by their callers.
void quietAlsaErrors();

// The sequencer event for a short message (the data bytes of ev are set, not its source
// or destination); false for what is not a channel message with valid data bytes.
bool seqEventFromShortMsg(uint32_t message, snd_seq_event* ev);
