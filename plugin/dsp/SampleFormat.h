// Sample formats of the pins and the conversions between them and double.
//
// Every conversion is defined for every double, so rendering has no
// undefined behaviour whatever the inputs: NaN, infinities and values beyond
// the target's range included.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "sdk/TARecords.h"

namespace quivlet::dsp {

enum class SampleFormat { kNone, kInt16, kInt32, kFloat32, kFloat64 };

/// The format of a buffer from its type flags: the first bit group present
/// wins, in the order 16-bit int, 32-bit int, 32-bit float, 64-bit float.
constexpr SampleFormat FormatOf(uint32_t flags) noexcept {
  if (flags & ta::kPinInt16) return SampleFormat::kInt16;
  if (flags & ta::kPinInt32) return SampleFormat::kInt32;
  if (flags & ta::kPinFloat32) return SampleFormat::kFloat32;
  if (flags & (ta::kPinFloat64 | ta::kPinFloat64Alt)) return SampleFormat::kFloat64;
  return SampleFormat::kNone;
}

/// Bytes per sample of a format; 0 for kNone.
constexpr std::size_t BytesPerSample(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::kInt16:
      return 2;
    case SampleFormat::kInt32:
    case SampleFormat::kFloat32:
      return 4;
    case SampleFormat::kFloat64:
      return 8;
    case SampleFormat::kNone:
      break;
  }
  return 0;
}

/// double -> int32: NaN gives 0; values beyond the 32-bit range saturate to
/// the nearest limit; everything else is truncated toward zero.
inline int32_t ToInt32(double v) noexcept {
  constexpr double kLow = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<int32_t>::max());
  double limited = v < kLow ? kLow : v;
  limited = limited > kHigh ? kHigh : limited;
  limited = v == v ? limited : 0.0;  // NaN fails every comparison above
  return static_cast<int32_t>(limited);
}

/// double -> int16: the low 16 bits of ToInt32 (wraps, does not saturate).
inline int16_t ToInt16(double v) noexcept {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ToInt32(v))));
}

/// double -> float, rounded to nearest as IEEE does, including overflow:
/// magnitudes that round past the largest float give infinity, those between
/// the largest float and the rounding threshold give the largest float.
/// The language leaves an out-of-range conversion undefined, so those
/// magnitudes are handled here and never reach the cast.
inline float ToFloat32(double v) noexcept {
  constexpr double kMax = FLT_MAX;
  // Halfway between FLT_MAX and 2^128; a tie rounds to the even neighbour,
  // which is 2^128, that is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  static_assert(kOverflow > kMax);
  // Selects rather than branches, so that a loop of conversions vectorises.
  const double high = v >= kOverflow ? kInf : kMax;
  const double low = v <= -kOverflow ? -kInf : -kMax;
  double limited = v > kMax ? high : v;
  limited = v < -kMax ? low : limited;
  return static_cast<float>(limited);
}

/// Conversions by sample type, for code that is generic over the format.
template <class T>
struct Sample;

template <>
struct Sample<int16_t> {
  static double ToDouble(int16_t s) noexcept { return s; }
  static int16_t FromDouble(double v) noexcept { return ToInt16(v); }
};

template <>
struct Sample<int32_t> {
  static double ToDouble(int32_t s) noexcept { return s; }
  static int32_t FromDouble(double v) noexcept { return ToInt32(v); }
};

template <>
struct Sample<float> {
  static double ToDouble(float s) noexcept { return s; }
  static float FromDouble(double v) noexcept { return ToFloat32(v); }
};

template <>
struct Sample<double> {
  static double ToDouble(double s) noexcept { return s; }
  static double FromDouble(double v) noexcept { return v; }
};

}  // namespace quivlet::dsp
