#!/usr/bin/python3
"""Writes the soundtrack fixtures with mido (Debian's python3-mido, so run it with
/usr/bin/python3), and for each one what mido itself reads back from the file: every
channel message of every track with its tick, so that the tests compare our reader and
player against an independent parser.

usage: make_soundtracks.py OUTDIR
"""
import os
import sys

import mido


def meta_text(length):
    return "".join(chr(ord("a") + i % 26) for i in range(length))


def suite():
    """Format 1, six tracks: tempo map, three body tracks, opening, closing."""
    mid = mido.MidiFile(type=1, ticks_per_beat=96)

    tempo = mido.MidiTrack()
    tempo.append(mido.MetaMessage("track_name", name="tempo map", time=0))
    tempo.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0))
    tempo.append(mido.MetaMessage("key_signature", key="Eb", time=0))
    tempo.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    tempo.append(mido.MetaMessage("set_tempo", tempo=250000, time=384))
    tempo.append(mido.MetaMessage("set_tempo", tempo=900000, time=384))
    mid.tracks.append(tempo)

    melody = mido.MidiTrack()
    melody.append(mido.MetaMessage("track_name", name="melody", time=0))
    melody.append(mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=0))
    melody.append(mido.Message("program_change", channel=0, program=11, time=0))
    melody.append(mido.Message("control_change", channel=0, control=7, value=100, time=0))
    # note_on with velocity 0 as note off: one long run of running status
    for i, note in enumerate([60, 62, 64, 65, 67, 69, 71, 72]):
        melody.append(mido.Message("note_on", channel=0, note=note, velocity=80 + i, time=0 if i == 0 else 24))
        melody.append(mido.Message("note_on", channel=0, note=note, velocity=0, time=24))
    melody.append(mido.Message("pitchwheel", channel=0, pitch=-8192, time=0))
    melody.append(mido.Message("pitchwheel", channel=0, pitch=4000, time=12))
    melody.append(mido.Message("pitchwheel", channel=0, pitch=0, time=12))
    melody.append(mido.Message("aftertouch", channel=0, value=50, time=0))
    melody.append(mido.Message("polytouch", channel=0, note=60, value=30, time=0))
    melody.append(mido.Message("note_on", channel=0, note=60, velocity=90, time=0))
    melody.append(mido.Message("note_off", channel=0, note=60, velocity=64, time=3000))
    mid.tracks.append(melody)

    drums = mido.MidiTrack()
    drums.append(mido.MetaMessage("track_name", name="drums", time=0))
    for i in range(12):
        drums.append(mido.Message("note_on", channel=9, note=36 if i % 2 == 0 else 38, velocity=100, time=0 if i == 0 else 48))
        drums.append(mido.Message("note_off", channel=9, note=36 if i % 2 == 0 else 38, velocity=0, time=0))
    mid.tracks.append(drums)

    bass = mido.MidiTrack()
    bass.append(mido.MetaMessage("text", text=meta_text(200), time=0))
    bass.append(mido.MetaMessage("marker", text="verse", time=0))
    bass.append(mido.MetaMessage("sequencer_specific", data=[0x00, 0x20, 0x29, 0x01], time=0))
    bass.append(mido.Message("program_change", channel=15, program=33, time=0))
    bass.append(mido.Message("program_change", channel=1, program=34, time=0))
    for i, note in enumerate([36, 43, 41, 38]):
        bass.append(mido.Message("note_on", channel=15, note=note, velocity=70, time=0 if i == 0 else 10))
        bass.append(mido.Message("note_on", channel=1, note=note + 12, velocity=70, time=0))
        bass.append(mido.Message("note_off", channel=15, note=note, velocity=0, time=86))
        bass.append(mido.Message("note_off", channel=1, note=note + 12, velocity=0, time=0))
    bass.append(mido.Message("sysex", data=[i % 128 for i in range(150)], time=5))
    bass.append(mido.Message("control_change", channel=1, control=64, value=127, time=0))
    mid.tracks.append(bass)

    opening = mido.MidiTrack()
    opening.append(mido.MetaMessage("track_name", name="opening", time=0))
    opening.append(mido.Message("program_change", channel=2, program=48, time=0))
    for note in (55, 59, 62):
        opening.append(mido.Message("note_on", channel=2, note=note, velocity=100, time=0))
    opening.append(mido.Message("note_off", channel=2, note=55, velocity=0, time=60))
    opening.append(mido.Message("note_off", channel=2, note=59, velocity=0, time=0))
    opening.append(mido.Message("note_off", channel=2, note=62, velocity=0, time=0))
    mid.tracks.append(opening)

    closing = mido.MidiTrack()
    closing.append(mido.Message("note_on", channel=3, note=48, velocity=90, time=0))
    closing.append(mido.Message("note_off", channel=3, note=48, velocity=0, time=40))
    mid.tracks.append(closing)
    return mid


def short():
    """Format 1 with three tracks: one too few for a soundtrack."""
    mid = mido.MidiFile(type=1, ticks_per_beat=96)
    for n in range(3):
        t = mido.MidiTrack()
        t.append(mido.Message("note_on", note=60 + n, velocity=64, time=0))
        t.append(mido.Message("note_off", note=60 + n, velocity=0, time=96))
        mid.tracks.append(t)
    return mid


def expected(path):
    """What mido reads back: per track, each channel message with its absolute tick."""
    lines = []
    for i, t in enumerate(mido.MidiFile(path).tracks):
        lines.append("track %d" % i)
        tick = 0
        for m in t:
            tick += m.time
            if m.is_meta or m.type == "sysex":
                continue
            lines.append("%d %s" % (tick, " ".join("%02x" % b for b in m.bytes())))
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in (("suite", suite), ("short", short)):
        path = os.path.join(out, name + ".mid")
        make().save(path)
        with open(os.path.join(out, name + ".expected"), "w") as f:
            f.write(expected(path))


if __name__ == "__main__":
    main()
