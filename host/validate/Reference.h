// The behaviour a module of this kind must show, computed independently of
// any module: the sample formula, the pitch conversion and the setters'
// limits. The checks compare a module's answers with these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "SampleFormat.h"

namespace qhost::validate {

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kLnSemitone = 0.0577622650466622;
inline constexpr double kSemitoneRatio = 1.0594630943593;
inline constexpr double kCentRatio = 1.000577789507;
inline constexpr double kLn2 = 0.6931471805599453;
inline constexpr double kLowestFrequency = 0.007984178628557988;
inline constexpr double kHighestFrequency = 16267.365;

/// The oscillator's argument for one sample.
double ReferenceArgument(int32_t counter, int32_t rate, double frequency, double phase);

/// The value a module stores for one sample, as a double; nullopt where the
/// result is not fixed (an integer product outside the 32-bit range, or a
/// NaN or infinite product for the integer formats).
std::optional<double> ReferenceSample(SampleFormat format, int32_t counter, int32_t rate,
                                      double frequency, double phase, double ampl);

/// Whether `got` is an acceptable rendering of `expected` for a sample whose
/// argument was `arg` and amplitude `ampl`: allows for a different sine
/// implementation's last bits (another build's maths library).
bool SampleMatches(SampleFormat format, double got, double expected, double arg, double ampl);

struct Pitch {
  double octave = 4;
  double semitone = 9;
  double cents = -0.0;
  double frequency = 440.0;
};

Pitch FrequencyToPitch(double frequency);

/// SetFrequency on `state`; true when the module must send its notices.
bool ReferenceSetFrequency(Pitch& state, double value);

/// SetPitch on `state`; `values` are rewritten with their limited values as
/// the module rewrites the caller's array. True when notices are due.
bool ReferenceSetPitch(Pitch& state, std::array<double, 3>& values);

/// Whether a pin format record with these flags is accepted.
bool ReferenceAccepts(uint32_t flags);

}  // namespace qhost::validate
