// The last step of rendering: out[k] = sine[k] * ampl[k], stored in the
// buffer's sample format, with the amplitude read in that same format.
//
// Two implementations with the same results: a portable one built on the
// per-sample conversions of SampleFormat.h, and one with SSE2 instructions
// whose defined behaviour matches those conversions exactly (the float store
// is the instruction's own IEEE rounding, overflow included; the integer
// stores clamp and clear NaN before truncating). Host buffers are accessed
// with unaligned loads and stores, so they need no particular alignment.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plugin/dsp/SampleFormat.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#include <immintrin.h>
#define QUIVLET_HAVE_SSE2 1
#else
#define QUIVLET_HAVE_SSE2 0
#endif

namespace quivlet::dsp {

/// Sample k of a host buffer of T.
template <class T>
T LoadSample(const unsigned char* data, int32_t k) noexcept {
  T sample;
  std::memcpy(&sample, data + static_cast<std::size_t>(k) * sizeof(T), sizeof(T));
  return sample;
}

/// out[k] = FromDouble(sines[k] * ToDouble(ampl[k])) for k < n.
template <class T>
void StoreScaledPortable(const double* sines, const unsigned char* ampl, unsigned char* out,
                         int32_t n) noexcept {
  using S = Sample<T>;
  for (int32_t k = 0; k < n; ++k) {
    const T sample = S::FromDouble(sines[k] * S::ToDouble(LoadSample<T>(ampl, k)));
    std::memcpy(out + static_cast<std::size_t>(k) * sizeof(T), &sample, sizeof(T));
  }
}

#if QUIVLET_HAVE_SSE2

namespace sse2 {

/// Two doubles as int32, exactly as ToInt32 converts them. cvttpd2dq
/// truncates toward zero and gives INT32_MIN for anything it cannot convert:
/// right for values below the range, so only values above it (limited to
/// INT32_MAX first) and NaN (cleared to 0 first) need help. minpd returns its
/// second operand when either is NaN, so NaN passes the limit unchanged.
inline __m128i ToInt32x2(__m128d v) noexcept {
  const __m128d limited = _mm_min_pd(_mm_set1_pd(2147483647.0), v);
  return _mm_cvttpd_epi32(_mm_and_pd(limited, _mm_cmpord_pd(v, v)));
}

/// Four int32 (in lane order) from two pairs of doubles.
inline __m128i ToInt32x4(__m128d lo, __m128d hi) noexcept {
  return _mm_unpacklo_epi64(ToInt32x2(lo), ToInt32x2(hi));
}

inline __m128i Load64(const unsigned char* p) noexcept {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

/// Four int16 at p as four int32.
inline __m128i LoadInt16x4(const unsigned char* p) noexcept {
  const __m128i x = Load64(p);
  return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
}

/// The two pairs of doubles of four int32.
inline __m128d LowPair(__m128i v) noexcept {
  return _mm_cvtepi32_pd(v);
}
inline __m128d HighPair(__m128i v) noexcept {
  return _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v));
}

}  // namespace sse2

// Inlined into its caller, so that it is compiled for the caller's
// instruction set.
template <class T>
[[gnu::always_inline]] inline void StoreScaled(const double* sines, const unsigned char* ampl,
                                               unsigned char* out, int32_t n) noexcept {
  using namespace sse2;
  int32_t k = 0;
  const auto sine = [&](int32_t i) { return _mm_loadu_pd(sines + k + i); };
  if constexpr (std::is_same_v<T, double>) {
    for (; k + 2 <= n; k += 2) {
      const __m128d gain = _mm_loadu_pd(reinterpret_cast<const double*>(ampl + k * 8));
      _mm_storeu_pd(reinterpret_cast<double*>(out + k * 8), _mm_mul_pd(sine(0), gain));
    }
  } else if constexpr (std::is_same_v<T, float>) {
    for (; k + 4 <= n; k += 4) {
      const __m128d g0 = _mm_cvtps_pd(_mm_castsi128_ps(Load64(ampl + k * 4)));
      const __m128d g1 = _mm_cvtps_pd(_mm_castsi128_ps(Load64(ampl + k * 4 + 8)));
      // cvtpd2ps rounds to nearest as IEEE does, overflow to infinity included.
      const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(sine(0), g0));
      const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(sine(2), g1));
      _mm_storeu_ps(reinterpret_cast<float*>(out + k * 4), _mm_movelh_ps(lo, hi));
    }
  } else if constexpr (std::is_same_v<T, int32_t>) {
    for (; k + 4 <= n; k += 4) {
      const __m128i gain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ampl + k * 4));
      const __m128i v =
          ToInt32x4(_mm_mul_pd(sine(0), LowPair(gain)), _mm_mul_pd(sine(2), HighPair(gain)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * 4), v);
    }
  } else {
    static_assert(std::is_same_v<T, int16_t>);
    for (; k + 8 <= n; k += 8) {
      const __m128i g0 = LoadInt16x4(ampl + k * 2);
      const __m128i g1 = LoadInt16x4(ampl + k * 2 + 8);
      const __m128i a =
          ToInt32x4(_mm_mul_pd(sine(0), LowPair(g0)), _mm_mul_pd(sine(2), HighPair(g0)));
      const __m128i b =
          ToInt32x4(_mm_mul_pd(sine(4), LowPair(g1)), _mm_mul_pd(sine(6), HighPair(g1)));
      // The low 16 bits of each int32, sign-extended back to 32 bits, so
      // that the saturating pack keeps them unchanged.
      const __m128i a16 = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
      const __m128i b16 = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * 2), _mm_packs_epi32(a16, b16));
    }
  }
  const std::size_t at = static_cast<std::size_t>(k) * sizeof(T);
  StoreScaledPortable<T>(sines + k, ampl + at, out + at, n - k);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUIVLET_HAVE_AVX2_STORE 1

