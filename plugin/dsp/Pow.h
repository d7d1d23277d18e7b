// The module's power function: correctly rounded for the module's bases, the
// same bits on every build.
#pragma once

namespace quivlet::dsp {

/// x^y as C's pow for every special case (zeros, infinities, NaN, negative
/// bases with whole and other exponents); for finite nonzero x and finite y,
/// |x|^y rounded to the nearest double, computed as exp(y ln|x|) with
/// double-doubles and, where their rounding is not certain, in fixed point
/// (LnPowKernel.h, LnPowFixed.h). Values within 2^-140 of halfway between
/// two doubles may round either way; they need x to be a perfect power of a
/// number with few bits, such as (2^27 - 1)^2 for y = 1/2 times an odd
/// number, never one of the module's bases (2, and the semitone and cent
/// ratios, whose significands are odd and not squares). Needs round to
/// nearest, as the module's environment has it (FpGuard).
double Pow(double x, double y) noexcept;

}  // namespace quivlet::dsp
