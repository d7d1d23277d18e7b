#include "host/core/PinBlocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "host/core/BlockLoop.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qhost {

namespace {

using reference::SampleFormat;

/// The sample of type T a host puts on a pin for the value v, without
/// branches.
template <class T>
QHOST_BLOCK_HELPER T HostSampleOf(double v) {
  if constexpr (std::is_same_v<T, double>) {
    return v;
  } else if constexpr (std::is_same_v<T, float>) {
    // Rounded to nearest. A double beyond the largest float lies between
    // two adjacent floats (the largest and infinity), where the language
    // lets the implementation choose: every compiler here rounds as IEEE
    // does, to the largest float up to the midpoint and to infinity from
    // there on, as the tests check against the reference.
    return static_cast<float>(v);
  } else {
    // Rounded to nearest, ties to even, and saturated; NaN gives 0. Clamped
    // first: that reaches the same bound as saturating after rounding, the
    // bounds being whole numbers. Then adding and taking away 1.5 x 2^52
    // rounds as nearbyint does (in the default rounding mode), the sum
    // lying where the doubles are whole numbers.
    constexpr double kMin = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<T>::max());
    constexpr double kRounder = 0x1.8p52;
    const double clamped = std::min(std::max(v, kMin), kMax);  // NaN stays NaN
    const double whole = (clamped + kRounder) - kRounder;
    return static_cast<T>(static_cast<int32_t>(v == v ? whole : 0.0));
  }
}

template <class T>
QHOST_BLOCK_HELPER void Store(const double* values, double scale, void* data, std::size_t from,
                              std::size_t count) {
  auto* out = static_cast<unsigned char*>(data);
  for (std::size_t i = from; i < count; ++i) {
    const T sample = HostSampleOf<T>(values[i] * scale);
    std::memcpy(out + i * sizeof(T), &sample, sizeof(T));
  }
}

#if defined(__SSE2__)
/// Two values as the host's 32-bit samples, in the low half: maxpd gives
/// the lower bound for a NaN, which the mask then makes 0; cvtpd2dq rounds
/// in the current rounding mode (to nearest, ties to even), as nearbyint.
QHOST_BLOCK_HELPER __m128i HostInt32x2(__m128d v, __m128d lower, __m128d upper) {
  const __m128d clamped = _mm_min_pd(_mm_max_pd(v, lower), upper);
  return _mm_cvtpd_epi32(_mm_and_pd(clamped, _mm_cmpeq_pd(v, v)));
}

/// Samples [0, the last multiple of 8) of an int16 or int32 pin; returns
/// where the rest starts.
template <class T>
QHOST_BLOCK_HELPER std::size_t StoreSse2(const double* values, double scale, void* data,
                                         std::size_t count) {
  constexpr double kMin = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<T>::max());
  const __m128d lower = _mm_set1_pd(kMin), upper = _mm_set1_pd(kMax), s = _mm_set1_pd(scale);
  auto four = [&](const double* v) {  // four samples as 32-bit integers
    const __m128i low = HostInt32x2(_mm_mul_pd(_mm_loadu_pd(v), s), lower, upper);
    const __m128i high = HostInt32x2(_mm_mul_pd(_mm_loadu_pd(v + 2), s), lower, upper);
    return _mm_unpacklo_epi64(low, high);
  };
  auto* out = static_cast<unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i a = four(values + i), b = four(values + i + 4);
    if constexpr (std::is_same_v<T, int16_t>) {
      // Within the 16-bit range already: the saturating pack is exact.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 2), _mm_packs_epi32(a, b));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4 + 16), b);
    }
  }
  return i;
}
#endif

template <class T>
QHOST_BLOCK_HELPER void Load(const void* data, double divisor, double* out, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(data);
  if (divisor == 1.0) {
    for (std::size_t i = 0; i < count; ++i) {
      T sample;
      std::memcpy(&sample, in + i * sizeof(T), sizeof(T));
      out[i] = static_cast<double>(sample);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    T sample;
    std::memcpy(&sample, in + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(sample) / divisor;
  }
}

}  // namespace

QHOST_BLOCK_LOOP void StoreHostBlock(SampleFormat format, const double* values, double scale,
                                     void* data, std::size_t count) {
#if defined(__SSE2__)
  if (format == SampleFormat::kInt16) {
    return Store<int16_t>(values, scale, data, StoreSse2<int16_t>(values, scale, data, count),
                          count);
  }
  if (format == SampleFormat::kInt32) {
    return Store<int32_t>(values, scale, data, StoreSse2<int32_t>(values, scale, data, count),
                          count);
  }
#endif
  StoreHostBlockPortable(format, values, scale, data, count);
}

QHOST_BLOCK_LOOP void StoreHostBlockPortable(SampleFormat format, const double* values,
                                             double scale, void* data, std::size_t count) {
  switch (format) {
    case SampleFormat::kInt16:
      return Store<int16_t>(values, scale, data, 0, count);
    case SampleFormat::kInt32:
      return Store<int32_t>(values, scale, data, 0, count);
    case SampleFormat::kFloat32:
      return Store<float>(values, scale, data, 0, count);
    case SampleFormat::kFloat64:
      return Store<double>(values, scale, data, 0, count);
  }
}

QHOST_BLOCK_LOOP void LoadBlock(SampleFormat format, const void* data, double divisor, double* out,
                                std::size_t count) {
  switch (format) {
    case SampleFormat::kInt16:
      return Load<int16_t>(data, divisor, out, count);
    case SampleFormat::kInt32:
      return Load<int32_t>(data, divisor, out, count);
    case SampleFormat::kFloat32:
      return Load<float>(data, divisor, out, count);
    case SampleFormat::kFloat64:
      return Load<double>(data, divisor, out, count);
  }
}

}  // namespace qhost
