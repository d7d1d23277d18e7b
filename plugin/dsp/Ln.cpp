/*
 * Settles zero, negative, NaN, infinite and unit arguments directly, then tries double-doubles and
 * falls back to fixed point when rounding v.hi is uncertain.
 */
#include "plugin/dsp/Ln.h"

#include "plugin/dsp/LnPowFixed.h"
#include "plugin/dsp/LnPowKernel.h"

namespace quivlet::dsp {

double Ln(double x) noexcept {
  if (!(x > 0.0)) {
    if (x == 0.0) return -__builtin_inf();
    return x != x ? x + x : __builtin_nan("");
  }
  if (x == __builtin_inf()) return x;
  if (x == 1.0) return 0.0;
  const Dd v = lnpow::LnDd(x);
  if (lnpow::RoundsToHi(v, lnpow::kLnTestBound)) return v.hi;
  return lnpow::FixedLn(x).value;
}

}  // namespace quivlet::dsp
