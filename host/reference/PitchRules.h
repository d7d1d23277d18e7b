// The pitch of a module of this kind: the frequency limits, the conversions
// between a frequency (Hz) and a note position (octave, semitone, cents in
// equal temperament around A4 = 440 Hz), and what each of the two pitch
// settings stores, writes back and announces.
#pragma once

#include <array>

namespace qhost::reference {

/// Limits of a frequency setting, Hz: C in octave -11, and just below the
/// half step from B in octave 9 to C in octave 10.
inline constexpr double kLowestFrequency = 0.007984178628557988;
inline constexpr double kHighestFrequency = 16267.365;

/// Limits of the note position's components, applied before flooring.
inline constexpr std::array<double, 3> kLowestNote = {-11, 0, -50};
inline constexpr std::array<double, 3> kHighestNote = {9, 11, 50};

/// The constants as the module uses them, each the double nearest to the
/// decimal shown.
inline constexpr double kLnSemitone = 0.0577622650466622;
inline constexpr double kSemitoneRatio = 1.0594630943593;
inline constexpr double kCentRatio = 1.000577789507;
inline constexpr double kLn2 = 0.6931471805599453;

/// The pitch state: a new instance's is A4, cents -0.0.
struct Pitch {
  double octave = 4;
  double semitone = 9;
  double cents = -0.0;
  double frequency = 440.0;  ///< Hz
};

/// The number of semitones from `frequency` up to 440 Hz, rounded to
/// nearest with halves upward: floor(ln(440 / f) / kLnSemitone + 0.5), the
/// logarithm correctly rounded.
double SemitonesToReference(double frequency);

/// The note nearest to `frequency` and the deviation from it in cents; a
/// frequency that is not above 0 (NaN included) gives the zero note. Each
/// step rounds to a double in the documented order, with correctly rounded
/// logarithms and powers (ReferenceLogPow.h), so the results are exact bits.
Pitch FrequencyToPitch(double frequency);

/// The frequency of a note position, Hz: the cent factor times the
/// semitone factor times the octave's A, each product rounded to a double.
double PitchToFrequency(double octave, double semitone, double cents);

/// A frequency setting limited to [kLowestFrequency, kHighestFrequency]; a
/// NaN passes unchanged.
double LimitFrequency(double frequency);

/// SetFrequency on `state`: the value as given decides whether anything
/// changes. True when the module must send its notices (pitch, then
/// frequency).
bool SetFrequency(Pitch& state, double value);

/// SetPitch on `state`: each component that differs from the stored one is
/// limited (written back into `values`, as the module rewrites the caller's
/// array) and floored; the frequency follows. True when notices are due.
bool SetPitch(Pitch& state, std::array<double, 3>& values);

}  // namespace qhost::reference
