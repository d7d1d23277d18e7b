// The first step of rendering: one register of a kernel build's lanes from
// samples of T at any address, each converted exactly to double. Written
// with each instruction set's own conversions (sign extension, then int32 or
// float to double), which GCC does not find for a generic vector
// conversion inside code compiled for a wider instruction set than the
// default: it converts through memory, half a register at a time, or lane
// by lane.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plugin/dsp/Lanes.h"

namespace quivlet::dsp {

/// N samples of T at any address, as doubles by the generic vector conversion (for
/// builds without instructions of their own below).
template <class T, int N>
QUIVLET_LANE Doubles<N> LoadLanes(const unsigned char* p) noexcept {
  typename VectorOf<T, N>::V samples;
  std::memcpy(&samples, p, sizeof samples);
  return {{__builtin_convertvector(samples, typename Doubles<N>::V)}};
}

}  // namespace quivlet::dsp

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUIVLET_HAVE_VECTOR_LOADS 1

// As in SampleStoreAvx512.h: GCC 12's AVX-512 conversions warn about their
// own deliberately undefined pass-through operand (GCC bug 105593).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace quivlet::dsp {

/// Two samples as the lanes of an SSE2 register.
template <class T>
QUIVLET_LANE Doubles<2> LoadSse2(const unsigned char* p) noexcept {
  __m128d v;
  if constexpr (std::is_same_v<T, double>) {
    v = _mm_loadu_pd(reinterpret_cast<const double*>(p));
  } else if constexpr (std::is_same_v<T, float>) {
    v = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  } else if constexpr (std::is_same_v<T, int32_t>) {
    v = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  } else {
    static_assert(std::is_same_v<T, int16_t>);
    int32_t pair;
    std::memcpy(&pair, p, sizeof pair);
    const __m128i x = _mm_cvtsi32_si128(pair);
    v = _mm_cvtepi32_pd(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
  }
  return {{reinterpret_cast<Doubles<2>::V>(v)}};
}

/// Four samples as the lanes of an AVX register. Not forced inline, as the
/// AVX2 store (SampleStore.h).
template <class T>
__attribute__((target("avx2"))) inline Doubles<4> LoadAvx2(const unsigned char* p) noexcept {
  __m256d v;
  if constexpr (std::is_same_v<T, double>) {
    v = _mm256_loadu_pd(reinterpret_cast<const double*>(p));
  } else if constexpr (std::is_same_v<T, float>) {
    v = _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(p)));
  } else if constexpr (std::is_same_v<T, int32_t>) {
    v = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  } else {
    static_assert(std::is_same_v<T, int16_t>);
    v = _mm256_cvtepi32_pd(
        _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  return {{reinterpret_cast<Doubles<4>::V>(v)}};
}

/// Eight samples as the lanes of an AVX-512 register. Not forced inline.
template <class T>
__attribute__((target("avx512f"))) inline Doubles<8> LoadAvx512(const unsigned char* p) noexcept {
  __m512d v;
  if constexpr (std::is_same_v<T, double>) {
    v = _mm512_loadu_pd(reinterpret_cast<const double*>(p));
  } else if constexpr (std::is_same_v<T, float>) {
    v = _mm512_cvtps_pd(_mm256_loadu_ps(reinterpret_cast<const float*>(p)));
  } else if constexpr (std::is_same_v<T, int32_t>) {
    v = _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  } else {
    static_assert(std::is_same_v<T, int16_t>);
    v = _mm512_cvtepi32_pd(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  }
  return {{reinterpret_cast<Doubles<8>::V>(v)}};
}

}  // namespace quivlet::dsp

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else
#define QUIVLET_HAVE_VECTOR_LOADS 0
#endif
