/*
 * Converts between frequencies and note positions, and applies a new frequency or note to a Pitch.
 * SetFrequency limits its value and rebuilds the state through FrequencyToPitch; SetPitch updates
 * the components and derives the frequency through PitchToFrequency. The order of the
 * floating-point steps fixes the result bits, so regrouping them can change results.
 */
#include "host/reference/PitchRules.h"

#include <cmath>

#include "host/reference/ReferenceLogPow.h"

namespace qhost::reference {

double SemitonesToReference(double f) {
  return std::floor(Ln(440.0 / f) / kLnSemitone + 0.5);
}

Pitch FrequencyToPitch(double f) {
  Pitch p;
  p.frequency = f;
  if (!(f > 0)) {
    p.octave = 0;
    p.semitone = 0;
    p.cents = 0;
    return p;
  }
  const double n = SemitonesToReference(f);
  const double fn = 440.0 / Pow(kSemitoneRatio, n);
  // Here c counts octaves from A, while stored octaves start at C. 523.25 Hz has n = -3, c = 1, e
  // = -9: octave 5, semitone 0.
  double c = std::ceil(Ln(fn / 440.0) / kLn2);
  double e = std::floor(Ln(fn / (Pow(2.0, c) * 440.0)) * 12 / kLn2 + 0.5);
  // The semitone ratio to the twelfth is slightly above 2: the notes from
  // the A above octave 4 on land one octave high.
  if (e < -9) {
    e += 12;
    c -= 1;
  }
  p.octave = c + 4;
  p.semitone = e + 9;
  p.cents = -(Ln(fn / f) * 1200 / kLn2);
  return p;
}

double PitchToFrequency(double octave, double semitone, double cents) {
  const double inner = Pow(2.0, octave - 4) * 440.0;
  const double middle = Pow(kSemitoneRatio, semitone - 9) * inner;
  return Pow(kCentRatio, cents) * middle;
}

double LimitFrequency(double v) {
  if (v < kLowestFrequency) return kLowestFrequency;
  if (v > kHighestFrequency) return kHighestFrequency;
  return v;
}

bool SetFrequency(Pitch& state, double v) {
  // Compared before limiting, so repeating an out-of-range value returns true each time.
  if (v == state.frequency) return false;
  const double limited = LimitFrequency(v);
  state = FrequencyToPitch(limited);
  state.frequency = limited;
  return true;
}

bool SetPitch(Pitch& state, std::array<double, 3>& values) {
  double* stored[3] = {&state.octave, &state.semitone, &state.cents};
  bool changed = false;
  for (std::size_t i = 0; i < 3; ++i) {
    // Also compared before flooring: 3.5 against a stored 3 counts as a change.
    if (values[i] == *stored[i]) continue;
    if (values[i] > kHighestNote[i]) values[i] = kHighestNote[i];
    if (values[i] < kLowestNote[i]) values[i] = kLowestNote[i];
    *stored[i] = std::floor(values[i]);
    changed = true;
  }
  if (!changed) return false;
  state.frequency = PitchToFrequency(state.octave, state.semitone, state.cents);
  return true;
}

}  // namespace qhost::reference
