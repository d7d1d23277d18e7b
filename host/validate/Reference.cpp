#include "Reference.h"

#include <cmath>
#include <limits>

namespace qhost::validate {

double ReferenceArgument(int32_t counter, int32_t rate, double frequency, double phase) {
  return static_cast<double>(counter) / static_cast<double>(rate) * kTwoPi * frequency + phase;
}

std::optional<double> ReferenceSample(SampleFormat format, int32_t counter, int32_t rate,
                                      double frequency, double phase, double ampl) {
  const double v = std::sin(ReferenceArgument(counter, rate, frequency, phase)) * ampl;
  switch (format) {
    case SampleFormat::kFloat64:
      return v;
    case SampleFormat::kFloat32:
      return static_cast<double>(static_cast<float>(v));
    case SampleFormat::kInt32:
    case SampleFormat::kInt16: {
      if (!(v > -2147483649.0 && v < 2147483648.0)) return std::nullopt;
      const auto i = static_cast<int32_t>(v);
      if (format == SampleFormat::kInt32) return i;
      return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(i) & 0xFFFFu));
    }
  }
  return std::nullopt;
}

bool SampleMatches(SampleFormat format, double got, double expected, double arg, double ampl) {
  if (std::isnan(expected)) return std::isnan(got);
  if (std::isnan(got)) return false;
  if (got == expected) return true;
  if (std::isinf(expected) || std::isinf(got)) return false;
  // A sine from another maths library may differ in its last bits, and the
  // argument itself carries the rounding of its magnitude.
  const double argError = std::fabs(arg) * std::numeric_limits<double>::epsilon() * 4;
  const double tolerance = std::fabs(ampl) * (1e-14 + argError);
  switch (format) {
    case SampleFormat::kFloat64:
      return std::fabs(got - expected) <= tolerance;
    case SampleFormat::kFloat32: {
      const auto f = static_cast<float>(expected);
      const double ulp =
          std::nextafter(std::fabs(f), std::numeric_limits<float>::infinity()) - std::fabs(f);
      return std::fabs(got - expected) <= ulp + tolerance;
    }
    case SampleFormat::kInt32:
      return std::fabs(got - expected) <= 1;
    case SampleFormat::kInt16: {
      // The low 16 bits of a truncation one step away, wrapping included.
      const auto a = static_cast<int32_t>(got);
      const auto b = static_cast<int32_t>(expected);
      const int32_t diff = ((a - b) % 65536 + 65536) % 65536;
      return diff <= 1 || diff == 65535;
    }
  }
  return false;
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
  const double n = std::floor(std::log(440.0 / f) / kLnSemitone + 0.5);
  const double fn = 440.0 / std::pow(kSemitoneRatio, n);
  double c = std::ceil(std::log(fn / 440.0) / kLn2);
  double e = std::floor(std::log(fn / (std::pow(2.0, c) * 440.0)) * 12 / kLn2 + 0.5);
  if (e < -9) {
    e += 12;
    c -= 1;
  }
  p.octave = c + 4;
  p.semitone = e + 9;
  p.cents = -(std::log(fn / f) * 1200 / kLn2);
  return p;
}

bool ReferenceSetFrequency(Pitch& state, double v) {
  if (v == state.frequency) return false;
  if (v < kLowestFrequency) {
    v = kLowestFrequency;
  } else if (v > kHighestFrequency) {
    v = kHighestFrequency;
  }
  state = FrequencyToPitch(v);
  state.frequency = v;
  return true;
}

bool ReferenceSetPitch(Pitch& state, std::array<double, 3>& values) {
  bool changed = false;
  if (values[0] != state.octave) {
    if (values[0] > 9) {
      values[0] = 9;
    } else if (values[0] < -11) {
      values[0] = -11;
    }
    state.octave = std::floor(values[0]);
    changed = true;
  }
  if (values[1] != state.semitone) {
    if (values[1] > 11) values[1] = 11;
    if (values[1] < 0) values[1] = 0;
    state.semitone = std::floor(values[1]);
    changed = true;
  }
  if (values[2] != state.cents) {
    if (values[2] > 50) values[2] = 50;
    if (values[2] < -50) values[2] = -50;
    state.cents = std::floor(values[2]);
    changed = true;
  }
  if (!changed) return false;
  const double inner = std::pow(2.0, state.octave - 4) * 440.0;
  const double middle = std::pow(kSemitoneRatio, state.semitone - 9) * inner;
  state.frequency = std::pow(kCentRatio, state.cents) * middle;
  return true;
}

bool ReferenceAccepts(uint32_t f) {
  if (f & ta::kPinFloat64Alt) return true;
  const bool companion = (f & (ta::kPinCompanionA | ta::kPinCompanionB)) != 0;
  const bool format =
      (f & (ta::kPinFloat64 | ta::kPinFloat32 | ta::kPinInt32 | ta::kPinInt16)) != 0;
  return companion && format;
}

}  // namespace qhost::validate
