// MIDI messages as the engine's events, as a standard MIDI file's are read
// (host/render/MidiFile.h): a note-on plays a note at its velocity (one of
// velocity 0 is a note-off), a note-off ends the earliest sounding note of
// its channel and key, controller 64 is the sustain pedal and the pitch
// bend bends the channel's notes. Every other message plays no part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/render/Engine.h"

namespace qhost {

class MidiInput {
 public:
  /// The notes it starts are numbered from `firstNote` on, apart from the
  /// score's.
  explicit MidiInput(uint32_t firstNote) : next_(firstNote) {}

  /// The event of the message `bytes[0, size)` at `frame`, or nullopt for
  /// one that plays no part: another kind, a note-off without its note-on,
  /// a note-on of a key already sounding kMaxPerKey times. Allocates
  /// nothing.
  std::optional<EngineEvent> Decode(const uint8_t* bytes, std::size_t size, uint32_t frame);

  /// Notes of one channel and key that may sound at once (held by the
  /// pedal, or pressed again before their note-off).
  static constexpr int kMaxPerKey = 8;

 private:
  /// The sounding notes of one channel and key, earliest first.
  struct Key {
    uint32_t notes[kMaxPerKey] = {};
    int count = 0;
  };
  Key keys_[16][128];
  uint32_t next_;
};

}  // namespace qhost