namespace avx2 {

/// Four doubles as int32, exactly as ToInt32 converts them: the 256-bit forms
/// of the instructions of sse2::ToInt32x2, with the same definitions.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128i ToInt32x4(
    __m256d v) noexcept {
  const __m256d limited = _mm256_min_pd(_mm256_set1_pd(2147483647.0), v);
  return _mm256_cvttpd_epi32(_mm256_and_pd(limited, _mm256_cmp_pd(v, v, _CMP_ORD_Q)));
}

}  // namespace avx2

/// StoreScaled with AVX2 instructions, four doubles at a time, for the AVX2
/// kernel. The same results. Not forced inline: its callers are compiled for
/// the default instruction set until they are inlined into the kernel.
template <class T>
__attribute__((target("avx2"))) inline void StoreScaledAvx2(const double* sines,
                                                            const unsigned char* ampl,
                                                            unsigned char* out,
                                                            int32_t n) noexcept {
  using avx2::ToInt32x4;
  int32_t k = 0;
  if constexpr (std::is_same_v<T, double>) {
    for (; k + 4 <= n; k += 4) {
      const __m256d gain = _mm256_loadu_pd(reinterpret_cast<const double*>(ampl + k * 8));
      _mm256_storeu_pd(reinterpret_cast<double*>(out + k * 8),
                       _mm256_mul_pd(_mm256_loadu_pd(sines + k), gain));
    }
  } else if constexpr (std::is_same_v<T, float>) {
    for (; k + 4 <= n; k += 4) {
      const __m256d gain =
          _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(ampl + k * 4)));
      // cvtpd2ps rounds to nearest as IEEE does, overflow to infinity included.
      _mm_storeu_ps(reinterpret_cast<float*>(out + k * 4),
                    _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(sines + k), gain)));
    }
  } else if constexpr (std::is_same_v<T, int32_t>) {
    for (; k + 4 <= n; k += 4) {
      const __m256d gain =
          _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ampl + k * 4)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * 4),
                       ToInt32x4(_mm256_mul_pd(_mm256_loadu_pd(sines + k), gain)));
    }
  } else {
    static_assert(std::is_same_v<T, int16_t>);
    for (; k + 8 <= n; k += 8) {
      const __m256i gains =
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ampl + k * 2)));
      const __m256d g0 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(gains));
      const __m256d g1 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(gains, 1));
      const __m128i a = ToInt32x4(_mm256_mul_pd(_mm256_loadu_pd(sines + k), g0));
      const __m128i b = ToInt32x4(_mm256_mul_pd(_mm256_loadu_pd(sines + k + 4), g1));
      // The low 16 bits of each int32, sign-extended back to 32 bits, so
      // that the saturating pack keeps them unchanged.
      const __m128i a16 = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
      const __m128i b16 = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * 2), _mm_packs_epi32(a16, b16));
    }
  }
  // The tail is SSE code: clear the upper halves first, or every one of its
  // instructions waits on them. The compiler does not always do it itself
  // (MinGW's GCC 12 left it out here for the integer formats).
  _mm256_zeroupper();
  const std::size_t at = static_cast<std::size_t>(k) * sizeof(T);
  StoreScaledPortable<T>(sines + k, ampl + at, out + at, n - k);
}

#endif

#else

template <class T>
void StoreScaled(const double* sines, const unsigned char* ampl, unsigned char* out,
                 int32_t n) noexcept {
  StoreScaledPortable<T>(sines, ampl, out, n);
}

#endif

}  // namespace quivlet::dsp
