/*
 * Decodes one MIDI message into an engine event, using a table of sounding notes per channel and
 * key to give each note-off the number of the note it ends.
 */
#include "host/play/MidiInput.h"

#include <algorithm>

#include "host/patch/Note.h"

namespace qhost {

std::optional<EngineEvent> MidiInput::Decode(const uint8_t* bytes, std::size_t size,
                                             uint32_t frame) {
  // Shorter messages and those without a status byte are dropped before the table is touched.
  if (size < 3 || (bytes[0] & 0x80) == 0) return std::nullopt;
  const int kind = bytes[0] & 0xF0;
  const int channel = bytes[0] & 0x0F;
  const int data1 = bytes[1] & 0x7F, data2 = bytes[2] & 0x7F;
  EngineEvent e;
  e.frame = frame;
  e.channel = channel + 1;
  Key& key = keys_[channel][data1];
  if (kind == 0x90 && data2 > 0) {
    if (key.count == kMaxPerKey) return std::nullopt;
    e.kind = EngineEvent::Kind::kNoteOn;
    e.note = next_++;
    e.value = MidiVelocity(data2);
    e.pitch = MidiNotePitch(data1);
    key.notes[key.count++] = e.note;
    return e;
  }
  // A note-on reaching this point has velocity 0.
  if (kind == 0x80 || kind == 0x90) {
    if (key.count == 0) return std::nullopt;
    e.kind = EngineEvent::Kind::kNoteOff;
    e.note = key.notes[0];
    // Closes the gap, keeping the earliest note at index 0.
    std::copy(key.notes + 1, key.notes + key.count, key.notes);
    --key.count;
    return e;
  }
  if (kind == 0xB0 && data1 == 64) {
    e.kind = EngineEvent::Kind::kControl;
    e.sustain = true;
    e.value = MidiPedal(data2);
    return e;
  }
  if (kind == 0xE0) {
    e.kind = EngineEvent::Kind::kControl;
    // The low seven bits come first: bytes 0 and 64 give 8192, the centre.
    e.value = MidiBend(data1 | (data2 << 7));
    return e;
  }
  return std::nullopt;
}

}  // namespace qhost
