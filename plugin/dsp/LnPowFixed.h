// The slow path of the module's natural logarithm and power: the exact value
// to far more bits than any rounding decision needs, in fixed point, and its
// rounding to a double.
//
// Numbers are 256-bit integers in 32-bit limbs (integer arithmetic only,
// the same on every build) with 224 bits after the binary point. ln m for
// m in [1, 2) is found by multiplying m by factors 1 + 2^-i, i = 1 ... 224,
// each while the product stays at most 2, and adding up their tabulated
// logarithms (scripts/ln-pow-constants.py): the product ends within a
// factor 1 + 2^-221 of 2, so ln m = ln 2 - the sum. exp r for r in
// [0, ln 2) is the same walk backwards: each ln(1 + 2^-i) that still fits
// into r is taken off it and the product multiplied by 1 + 2^-i. Each shift
// truncates below 2^-224 and each table entry is within 2^-225, so after
// 224 steps ln x is within 2^-212 absolute, exp within 2^-213 relative.
//
// The nearest any double's logarithm comes to a rounding boundary needs 118
// bits (Lefevre and Muller's search over all doubles); |ln x| >= 2^-53 for
// every double x != 1, so 2^-212 decides every one. For a power the error
// is |y| 2^-212 + 2^-213 relative; whether it decides is checked, and
// reported.
#pragma once

namespace quivlet::dsp::lnpow {

/// A double rounded from the fixed-point value, and whether the rounding was
/// certain: false when the value's error bound reaches across a point halfway
/// between two doubles (the value is then rounded as if it were exact).
struct Rounded {
  double value;
  bool certain;
};

/// RN(ln x) for finite x > 0.
Rounded FixedLn(double x) noexcept;

/// RN(x^y) for finite x > 0 and finite y (0 included) with |y ln x| < 1024: an infinity
/// beyond the largest double, a subnormal or zero below the smallest normal.
Rounded FixedPow(double x, double y) noexcept;

}  // namespace quivlet::dsp::lnpow
