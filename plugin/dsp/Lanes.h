// N doubles processed side by side: the lane type that the sine and the
// render kernels are written over, once, for every vector width.
//
// Doubles<1> is the scalar reference, Doubles<2> fills an SSE2 register,
// Doubles<4> an AVX register and Doubles<8> an AVX-512 one. Doubles<N, P>
// holds its N lanes in P vectors of N / P lanes: Doubles<4, 2> is two SSE2
// registers, Doubles<16, 4> four AVX registers, and every operation is
// written out for each of them in turn, so that the processor sees P
// independent chains of work side by side (GCC compiles one vector wider
// than the instruction set's registers poorly: through memory and general
// registers). Every operation acts on each lane on
// its own with the IEEE operation of the same name, so a lane's result does
// not depend on N or P: the widths give the same bits. Values are wrapped in
// structs so that they may cross (inlined) function boundaries inside code
// compiled for a wider instruction set than the default without changing any
// ABI; every function here is always inlined into its caller, which decides
// the instruction set.
#pragma once

#include <cstdint>
#include <cstring>

namespace quivlet::dsp {

#define QUIVLET_LANE [[gnu::always_inline]] inline

/// Before each loop over a value's registers: unrolled, so that the
/// registers stay registers (GCC keeps a loop of four or more through
/// memory otherwise).
#define QUIVLET_EACH_PART _Pragma("GCC unroll 8")

/// N values of T in one vector (GCC/clang vector extension). Declared with
/// a dependent element type: only then does GCC keep a dependent size.
template <class T, int N>
struct VectorOf {
  typedef T V __attribute__((vector_size(sizeof(T) * N)));
};

/// N signed 64-bit integers in P vectors: masks (all ones or zero per lane)
/// and bit patterns of doubles.
template <int N, int P = 1>
struct Bits {
  static_assert(N % P == 0);
  static constexpr int kLanes = N;
  static constexpr int kParts = P;
  static constexpr int kPartLanes = N / P;
  using V = typename VectorOf<int64_t, kPartLanes>::V;
  using U = typename VectorOf<uint64_t, kPartLanes>::V;
  V v[P];

  QUIVLET_LANE static Bits Splat(int64_t x) noexcept {
    Bits r;
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) {
      for (int i = 0; i < kPartLanes; ++i) r.v[p][i] = x;
    }
    return r;
  }
  QUIVLET_LANE friend Bits operator&(Bits a, Bits b) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] &= b.v[p];
    return a;
  }
  QUIVLET_LANE friend Bits operator|(Bits a, Bits b) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] |= b.v[p];
    return a;
  }
  QUIVLET_LANE friend Bits operator^(Bits a, Bits b) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] ^= b.v[p];
    return a;
  }
  QUIVLET_LANE friend Bits operator~(Bits a) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] = ~a.v[p];
    return a;
  }
  /// Differences modulo 2^64, as unsigned: defined for every value.
  QUIVLET_LANE friend Bits operator-(Bits a, Bits b) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) {
      a.v[p] = reinterpret_cast<V>(reinterpret_cast<U>(a.v[p]) - reinterpret_cast<U>(b.v[p]));
    }
    return a;
  }
  /// Two's complement negation, as unsigned: defined for every value.
  QUIVLET_LANE friend Bits operator-(Bits a) noexcept { return Splat(0) - a; }
  QUIVLET_LANE friend Bits operator<<(Bits a, int s) noexcept {
    // Shifted as unsigned: no signed overflow.
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] =
        reinterpret_cast<V>(reinterpret_cast<U>(a.v[p]) << s);
    return a;
  }

  QUIVLET_LANE int64_t Lane(int i) const noexcept { return v[i / kPartLanes][i % kPartLanes]; }

  /// Whether any lane is nonzero.
  QUIVLET_LANE bool Any() const noexcept {
    V parts = v[0];
    for (int p = 1; p < P; ++p) parts |= v[p];
    int64_t any = 0;
    for (int i = 0; i < kPartLanes; ++i) any |= parts[i];
    return any != 0;
  }
};

