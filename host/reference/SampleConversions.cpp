/*
 * Turns doubles into samples by the module's rule and by the host's, and reads samples back. The
 * Store functions for single values feed StoredValue and StoreModuleSample, while SaturateRound
 * serves the host's integer formats. Both paths share StoreFloat32. Samples move through memcpy in
 * Put and Get, so a buffer needs no particular alignment.
 */
#include "host/reference/SampleConversions.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace qhost::reference {

namespace {

/// Rounds to nearest and saturates at I's limits; NaN gives 0.
template <class I>
I SaturateRound(double v) {
  // NaN would fail both limit comparisons below and reach the integer cast, which is undefined for
  // it.
  if (std::isnan(v)) return 0;
  // In the default rounding mode halves go to even: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(v);
  constexpr double kMin = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<I>::max());
  // Both limits of a 16-bit or 32-bit integer are exact doubles, so the cast sees only values
  // strictly between them.
  if (r <= kMin) return std::numeric_limits<I>::min();
  if (r >= kMax) return std::numeric_limits<I>::max();
  return static_cast<I>(r);
}

template <class T>
void Put(void* data, std::size_t i, T value) {
  std::memcpy(static_cast<unsigned char*>(data) + i * sizeof(T), &value, sizeof(T));
}

template <class T>
T Get(const void* data, std::size_t i) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(data) + i * sizeof(T), sizeof(T));
  return value;
}

}  // namespace

int32_t StoreInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  // The bound is one below the minimum because truncation still brings -2147483648.5 to
  // -2147483648, which fits.
  if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int16_t StoreInt16(double v) {
  // 40000 is 0x9C40 and becomes -25536. Saturation comes first, so 3e9 turns into 0x7FFFFFFF,
  // whose low half gives -1.
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(StoreInt32(v)) & 0xFFFFu));
}

float StoreFloat32(double v) {
  // Beyond the largest float, rounding to nearest gives the largest float up
  // to the midpoint between it and 2^128, infinity from there on; the
  // language leaves that conversion undefined, so it is spelled out.
  constexpr double kOverflow = 0x1.ffffffp127;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (std::fabs(v) >= kOverflow) return static_cast<float>(std::copysign(kInf, v));
  // Only values between the largest float and the midpoint get here. A NaN fails both comparisons
  // and goes through the cast.
  if (std::fabs(v) > FLT_MAX) return v > 0 ? FLT_MAX : -FLT_MAX;
  return static_cast<float>(v);
}

double StoredValue(SampleFormat format, double v) {
  switch (format) {
    case SampleFormat::kFloat64:
      return v;
    case SampleFormat::kFloat32:
      return StoreFloat32(v);
    case SampleFormat::kInt32:
      return StoreInt32(v);
    case SampleFormat::kInt16:
      return StoreInt16(v);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

void StoreModuleSample(SampleFormat format, double v, void* out) {
  switch (format) {
    case SampleFormat::kInt16:
      return Put(out, 0, StoreInt16(v));
    case SampleFormat::kInt32:
      return Put(out, 0, StoreInt32(v));
    case SampleFormat::kFloat32:
      return Put(out, 0, StoreFloat32(v));
    case SampleFormat::kFloat64:
      return Put(out, 0, v);
  }
}

int32_t HostInt32(double v) {
  return SaturateRound<int32_t>(v);
}

int16_t HostInt16(double v) {
  return SaturateRound<int16_t>(v);
}

void StoreHostSample(SampleFormat format, void* data, std::size_t i, double value) {
  switch (format) {
    case SampleFormat::kInt16:
      return Put(data, i, HostInt16(value));
    case SampleFormat::kInt32:
      return Put(data, i, HostInt32(value));
    case SampleFormat::kFloat32:
      return Put(data, i, StoreFloat32(value));
    case SampleFormat::kFloat64:
      return Put(data, i, value);
  }
}

// Each format converts to double exactly; an int16 of 32767 reads as 32767.0, not as a fraction of
// full scale.
double LoadSample(SampleFormat format, const void* data, std::size_t i) {
  switch (format) {
    case SampleFormat::kInt16:
      return Get<int16_t>(data, i);
    case SampleFormat::kInt32:
      return Get<int32_t>(data, i);
    case SampleFormat::kFloat32:
      return Get<float>(data, i);
    case SampleFormat::kFloat64:
      return Get<double>(data, i);
  }
  return 0;
}

}  // namespace qhost::reference
