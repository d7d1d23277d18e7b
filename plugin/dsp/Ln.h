// The module's natural logarithm: correctly rounded, the same bits on every
// build.
#pragma once

namespace quivlet::dsp {

/// ln x rounded to the nearest double, for every double x; as C's log for
/// the rest: ln(+-0) = -infinity, NaN below 0 and for NaN, ln(+infinity) =
/// +infinity, ln 1 = +0. Computed with double-doubles and, where their
/// rounding is not certain, in fixed point (LnPowKernel.h, LnPowFixed.h).
/// Needs round to nearest, as the module's environment has it (FpGuard).
double Ln(double x) noexcept;

}  // namespace quivlet::dsp
