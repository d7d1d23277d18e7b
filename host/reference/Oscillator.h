// The oscillator's output, judged independently of any module: the argument
// of each sample, the sines a module may use for it, and whether a stored
// sample is one a module may give.
#pragma once

#include <cstdint>
#include <optional>

#include "host/reference/SampleFormats.h"

namespace qhost::reference {

inline constexpr double kTwoPi = 6.283185307179586;

/// The oscillator's argument for one sample, radians: counter / rate x
/// 6.283185307179586 x frequency + phase, left to right in double, the
/// counter taken as the signed 32-bit value it is.
double Argument(int32_t counter, int32_t rate, double frequency, double phase);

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
/// for a finite x beyond the reference's reach; {NaN} (lo and hi NaN) for a
/// NaN or infinite x.
SineRange AcceptableSines(double x);

/// Whether `got` is a sample a module may store for argument `arg` and
/// amplitude `ampl`: StoredValue(format, s * ampl) for some s of
/// AcceptableSines(arg). Exact for the few doubles of a 1-ULP range; for a
/// wide range, the values between the images of its ends.
bool SampleAcceptable(SampleFormat format, double got, double arg, double ampl);

/// The sample a module stores for argument `arg` and amplitude `ampl` when
/// it takes the correctly rounded sine (past the reference's reach, the C
/// runtime's), for messages.
double RoundedSineSample(SampleFormat format, double arg, double ampl);

}  // namespace qhost::reference
