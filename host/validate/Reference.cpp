#include "host/validate/Reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "host/validate/ReferenceSine.h"

namespace qhost::validate {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

/// The gap between |c| and the next double away from zero.
double UlpAwayFromZero(double c) {
  const double a = std::fabs(c);
  return std::nextafter(a, kInf) - a;
}

int32_t SaturatingTruncation(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int16_t Low16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
}

float RoundToFloat(double v) {
  // Beyond the largest float, rounding to nearest gives the largest float up
  // to the midpoint between it and 2^128, infinity from there on; the
  // language leaves that conversion undefined, so it is spelled out.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::fabs(v) >= kOverflow) return static_cast<float>(std::copysign(kInf, v));
  if (std::fabs(v) > FLT_MAX) return v > 0 ? FLT_MAX : -FLT_MAX;
  return static_cast<float>(v);
}

/// A range of at most this many doubles is judged double by double.
constexpr int kEnumerable = 8;

}  // namespace

double ReferenceArgument(int32_t counter, int32_t rate, double frequency, double phase) {
  return static_cast<double>(counter) / static_cast<double>(rate) * kTwoPi * frequency + phase;
}

std::optional<SineRange> SinesWithinOneUlp(double x) {
  if (x == 0) return SineRange{x, x};
  const auto y = ReferenceSine(x);
  if (!y) return std::nullopt;
  const double u = UlpAwayFromZero(y->hi);
  // |d - (hi + lo)| <= u, that is t - u <= lo <= t + u with t = d - hi.
  // d lies within a few spacings of hi, so t and t +- u are exact.
  const auto within = [&](double d) {
    const double t = d - y->hi;
    return t - u <= y->lo && y->lo <= t + u;
  };
  SineRange range{y->hi, y->hi};
  while (within(std::nextafter(range.lo, -kInf))) range.lo = std::nextafter(range.lo, -kInf);
  while (within(std::nextafter(range.hi, kInf))) range.hi = std::nextafter(range.hi, kInf);
  return range;
}

SineRange AcceptableSines(double x) {
  if (!std::isfinite(x)) return {kNaN, kNaN};
  if (const auto range = SinesWithinOneUlp(x)) return *range;
  return {-1.0, 1.0};
}

double StoredValue(SampleFormat format, double v) {
  switch (format) {
    case SampleFormat::kFloat64:
      return v;
    case SampleFormat::kFloat32:
      return RoundToFloat(v);
    case SampleFormat::kInt32:
      return SaturatingTruncation(v);
    case SampleFormat::kInt16:
      return Low16(SaturatingTruncation(v));
  }
  return kNaN;
}

bool SampleAcceptable(SampleFormat format, double got, double arg, double ampl) {
  const SineRange sines = AcceptableSines(arg);
  if (std::isnan(sines.lo)) return Same(StoredValue(format, kNaN), got);
  // The candidates: every double of a short range; the two ends of a wide
  // one, and zero where it lies between them, which give every value a
  // non-finite amplitude can produce.
  std::vector<double> candidates = {sines.lo};
  while (candidates.size() <= kEnumerable && candidates.back() < sines.hi) {
    candidates.push_back(std::nextafter(candidates.back(), kInf));
  }
  const bool wide = candidates.size() > kEnumerable;
  if (wide) {
    candidates = {sines.lo, sines.hi};
    if (sines.lo < 0 && sines.hi > 0) candidates.push_back(0.0);
  }
  for (double s : candidates) {
    if (Same(StoredValue(format, s * ampl), got)) return true;
  }
  if (!wide || !std::isfinite(ampl)) return false;
  // A finite amplitude scales the range monotonically: every value between
  // the ends' images is one some sine of the range may give. For int16,
  // between their 32-bit truncations, modulo 2^16.
  if (format == SampleFormat::kInt16) {
    const int64_t a = SaturatingTruncation(sines.lo * ampl);
    const int64_t b = SaturatingTruncation(sines.hi * ampl);
    const int64_t low = std::min(a, b), high = std::max(a, b);
    const int64_t offset = ((static_cast<int64_t>(got) - low) % 65536 + 65536) % 65536;
    return offset <= high - low;
  }
  const double a = StoredValue(format, sines.lo * ampl);
  const double b = StoredValue(format, sines.hi * ampl);
  return std::min(a, b) <= got && got <= std::max(a, b);
}

double ExpectedSample(SampleFormat format, double arg, double ampl) {
  const auto y = std::isfinite(arg) ? ReferenceSine(arg) : std::nullopt;
  return StoredValue(format, (y ? y->hi : std::sin(arg)) * ampl);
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
