// How many vector operations the module's sine takes per register of lanes,
// counted on its own source: a lane type whose every operation adds one to
// a tally instead of computing, run through sine::SinFast. An operation on
// two constants counts nothing (the compiler folds it); reinterpreting bits
// counts nothing (no instruction); a blend counts one. Registers of four or
// more lanes take the sine's blended evaluation, the one counted here
// (kWidth 8, as AVX-512); the count is that of the source, before the
// compiler's register moves, constant loads and spills.
#pragma once

#include <cstdint>

#include "plugin/dsp/SineKernel.h"

namespace qbench::tally {

/// Operations counted since the last Reset (one thread at a time).
inline int64_t& Count() noexcept {
  static int64_t count = 0;
  return count;
}

/// The result of an operation: constant only when every operand was.
template <class V>
V Op(bool constant) noexcept {
  if (!constant) ++Count();
  return V{constant};
}

/// Stands for Bits<kWidth>: masks and bit patterns.
template <int kWidth>
struct Bits {
  static constexpr int kLanes = kWidth;
  static constexpr int kParts = 1;
  static constexpr int kPartLanes = kWidth;
  bool constant = false;

  static Bits Splat(int64_t) noexcept { return Bits{true}; }
  friend Bits operator&(Bits a, Bits b) noexcept { return Op<Bits>(a.constant && b.constant); }
  friend Bits operator|(Bits a, Bits b) noexcept { return Op<Bits>(a.constant && b.constant); }
  friend Bits operator^(Bits a, Bits b) noexcept { return Op<Bits>(a.constant && b.constant); }
  friend Bits operator-(Bits a, Bits b) noexcept { return Op<Bits>(a.constant && b.constant); }
  friend Bits operator~(Bits a) noexcept { return Op<Bits>(a.constant); }
  friend Bits operator-(Bits a) noexcept { return Op<Bits>(a.constant); }
  friend Bits operator<<(Bits a, int) noexcept { return Op<Bits>(a.constant); }
  int64_t Lane(int) const noexcept { return 0; }
  bool Any() const noexcept { return false; }
};

/// Stands for Doubles<kWidth>.
template <int kWidth>
struct Doubles {
  static constexpr int kLanes = kWidth;
  static constexpr int kParts = 1;
  static constexpr int kPartLanes = kWidth;
  using Mask = Bits<kWidth>;
  bool constant = false;

  static Doubles Splat(double) noexcept { return Doubles{true}; }
  friend Doubles operator+(Doubles a, Doubles b) noexcept {
    return Op<Doubles>(a.constant && b.constant);
  }
  friend Doubles operator-(Doubles a, Doubles b) noexcept {
    return Op<Doubles>(a.constant && b.constant);
  }
  friend Doubles operator*(Doubles a, Doubles b) noexcept {
    return Op<Doubles>(a.constant && b.constant);
  }
  friend Doubles operator+(Doubles a, double) noexcept { return Op<Doubles>(a.constant); }
  friend Doubles operator-(Doubles a, double) noexcept { return Op<Doubles>(a.constant); }
  friend Doubles operator*(Doubles a, double) noexcept { return Op<Doubles>(a.constant); }
  friend Doubles operator+(double, Doubles b) noexcept { return Op<Doubles>(b.constant); }
  friend Doubles operator-(double, Doubles b) noexcept { return Op<Doubles>(b.constant); }
  friend Doubles operator*(double, Doubles b) noexcept { return Op<Doubles>(b.constant); }
};

template <int kWidth>
Bits<kWidth> BitsOf(Doubles<kWidth> a) noexcept {
  return Bits<kWidth>{a.constant};
}
template <int kWidth>
Doubles<kWidth> FromBits(Bits<kWidth> a) noexcept {
  return Doubles<kWidth>{a.constant};
}
template <int kWidth>
Doubles<kWidth> Abs(Doubles<kWidth> a) noexcept {
  return Op<Doubles<kWidth>>(a.constant);
}
template <int kWidth>
Doubles<kWidth> SelectBySign(Bits<kWidth> s, Doubles<kWidth> a, Doubles<kWidth> b) noexcept {
  return Op<Doubles<kWidth>>(s.constant && a.constant && b.constant);
}

/// The operations of one register's sine (SinFast: the fast reduction, its
/// slow-lane test and the evaluation) with blends.
inline int64_t SineOperationsPerRegister() noexcept {
  using D = Doubles<8>;
  Count() = 0;
  D::Mask slow = D::Mask::Splat(0);
  quivlet::dsp::sine::SinFast(D{false}, slow);
  return Count();
}

}  // namespace qbench::tally
