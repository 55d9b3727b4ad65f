// The ALSA sequencer as the MIDI output.
#include "platform/audio/alsamidi.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace {

// Sends the program's MIDI messages to another synth through the ALSA sequencer. Opening a device
// silences the library's error printing, makes a client with one port, finds a destination and
// subscribes it to that port. The output object returned then owns the client handle and closes it
// when destroyed. Each packed message is first turned into a sequencer event, and one that cannot
// be converted is dropped.
void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

class AlsaOut : public MidiOut {
public:
    AlsaOut(snd_seq_t* s, int p) : seq(s), port(p) {}
    ~AlsaOut() override
    {
        // Controller 123 is all notes off: channel 2 gets 0x7BB2. The destination synth outlives
        // this client, so held notes would otherwise sound on. This has to come before the handle
        // is closed.
        for (int ch = 0; ch < 16; ++ch)
            shortMsg(uint32_t(0xB0 | ch) | 123u << 8);
        snd_seq_drain_output(seq);
        snd_seq_close(seq);
    }

    void shortMsg(uint32_t message) override
    {
        snd_seq_event_t ev;
        if (!seqEventFromShortMsg(message, &ev))
            return;
        snd_seq_ev_set_source(&ev, port);
        // Addressed to the port's subscribers, which is the connection open made; direct means no
        // queue and no scheduling.
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_event_output_direct(seq, &ev);
    }

private:
    snd_seq_t* seq;
    int port;
};

bool firstSynthPort(snd_seq_t* seq, snd_seq_addr_t* addr)
{
    snd_seq_client_info_t* cinfo;
    snd_seq_port_info_t* pinfo;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    // Both are needed: the port must accept events, and accept the subscription open makes.
    const unsigned want = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    int self = snd_seq_client_id(seq);
    // -1 starts the query before the first client; the port query below restarts the same way for
    // each client.
    snd_seq_client_info_set_client(cinfo, -1);
    while (snd_seq_query_next_client(seq, cinfo) >= 0) {
        int client = snd_seq_client_info_get_client(cinfo);
        if (client == SND_SEQ_CLIENT_SYSTEM || client == self ||
            std::strcmp(snd_seq_client_info_get_name(cinfo), "Midi Through") == 0)
            continue;
        snd_seq_port_info_set_client(pinfo, client);
        snd_seq_port_info_set_port(pinfo, -1);
        while (snd_seq_query_next_port(seq, pinfo) >= 0) {
            if ((snd_seq_port_info_get_capability(pinfo) & want) != want)
                continue;
            if (!(snd_seq_port_info_get_type(pinfo) & SND_SEQ_PORT_TYPE_MIDI_GENERIC))
                continue;
            addr->client = uint8_t(client);
            addr->port = uint8_t(snd_seq_port_info_get_port(pinfo));
            return true;
        }
    }
    return false;
}

}  // namespace

bool seqEventFromShortMsg(uint32_t message, snd_seq_event* ev)
{
    int status = message & 0xFF;
    int b1 = (message >> 8) & 0xFF;
    int b2 = (message >> 16) & 0xFF;
    // The status byte needs its top bit set and data bytes must not have it, so 0x90 with note 130
    // is refused.
    if (!(status & 0x80) || b1 > 127 || b2 > 127)
        return false;
    snd_seq_ev_clear(ev);
    int ch = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80: snd_seq_ev_set_noteoff(ev, ch, b1, b2); break;
    case 0x90: snd_seq_ev_set_noteon(ev, ch, b1, b2); break;
    case 0xA0: snd_seq_ev_set_keypress(ev, ch, b1, b2); break;
    case 0xB0: snd_seq_ev_set_controller(ev, ch, b1, b2); break;
    case 0xC0: snd_seq_ev_set_pgmchange(ev, ch, b1); break;
    case 0xD0: snd_seq_ev_set_chanpress(ev, ch, b1); break;
    // Fourteen bits, low seven first, centred on zero: b1 = 0, b2 = 64 gives 8192 - 8192 = 0.
    case 0xE0: snd_seq_ev_set_pitchbend(ev, ch, (b1 | b2 << 7) - 8192); break;
    default: return false;
    }
    return true;
}

AlsaMidi::AlsaMidi(std::string d) : destination(std::move(d)) {}

MidiOut* AlsaMidi::open()
{
    snd_seq_t* seq = nullptr;
    quietAlsaErrors();
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        return nullptr;
    snd_seq_set_client_name(seq, "Kineta Workshop");
    int port = snd_seq_create_simple_port(seq, "soundtrack", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_addr_t addr;
    // addr is filled only when found is true, so the test below must check found first.
    bool found = port >= 0 && (destination.empty() ? firstSynthPort(seq, &addr)
                                                   : snd_seq_parse_address(seq, &addr, destination.c_str()) >= 0);
    if (!found || snd_seq_connect_to(seq, port, addr.client, addr.port) < 0) {
        snd_seq_close(seq);
        return nullptr;
    }
    return new AlsaOut(seq, port);
}

void quietAlsaErrors() { snd_lib_error_set_handler(silentAlsaError); }
