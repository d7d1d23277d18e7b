// Error-free transformations of IEEE double arithmetic: a sum or a product
// returned as two doubles whose exact sum is the exact result. Written for
// any type with +, - and * per IEEE double (double or Doubles<N>), with no
// fused multiply-add, so that every build computes the same bits.
#pragma once

#include "plugin/dsp/Lanes.h"

namespace quivlet::dsp {

/// hi + lo, |lo| <= ulp(hi)/2.
template <class D>
struct Pair {
  D hi;
  D lo;
};

/// a + b exactly as hi + lo, provided |a| >= |b| or a is zero (Dekker).
template <class D>
QUIVLET_LANE Pair<D> FastTwoSum(D a, D b) noexcept {
  const D s = a + b;
  return {s, b - (s - a)};
}

/// a + b exactly as hi + lo, for any a and b (Knuth).
template <class D>
QUIVLET_LANE Pair<D> TwoSum(D a, D b) noexcept {
  const D s = a + b;
  const D bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

/// a = hi + lo exactly, hi holding the top 53 - s bits of a and lo the rest
/// (Veltkamp); `factor` is 2^s + 1. |a| must stay below 2^(1023 - s).
template <class D>
QUIVLET_LANE Pair<D> Split(D a, double factor) noexcept {
  const D c = a * factor;
  const D hi = c - (c - a);
  return {hi, a - hi};
}

/// a * b exactly as hi + lo (Dekker), for products that neither overflow
/// nor underflow.
template <class D>
QUIVLET_LANE Pair<D> TwoProduct(D a, D b) noexcept {
  constexpr double kHalf = 0x1p27 + 1;
  const Pair<D> x = Split(a, kHalf);
  const Pair<D> y = Split(b, kHalf);
  const D p = a * b;
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

}  // namespace quivlet::dsp
