// Pitch as a note position: octave, semitone and cents in equal temperament
// around A4 = 440 Hz (semitone 0 = C ... 11 = B).
#pragma once

namespace quivlet {

// The constants are used exactly as written: each is the double nearest to
// the decimal shown. Hosts store and compare these values, so the results
// must not depend on a more exact twelfth root of two.
inline constexpr double kReferenceHz = 440.0;              ///< A in octave 4
inline constexpr double kLnSemitone = 0.0577622650466622;  ///< ln of one semitone step
inline constexpr double kSemitoneRatio = 1.0594630943593;
inline constexpr double kCentRatio = 1.000577789507;
inline constexpr double kLn2 = 0.6931471805599453;
inline constexpr double kReferenceOctave = 4.0;
inline constexpr double kReferenceSemitone = 9.0;

/// Limits of a frequency setting: C in octave -11, and just below the half
/// step from B in octave 9 to C in octave 10.
inline constexpr double kLowestHz = 0.007984178628557988;
inline constexpr double kHighestHz = 16267.365;

/// Limits of a note position setting, applied before flooring.
inline constexpr double kLowestOctave = -11.0;
inline constexpr double kHighestOctave = 9.0;
inline constexpr double kLowestSemitone = 0.0;
inline constexpr double kHighestSemitone = 11.0;
inline constexpr double kLowestCents = -50.0;
inline constexpr double kHighestCents = 50.0;

struct NotePosition {
  double octave;
  double semitone;
  double cents;
};

/// The note nearest to `hz` and the deviation from it in cents (not rounded).
/// A frequency that is not above 0 (NaN included) gives (+0, +0, +0); a
/// frequency that is exactly its nearest note's gives cents of -0.0.
/// Far outside the settable range (an infinity, a subnormal) the fields
/// become infinities or NaNs; every step stays in double arithmetic.
/// Pure; never touches anything but its argument.
NotePosition FrequencyToPitch(double hz) noexcept;

/// The frequency of a note position: the cent factor times the semitone
/// factor times the octave's A, each power and product rounded to a double.
double PitchToFrequency(double octave, double semitone, double cents) noexcept;

}  // namespace quivlet
