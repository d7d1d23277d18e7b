// Floor and ceiling of a double from exact operations, the same bits on
// every build and in any rounding mode.
#pragma once

#include <bit>
#include <cstdint>

namespace quivlet::dsp {

namespace whole {

/// |x| rounded to a whole number, either way: every double from 2^52 up is
/// whole, and below it adding 2^52 leaves no fraction bits, so the sum is
/// |x| rounded (in whatever mode) and subtracting 2^52 again is exact.
/// |x| < 2^52 only.
[[gnu::always_inline]] inline double RoundedMagnitude(double ax) noexcept {
  constexpr double kTwo52 = 0x1p52;
  return (ax + kTwo52) - kTwo52;
}

[[gnu::always_inline]] inline bool SignBit(double x) noexcept {
  return (std::bit_cast<uint64_t>(x) >> 63) != 0;
}

}  // namespace whole

/// The largest whole number not above x, as C's floor: zeros, whole numbers,
/// infinities and NaN come back as they are; floor(0.5) is +0, floor(-0.5)
/// is -1.
[[gnu::always_inline]] inline double Floor(double x) noexcept {
  const double ax = whole::SignBit(x) ? -x : x;
  if (!(ax < 0x1p52)) return x;  // whole, infinite or NaN
  double t = whole::RoundedMagnitude(ax);
  if (!whole::SignBit(x)) return t > ax ? t - 1.0 : t;
  if (t < ax) t += 1.0;
  return -t;  // -0 for -0
}

/// The smallest whole number not below x, as C's ceil: ceil(-0.5) is -0.
[[gnu::always_inline]] inline double Ceil(double x) noexcept {
  return -Floor(-x);
}

}  // namespace quivlet::dsp