/// N doubles in P vectors.
template <int N, int P = 1>
struct Doubles {
  static_assert(N % P == 0);
  static constexpr int kLanes = N;
  static constexpr int kParts = P;
  static constexpr int kPartLanes = N / P;
  using V = typename VectorOf<double, kPartLanes>::V;
  using Mask = Bits<N, P>;
  V v[P];

  QUIVLET_LANE static Doubles Splat(double x) noexcept {
    Doubles r;
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) {
      for (int i = 0; i < kPartLanes; ++i) r.v[p][i] = x;
    }
    return r;
  }
  /// Lanes from N doubles at any address.
  QUIVLET_LANE static Doubles Load(const double* p) noexcept {
    Doubles r;
    QUIVLET_EACH_PART for (int q = 0; q < P; ++q)
        std::memcpy(&r.v[q], p + q * kPartLanes, sizeof r.v[q]);
    return r;
  }
  QUIVLET_LANE void Store(double* p) const noexcept {
    QUIVLET_EACH_PART for (int q = 0; q < P; ++q)
        std::memcpy(p + q * kPartLanes, &v[q], sizeof v[q]);
  }

  QUIVLET_LANE double Lane(int i) const noexcept { return v[i / kPartLanes][i % kPartLanes]; }
  QUIVLET_LANE void SetLane(int i, double x) noexcept { v[i / kPartLanes][i % kPartLanes] = x; }

  QUIVLET_LANE friend Doubles operator+(Doubles a, Doubles b) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] += b.v[p];
    return a;
  }
  QUIVLET_LANE friend Doubles operator-(Doubles a, Doubles b) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] -= b.v[p];
    return a;
  }
  QUIVLET_LANE friend Doubles operator*(Doubles a, Doubles b) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] *= b.v[p];
    return a;
  }
  QUIVLET_LANE friend Doubles operator/(Doubles a, Doubles b) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < P; ++p) a.v[p] /= b.v[p];
    return a;
  }
  QUIVLET_LANE friend Doubles operator+(Doubles a, double b) noexcept { return a + Splat(b); }
  QUIVLET_LANE friend Doubles operator-(Doubles a, double b) noexcept { return a - Splat(b); }
  QUIVLET_LANE friend Doubles operator*(Doubles a, double b) noexcept { return a * Splat(b); }
  QUIVLET_LANE friend Doubles operator+(double a, Doubles b) noexcept { return Splat(a) + b; }
  QUIVLET_LANE friend Doubles operator-(double a, Doubles b) noexcept { return Splat(a) - b; }
  QUIVLET_LANE friend Doubles operator*(double a, Doubles b) noexcept { return Splat(a) * b; }
};

/// The bit pattern of each lane, and back.
template <int N, int P>
QUIVLET_LANE Bits<N, P> BitsOf(Doubles<N, P> a) noexcept {
  Bits<N, P> r;
  QUIVLET_EACH_PART for (int p = 0; p < P; ++p) r.v[p] =
      reinterpret_cast<typename Bits<N, P>::V>(a.v[p]);
  return r;
}
template <int N, int P>
QUIVLET_LANE Doubles<N, P> FromBits(Bits<N, P> a) noexcept {
  Doubles<N, P> r;
  QUIVLET_EACH_PART for (int p = 0; p < P; ++p) r.v[p] =
      reinterpret_cast<typename Doubles<N, P>::V>(a.v[p]);
  return r;
}

/// Per lane: `a` where the sign bit of `s` is set, `b` where it is clear
/// (its other bits do not matter): one blend instruction where the
/// instruction set has one (SSE4.1 on), a mask and three bit operations in
/// SSE2.
template <int N, int P>
QUIVLET_LANE Doubles<N, P> SelectBySign(Bits<N, P> s, Doubles<N, P> a, Doubles<N, P> b) noexcept {
  Doubles<N, P> r;
  QUIVLET_EACH_PART for (int p = 0; p < P; ++p) r.v[p] = s.v[p] < 0 ? a.v[p] : b.v[p];
  return r;
}

/// |a|, by clearing the sign bit (exact for every value, NaN included).
template <int N, int P>
QUIVLET_LANE Doubles<N, P> Abs(Doubles<N, P> a) noexcept {
  return FromBits(BitsOf(a) & Bits<N, P>::Splat(INT64_MAX));
}

}  // namespace quivlet::dsp
