// StoreScaled for the AVX-512 kernel: eight doubles a register, with the
// same results as StoreScaledPortable (SampleStore.h), from instructions of
// AVX-512 Foundation alone whose defined behaviour matches its conversions:
// vcvtpd2ps rounds to nearest as IEEE does, overflow to infinity included;
// vcvttpd2dq truncates toward zero and gives INT32_MIN for what it cannot
// convert, which is right below the range, so values above it are limited
// first and NaN cleared (one masked minimum does both); vpmovdw keeps the
// low 16 bits of each int32.
#pragma once

#include <cstdint>
#include <type_traits>

#include "plugin/dsp/SampleStore.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUIVLET_HAVE_AVX512_STORE 1

// GCC 12's AVX-512 intrinsics seed their unused pass-through operand with
// an uninitialised value on purpose, and warn about it once inlined here
// (GCC bug 105593).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace quivlet::dsp {

namespace avx512 {

/// Eight doubles as int32, exactly as ToInt32 converts them. vminpd gives
/// its second operand where either is NaN; the mask of ordered lanes then
/// zeroes those.
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline __m256i ToInt32x8(
    __m512d v) noexcept {
  const __mmask8 ordered = _mm512_cmp_pd_mask(v, v, _CMP_ORD_Q);
  return _mm512_cvttpd_epi32(_mm512_maskz_min_pd(ordered, _mm512_set1_pd(2147483647.0), v));
}

[[gnu::always_inline]] __attribute__((target("avx512f"))) inline __m512d Product(
    const double* sines, __m512d gain) noexcept {
  return _mm512_mul_pd(_mm512_loadu_pd(sines), gain);
}

}  // namespace avx512

/// StoreScaled with AVX-512 instructions, for the AVX-512 kernel. Not
/// forced inline, as StoreScaledAvx2.
template <class T>
__attribute__((target("avx512f"))) inline void StoreScaledAvx512(const double* sines,
                                                                 const unsigned char* ampl,
                                                                 unsigned char* out,
                                                                 int32_t n) noexcept {
  using avx512::Product;
  using avx512::ToInt32x8;
  int32_t k = 0;
  if constexpr (std::is_same_v<T, double>) {
    for (; k + 8 <= n; k += 8) {
      const __m512d gain = _mm512_loadu_pd(reinterpret_cast<const double*>(ampl + k * 8));
      _mm512_storeu_pd(reinterpret_cast<double*>(out + k * 8), Product(sines + k, gain));
    }
  } else if constexpr (std::is_same_v<T, float>) {
    for (; k + 8 <= n; k += 8) {
      const __m512d gain =
          _mm512_cvtps_pd(_mm256_loadu_ps(reinterpret_cast<const float*>(ampl + k * 4)));
      _mm256_storeu_ps(reinterpret_cast<float*>(out + k * 4),
                       _mm512_cvtpd_ps(Product(sines + k, gain)));
    }
  } else if constexpr (std::is_same_v<T, int32_t>) {
    for (; k + 8 <= n; k += 8) {
      const __m512d gain =
          _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ampl + k * 4)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * 4),
                          ToInt32x8(Product(sines + k, gain)));
    }
  } else {
    static_assert(std::is_same_v<T, int16_t>);
    for (; k + 16 <= n; k += 16) {
      const __m512i gains =
          _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ampl + k * 2)));
      const __m512d g0 = _mm512_cvtepi32_pd(_mm512_castsi512_si256(gains));
      const __m512d g1 = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(gains, 1));
      const __m512i both =
          _mm512_inserti64x4(_mm512_castsi256_si512(ToInt32x8(Product(sines + k, g0))),
                             ToInt32x8(Product(sines + k + 8, g1)), 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * 2), _mm512_cvtepi32_epi16(both));
    }
  }
  // The tail is SSE code: clear the upper halves first (see StoreScaledAvx2).
  _mm256_zeroupper();
  const std::size_t at = static_cast<std::size_t>(k) * sizeof(T);
  StoreScaledPortable<T>(sines + k, ampl + at, out + at, n - k);
}

}  // namespace quivlet::dsp

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else
#define QUIVLET_HAVE_AVX512_STORE 0
#endif
