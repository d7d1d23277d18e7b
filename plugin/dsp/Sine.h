// The module's own sine, the same bits on every build.
#pragma once

namespace quivlet::dsp {

/// sin(x) within 0.55 ulp of the exact value for every finite double:
/// sin(+-0) = +-0, sin(x) = x for subnormal x, NaN for infinities and NaN.
/// Computed with IEEE double add, subtract, multiply and divide only, in a
/// fixed order: this scalar function is the reference for the vector kernels,
/// which give the same bits lane by lane.
double Sin(double x) noexcept;

}  // namespace quivlet::dsp
