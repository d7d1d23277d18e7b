#!/usr/bin/python3
"""Writes patches/epiano.mid, the score that patches/epiano-midi.json plays.

Eight bars for an electric piano: a ii-V-I-vi progression in C held by the
sustain pedal (channel 1) under a melody (channel 2), with the velocities
of a player, at 126 quarter notes a minute slowing to 96 for the last two
bars (a tempo map of three tempos). Written with mido (Debian's
python3-mido, for Debian's python3, hence the interpreter above).

  scripts/write-epiano-midi.py            write the file
  scripts/write-epiano-midi.py --check    fail unless the file is as written
"""
import argparse
import io
import os
import sys

import mido

TICKS = 480  # a quarter note
PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "patches", "epiano.mid")

# Each bar: the chord (MIDI notes) and the melody (note, start and length in
# quarter notes, velocity).
BARS = [
    ([50, 57, 60, 65], [(69, 0, 1.5, 88), (72, 1.5, 0.5, 70), (74, 2, 2, 96)]),   # Dm9
    ([43, 53, 59, 64], [(71, 0, 1, 80), (67, 1, 1, 66), (65, 2, 1, 74), (64, 3, 1, 70)]),  # G13
    ([48, 55, 59, 64], [(64, 0, 3, 90), (67, 3, 1, 60)]),   # Cmaj7
    ([45, 55, 60, 64], [(69, 0, 2, 84), (72, 2, 2, 92)]),   # Am7
    ([50, 57, 60, 65], [(74, 0, 1, 100), (72, 1, 1, 78), (69, 2, 2, 86)]),   # Dm9
    ([43, 53, 59, 64], [(71, 0, 1.5, 82), (74, 1.5, 0.5, 64), (77, 2, 2, 104)]),  # G13
    ([48, 55, 59, 64], [(76, 0, 2, 96), (71, 2, 1, 72), (72, 3, 1, 80)]),   # Cmaj7
    ([48, 55, 59, 64, 67], [(72, 0, 4, 70)]),   # C6/9, held to the end
]
TEMPOS = [(0, 126), (6 * 4, 112), (7 * 4, 96)]  # (quarter note, quarter notes a minute)


def track_of(events):
    """A track from (tick, message) pairs, in time order."""
    track = mido.MidiTrack()
    now = 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        track.append(message.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    return track


def score():
    tempo = [(q * TICKS, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm)))
             for q, bpm in TEMPOS]
    chords, melody = [], []
    for bar, (chord, notes) in enumerate(BARS):
        start = bar * 4 * TICKS
        # The chord: a little spread, the pedal down just after it and up
        # just before the next bar (the last one rings on).
        for i, key in enumerate(chord):
            at = start + 12 * i
            chords.append((at, mido.Message("note_on", channel=0, note=key, velocity=58 + 4 * i)))
            chords.append((at + 3 * TICKS, mido.Message("note_off", channel=0, note=key)))
        chords.append((start + 60, mido.Message("control_change", channel=0, control=64,
                                                value=127)))
        if bar + 1 < len(BARS):
            chords.append((start + 4 * TICKS - 30, mido.Message("control_change", channel=0,
                                                                control=64, value=0)))
        for key, at, length, velocity in notes:
            on = start + int(at * TICKS)
            melody.append((on, mido.Message("note_on", channel=1, note=key, velocity=velocity)))
            # Played legato: each note held to just before the next.
            melody.append((on + int(length * TICKS) - 20,
                           mido.Message("note_off", channel=1, note=key)))
    chords.append((len(BARS) * 4 * TICKS + 2 * TICKS,
                   mido.Message("control_change", channel=0, control=64, value=0)))
    midi = mido.MidiFile(type=1, ticks_per_beat=TICKS)
    midi.tracks += [track_of(tempo), track_of(chords), track_of(melody)]
    return midi


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="compare, do not write")
    args = parser.parse_args()
    out = io.BytesIO()
    score().save(file=out)
    if args.check:
        with open(PATH, "rb") as f:
            if f.read() != out.getvalue():
                sys.exit("patches/epiano.mid is not what scripts/write-epiano-midi.py writes")
        print("patches/epiano.mid: as written")
        return
    with open(PATH, "wb") as f:
        f.write(out.getvalue())
    print("wrote patches/epiano.mid")


if __name__ == "__main__":
    main()
