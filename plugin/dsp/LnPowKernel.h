// The fast path of the module's natural logarithm and power: ln and exp as
// double-doubles with proven error bounds, and the test that tells when the
// double nearest to such a value is certain.
//
// Error bounds (u = 2^-53, the dd operations' bounds from DoubleDouble.h,
// the tables' and series' from scripts/ln-pow-constants.py):
//
// LnDd. r = m c_j - 1 is exact. The series Q(r) to degree 13 is summed in
// doubles on r.hi from degree 13 down to 8 (their rounding reaches Q through
// r^8 < 2^-60: below 2^-112) and in double-doubles from 7 down to 0: each
// step adds at most 7u^2 |r| + 3.01u^2 relative, the error carried in is
// damped by |r Q_k+1 / Q_k| < 2^-7.4, the coefficients are within 2^-108
// and the remainder within 2^-108.9, so Q is within 3.5u^2 and r Q within
// 10.6u^2. -ln c_j is within 2^-107 (0.5u^2). ln m = -ln c_j + r Q: both
// terms have one sign or |ln m| >= |-ln c_j| / 3 (j != 128; for j = 128
// ln m = r Q), so the terms' errors grow at most threefold: 35u^2 with the
// addition's. e ln 2 is exact but for 2u^2. ln x = e ln 2 + ln m: for e != 0,
// |ln m| <= 0.35 < |e ln 2| / 2, so again at most threefold: 108u^2 in all,
// below 2^-99.2 relative.
//
// ExpDd. z = N ln2/64 + r, |r| < 2^-7.5; r is exact up to the roundings of
// its low part, below 4u |z.lo| + 2^-110 absolute (2^-95 for |z| <= 746,
// 2^-101 for |z| <= 16), which is a relative error of exp(z). The series
// E(r) to degree 10 is summed like Q (doubles down to degree 6, below
// 2^-109 in the result), 1 + r E and 2^(j/64) (1 + r E): below 20u^2, so
// the result is within 2^-101.6 + 4u |z.lo| relative, plus |z| times the
// relative error z itself carries.
#pragma once

#include "plugin/dsp/DoubleDouble.h"

namespace quivlet::dsp::lnpow {

/// ln x with a relative error below 2^-99 (see above), for finite x > 0 other
/// than 1; hi = RN(hi + lo).
Dd LnDd(double x) noexcept;

/// exp(z) = m 2^k with m in [0.99, 2.03) as a double-double, its relative
/// error below 2^-101.6 + 4u |z.lo| plus what z brings, for |z.hi| <= 746.
struct Scaled {
  Dd m;
  int k;
};
Scaled ExpDd(Dd z) noexcept;

/// The relative error bounds the fast path's results are tested with; far
/// above the proven ones (2^-99.2, and 2^-89.4 for a power at |z| = 746), so
/// that a slip in the account above still leaves the test sound.
inline constexpr double kLnTestBound = 0x1p-90;
inline constexpr double kPowTestBound = 0x1p-85;

/// Whether v.hi is the double nearest to every value within `bound` |v.hi|
/// of v.hi + v.lo: then it is the correctly rounded result. v.hi normal,
/// at least 2^-960 in magnitude, |v.lo| <= ulp(v.hi) / 2.
bool RoundsToHi(Dd v, double bound) noexcept;

}  // namespace quivlet::dsp::lnpow
