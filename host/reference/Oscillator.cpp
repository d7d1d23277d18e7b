#include "host/reference/Oscillator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/reference/ReferenceSine.h"
#include "host/reference/SampleConversions.h"

namespace qhost::reference {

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

/// A range of at most this many doubles is judged double by double.
constexpr int kEnumerable = 8;

}  // namespace

double Argument(int32_t counter, int32_t rate, double frequency, double phase) {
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
    const int64_t a = StoreInt32(sines.lo * ampl);
    const int64_t b = StoreInt32(sines.hi * ampl);
    const int64_t low = std::min(a, b), high = std::max(a, b);
    const int64_t offset = ((static_cast<int64_t>(got) - low) % 65536 + 65536) % 65536;
    return offset <= high - low;
  }
  const double a = StoredValue(format, sines.lo * ampl);
  const double b = StoredValue(format, sines.hi * ampl);
  return std::min(a, b) <= got && got <= std::max(a, b);
}

double RoundedSineSample(SampleFormat format, double arg, double ampl) {
  const auto y = std::isfinite(arg) ? ReferenceSine(arg) : std::nullopt;
  return StoredValue(format, (y ? y->hi : std::sin(arg)) * ampl);
}

}  // namespace qhost::reference
