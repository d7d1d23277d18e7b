// N doubles processed side by side: the lane type that the sine and the
// render kernels are written over, once, for every vector width.
//
// Lanes<1> is the scalar reference, Lanes<2> fills an SSE2 register and
// Lanes<4> an AVX register. Every operation acts on each lane on its own
// with the IEEE operation of the same name, so a lane's result does not
// depend on N: the widths give the same bits. Values are wrapped in structs
// so that they may cross (inlined) function boundaries inside code compiled
// for a wider instruction set than the default without changing any ABI;
// every function here is always inlined into its caller, which decides the
// instruction set.
#pragma once

#include <cstdint>
#include <cstring>

namespace quivlet::dsp {

#define QUIVLET_LANE [[gnu::always_inline]] inline

/// N values of T in one vector (GCC/clang vector extension). Declared with
/// a dependent element type: only then does GCC keep a dependent size.
template <class T, int N>
struct VectorOf {
  typedef T V __attribute__((vector_size(sizeof(T) * N)));
};

/// N signed 64-bit integers: masks (all ones or zero per lane) and bit
/// patterns of doubles.
template <int N>
struct Bits {
  using V = typename VectorOf<int64_t, N>::V;
  V v;

  QUIVLET_LANE static Bits Splat(int64_t x) noexcept {
    Bits r;
    for (int i = 0; i < N; ++i) r.v[i] = x;
    return r;
  }
  QUIVLET_LANE friend Bits operator&(Bits a, Bits b) noexcept { return {a.v & b.v}; }
  QUIVLET_LANE friend Bits operator|(Bits a, Bits b) noexcept { return {a.v | b.v}; }
  QUIVLET_LANE friend Bits operator^(Bits a, Bits b) noexcept { return {a.v ^ b.v}; }
  QUIVLET_LANE friend Bits operator~(Bits a) noexcept { return {~a.v}; }
  /// Differences modulo 2^64, as unsigned: defined for every value.
  QUIVLET_LANE friend Bits operator-(Bits a, Bits b) noexcept {
    using U = typename VectorOf<uint64_t, N>::V;
    return {reinterpret_cast<V>(reinterpret_cast<U>(a.v) - reinterpret_cast<U>(b.v))};
  }
  QUIVLET_LANE friend Bits operator<<(Bits a, int s) noexcept {
    // Shifted as unsigned: no signed overflow.
    using U = typename VectorOf<uint64_t, N>::V;
    return {reinterpret_cast<V>(reinterpret_cast<U>(a.v) << s)};
  }
  /// Two's complement negation, as unsigned: defined for every value.
  QUIVLET_LANE friend Bits operator-(Bits a) noexcept {
    using U = typename VectorOf<uint64_t, N>::V;
    return {reinterpret_cast<V>(U{} - reinterpret_cast<U>(a.v))};
  }

  /// Whether any lane is nonzero.
  QUIVLET_LANE bool Any() const noexcept {
    int64_t any = 0;
    for (int i = 0; i < N; ++i) any |= v[i];
    return any != 0;
  }
};

/// N doubles.
template <int N>
struct Doubles {
  using V = typename VectorOf<double, N>::V;
  static constexpr int kLanes = N;
  V v;

  QUIVLET_LANE static Doubles Splat(double x) noexcept {
    Doubles r;
    for (int i = 0; i < N; ++i) r.v[i] = x;
    return r;
  }
  /// Lanes from N doubles at any address.
  QUIVLET_LANE static Doubles Load(const double* p) noexcept {
    Doubles r;
    std::memcpy(&r.v, p, sizeof r.v);
    return r;
  }
  QUIVLET_LANE void Store(double* p) const noexcept { std::memcpy(p, &v, sizeof v); }

  QUIVLET_LANE friend Doubles operator+(Doubles a, Doubles b) noexcept { return {a.v + b.v}; }
  QUIVLET_LANE friend Doubles operator-(Doubles a, Doubles b) noexcept { return {a.v - b.v}; }
  QUIVLET_LANE friend Doubles operator*(Doubles a, Doubles b) noexcept { return {a.v * b.v}; }
  QUIVLET_LANE friend Doubles operator/(Doubles a, Doubles b) noexcept { return {a.v / b.v}; }
  QUIVLET_LANE friend Doubles operator+(Doubles a, double b) noexcept { return a + Splat(b); }
  QUIVLET_LANE friend Doubles operator-(Doubles a, double b) noexcept { return a - Splat(b); }
  QUIVLET_LANE friend Doubles operator*(Doubles a, double b) noexcept { return a * Splat(b); }
  QUIVLET_LANE friend Doubles operator+(double a, Doubles b) noexcept { return Splat(a) + b; }
  QUIVLET_LANE friend Doubles operator-(double a, Doubles b) noexcept { return Splat(a) - b; }
  QUIVLET_LANE friend Doubles operator*(double a, Doubles b) noexcept { return Splat(a) * b; }

  /// Masks of the IEEE comparisons: false for NaN operands.
  QUIVLET_LANE friend Bits<N> operator<(Doubles a, Doubles b) noexcept {
    return {reinterpret_cast<typename Bits<N>::V>(a.v < b.v)};
  }
  QUIVLET_LANE friend Bits<N> operator<=(Doubles a, Doubles b) noexcept {
    return {reinterpret_cast<typename Bits<N>::V>(a.v <= b.v)};
  }
};

/// The bit pattern of each lane, and back.
template <int N>
QUIVLET_LANE Bits<N> BitsOf(Doubles<N> a) noexcept {
  return {reinterpret_cast<typename Bits<N>::V>(a.v)};
}
template <int N>
QUIVLET_LANE Doubles<N> FromBits(Bits<N> a) noexcept {
  return {reinterpret_cast<typename Doubles<N>::V>(a.v)};
}

/// Per lane: `a` where `mask` is all ones, `b` where it is zero.
template <int N>
QUIVLET_LANE Doubles<N> Select(Bits<N> mask, Doubles<N> a, Doubles<N> b) noexcept {
  return FromBits((mask & BitsOf(a)) | (~mask & BitsOf(b)));
}

/// |a|, by clearing the sign bit (exact for every value, NaN included).
template <int N>
QUIVLET_LANE Doubles<N> Abs(Doubles<N> a) noexcept {
  return FromBits(BitsOf(a) & Bits<N>::Splat(INT64_MAX));
}

}  // namespace quivlet::dsp
