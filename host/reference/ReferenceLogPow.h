// The natural logarithm and the power of doubles, correctly rounded, for the
// pitch rules. Built from double arithmetic alone (double-double; besides
// that only frexp, ldexp, floor, fmod and nearbyint, which are exact), so
// every build of the host tool gives the same bits, whatever the platform's
// log and pow would.
#pragma once

#include "host/reference/ReferenceDoubleDouble.h"

namespace qhost::reference {

/// ln x for a positive finite x (subnormals included), relative error below
/// 2^-100 (tests/unit/reference_logpow_tests measures it against MPFR).
DoubleDouble LogDoubleDouble(double x);

/// ln x rounded to nearest: ln(+-0) = -inf, ln(+inf) = +inf, NaN for a
/// negative x or a NaN. Correctly rounded wherever ln x is not within
/// 2^-100 of a midpoint between two doubles.
double Ln(double x);

/// x^y rounded to nearest, subnormal results included, for a positive x
/// (+inf included) and any y: 1 for y = +-0 or x = 1 (NaN y included), NaN
/// for a NaN, and outside that domain (x <= 0). Correctly rounded wherever
/// x^y is not within 2^-90 of a midpoint between two doubles; an x^y that
/// is exactly such a midpoint (which needs an x^y of exactly 54 significant
/// bits, or 2^-1075) is rounded correctly only for a power of two x.
double Pow(double x, double y);

}  // namespace qhost::reference
