// Double-double arithmetic: a value held as hi + lo, |lo| <= ulp(hi)/2, with
// IEEE double operations only (no fused multiply-add), so that every build
// computes the same bits.
//
// The algorithms and their relative error bounds, u = 2^-53, are those of
// Joldes, Muller and Popescu, "Tight and rigorous error bounds for basic
// building blocks of double-word arithmetic" (ACM TOMS 44, 2017): DWPlusFP,
// AccurateDWPlusDW, DWTimesFP1 and DWTimesDW1.
#pragma once

#include "plugin/dsp/ErrorFree.h"

namespace quivlet::dsp {

/// hi + lo.
using Dd = Pair<double>;

namespace dd {

/// a + b, relative error below 2u^2.
[[gnu::always_inline]] inline Dd Add(Dd a, double b) noexcept {
  const Dd s = TwoSum(a.hi, b);
  return FastTwoSum(s.hi, a.lo + s.lo);
}

/// a + b, relative error below 3u^2 + 13u^3.
[[gnu::always_inline]] inline Dd Add(Dd a, Dd b) noexcept {
  const Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  const Dd v = FastTwoSum(s.hi, s.lo + t.hi);
  return FastTwoSum(v.hi, t.lo + v.lo);
}

/// a * b, relative error below 1.5u^2 + 4u^3. No overflow or underflow.
[[gnu::always_inline]] inline Dd Mul(Dd a, double b) noexcept {
  const Dd c = TwoProduct(a.hi, b);
  const Dd t = FastTwoSum(c.hi, a.lo * b);
  return FastTwoSum(t.hi, t.lo + c.lo);
}

/// a * b, relative error below 7u^2. No overflow or underflow.
[[gnu::always_inline]] inline Dd Mul(Dd a, Dd b) noexcept {
  const Dd c = TwoProduct(a.hi, b.hi);
  return FastTwoSum(c.hi, c.lo + (a.hi * b.lo + a.lo * b.hi));
}

}  // namespace dd

}  // namespace quivlet::dsp
