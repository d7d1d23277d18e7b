// The notes of a patch's score: when each starts and ends, its pitch as a
// note position, its velocity and MIDI channel; and the pedal and pitch
// bend changes beside them. A note is named as musicians write it ("A4",
// "C#5", "Eb3": scientific pitch notation, whose octave numbers are the
// note position's), by MIDI number (69 = A4) or as a note position.
#pragma once

#include <optional>
#include <string_view>

namespace qhost {

/// Equal temperament around A4 = 440 Hz, as a note position property
/// holds it.
struct NotePitch {
  double octave = 4;
  double semitone = 9;  ///< 0 = C ... 11 = B
  double cents = 0;

  /// The pitch in cents above C0: the measure glides move along.
  double Cents() const { return 1200 * octave + 100 * semitone + cents; }
};

struct ScoreNote {
  double at = 0;   ///< seconds from the start of the render
  double end = 0;  ///< seconds from the start: its note-off
  NotePitch pitch;
  double velocity = 1;  ///< 0..1; a MIDI velocity v is v / 127
  int channel = 1;      ///< 1..16, for the pedal and the bend
  int line = 0;
};

/// A sustain pedal or pitch bend change of one channel.
struct NoteControl {
  enum class Kind { kSustain, kBend };
  Kind kind = Kind::kSustain;
  double at = 0;     ///< seconds from the start of the render
  double value = 0;  ///< pedal: 1 down, 0 up; bend: -1..1 of the bend range
  int channel = 1;   ///< 1..16
  int line = 0;
};

/// The note position of a name: a letter A-G, up to two accidentals (# or
/// b), then the octave, which may be negative ("C-1"); nullopt for anything
/// else. A note whose accidentals pass B or C belongs to the next or the
/// previous octave (B#4 is C5).
std::optional<NotePitch> ParseNoteName(std::string_view name);

/// The note position of MIDI note `number` (0..127): 60 is C4, 69 A4.
NotePitch MidiNotePitch(int number);

}  // namespace qhost
