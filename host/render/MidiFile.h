// The notes of a standard MIDI file: its bytes read by portSMF's MIDI file
// reader (its chunks, delta times, running status, system exclusive and
// meta events), its ticks turned into seconds through the file's tempo map
// (or its SMPTE frames), every track's note-ons and note-offs paired into
// notes, each channel's sustain pedal (controller 64) and pitch bend.
#pragma once

#include <string>
#include <vector>

#include "host/patch/Note.h"

namespace qhost {

/// Adds the file's notes and its pedal and bend changes, in time order, to
/// `notes` and `controls`, each at `line` (of the patch's "midi", or 0).
/// A note-off ends the earliest sounding note of its channel and key (a
/// note-on of velocity 0 is a note-off); a note still sounding at the end
/// of the file ends there. A velocity v is v / 127, a bend b (0..16383)
/// (b - 8192) / 8192. Throws PatchError("PATH: ...") for a file that
/// cannot be read, is not a MIDI file, or holds more than
/// PatchLimits::kMaxNotes notes and changes.
void ReadMidiFile(const std::string& path, int line, std::vector<ScoreNote>& notes,
                  std::vector<NoteControl>& controls);

}  // namespace qhost
