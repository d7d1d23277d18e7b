#include "host/patch/Note.h"

#include <charconv>

namespace qhost {

namespace {

/// Semitones of the natural notes above C, by letter from A.
constexpr int kLetterSemitones[] = {9, 11, 0, 2, 4, 5, 7};

}  // namespace

std::optional<NotePitch> ParseNoteName(std::string_view name) {
  if (name.empty() || name[0] < 'A' || name[0] > 'G') return std::nullopt;
  int semitone = kLetterSemitones[name[0] - 'A'];
  std::size_t i = 1;
  for (int accidentals = 0; i < name.size() && accidentals < 2; ++i, ++accidentals) {
    if (name[i] == '#') {
      ++semitone;
    } else if (name[i] == 'b') {
      --semitone;
    } else {
      break;
    }
  }
  int octave = 0;
  const char* first = name.data() + i;
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, octave);
  if (first == last || error != std::errc() || end != last || octave < -100 || octave > 100) {
    return std::nullopt;
  }
  // B#, Bx, Cb and Cbb pass into the octave next to the letter's.
  if (semitone > 11) {
    semitone -= 12;
    ++octave;
  } else if (semitone < 0) {
    semitone += 12;
    --octave;
  }
  return NotePitch{static_cast<double>(octave), static_cast<double>(semitone), 0};
}

NotePitch MidiNotePitch(int number) {
  return NotePitch{static_cast<double>(number / 12 - 1), static_cast<double>(number % 12), 0};
}

}  // namespace qhost
