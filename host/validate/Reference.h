// The behaviour a module of this kind must show, computed independently of
// any module: the sample formula, the pitch conversion and the setters'
// limits. The checks compare a module's answers with these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/render/PinSamples.h"

namespace qhost::validate {

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kLnSemitone = 0.0577622650466622;
inline constexpr double kSemitoneRatio = 1.0594630943593;
inline constexpr double kCentRatio = 1.000577789507;
inline constexpr double kLn2 = 0.6931471805599453;
inline constexpr double kLowestFrequency = 0.007984178628557988;
inline constexpr double kHighestFrequency = 16267.365;

/// The oscillator's argument for one sample, radians: counter / rate x
/// 6.283185307179586 x frequency + phase, left to right in double, the
/// counter taken as the signed 32-bit value it is.
double ReferenceArgument(int32_t counter, int32_t rate, double frequency, double phase);

/// The doubles lo <= s <= hi, every one of them.
struct SineRange {
  double lo = 0;
  double hi = 0;
};

/// The doubles within 1 ULP of sin(x): every d with |d - sin(x)| <= u,
/// where sin(x) is the exact value and u is the spacing of doubles at the
/// correctly rounded c = RN(sin(x)), taken away from zero (2^(e-52) for
/// 2^e <= |c| < 2^(e+1)); {x} for x = 0; nullopt where ReferenceSine does
/// not reach. The edges d +- u are themselves exact binary numbers, so a
/// range could come out wrong only for an x whose sine lies within the
/// reference's error (below 2^-100 relative) of one of them.
std::optional<SineRange> SinesWithinOneUlp(double x);

/// The sines a module may use for argument x: SinesWithinOneUlp; [-1, 1]
/// for a finite x beyond the reference's reach; {NaN} (lo and hi NaN) for a NaN or
/// infinite x.
SineRange AcceptableSines(double x);

/// The value a module stores for the product v: as is for float64, rounded
/// to nearest for float32 (overflow to infinity), truncated toward zero for
/// the integer formats with a product beyond the 32-bit range saturated and
/// NaN stored as 0, and for int16 the low 16 bits of that 32-bit value.
double StoredValue(SampleFormat format, double v);

/// Whether `got` is a sample a module may store for argument `arg` and
/// amplitude `ampl`: StoredValue(format, s * ampl) for some s of
/// AcceptableSines(arg). Exact for the few doubles of a 1-ULP range; for a
/// wide range, the values between the images of its ends.
bool SampleAcceptable(SampleFormat format, double got, double arg, double ampl);

/// The sample stored from the correctly rounded sine, for messages.
double ExpectedSample(SampleFormat format, double arg, double ampl);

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
