#include "host/reference/ReferenceLogPow.h"

#include <cmath>
#include <limits>

#include "host/reference/ReferenceDoubleDouble.h"

namespace qhost::reference {

namespace {

using dd::Add;
using dd::Mul;
using dd::Negate;
using dd::TwoProduct;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// ln 2 as the sum of three doubles, each the double nearest to what the
/// ones before leave; the sum is within 2^-164 of ln 2.
constexpr double kLn2[3] = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56, 0x1.7b57a079a1934p-111};
constexpr double kInverseLn2 = 0x1.71547652b82fep+0;
constexpr double kSqrtHalf = 0x1.6a09e667f3bcdp-1;

/// Series terms: 1 / (2n + 1) for ln f = 2 atanh(s) = 2 sum s^(2n+1) / (2n+1),
/// and 1 / n! for e^r. With |s| <= 0.172 and |r| <= 0.35 the first term
/// left out is below 2^-120 of the sum.
constexpr int kAtanhTerms = 24;
constexpr int kExpTerms = 26;

struct SeriesTerms {
  DoubleDouble atanh[kAtanhTerms];
  DoubleDouble exp[kExpTerms];
};

const SeriesTerms& Terms() {
  static const SeriesTerms terms = [] {
    SeriesTerms t;
    for (int n = 0; n < kAtanhTerms; ++n) t.atanh[n] = dd::Div(DoubleDouble{1.0, 0.0}, 2.0 * n + 1);
    t.exp[0] = {1.0, 0.0};
    for (int n = 1; n < kExpTerms; ++n) t.exp[n] = dd::Div(t.exp[n - 1], n);
    return t;
  }();
  return terms;
}

/// sum of terms[n] z^n by Horner's rule.
template <int N>
DoubleDouble Series(const DoubleDouble (&terms)[N], DoubleDouble z) {
  DoubleDouble sum = terms[N - 1];
  for (int n = N - 2; n >= 0; --n) sum = Add(Mul(sum, z), terms[n]);
  return sum;
}

/// k ln 2 for an integer k with |k| <= 2^11, to 2^-150 relative.
DoubleDouble TimesLn2(double k) {
  DoubleDouble sum = TwoProduct(k, kLn2[0]);
  sum = Add(sum, TwoProduct(k, kLn2[1]));
  return Add(sum, k * kLn2[2]);
}

/// v 2^k rounded to nearest, for a normalised v of 0.5 <= v.hi < 2 and an
/// integer k: exact scaling where the result is normal (or overflows, when
/// v.hi 2^k does), else v 2^(k + 1074) rounded to an integer (halves to
/// even) in units of the smallest subnormal.
double Scale(DoubleDouble v, int k) {
  int exponent = 0;
  std::frexp(v.hi, &exponent);
  if (exponent + k > -1022) return std::ldexp(v.hi, k);
  // Both scalings are exact: the scaled values lie far above the subnormals.
  const double h = std::ldexp(v.hi, k + 1074);
  const double l = std::ldexp(v.lo, k + 1074);
  const double whole = std::floor(h);
  // |l| is at most half a unit of h, so it decides only an exact half.
  const double excess = (h - whole) - 0.5;
  const bool up = excess > 0 || (excess == 0 && (l > 0 || (l == 0 && std::fmod(whole, 2.0) != 0)));
  return std::ldexp(whole + (up ? 1.0 : 0.0), -1074);
}

/// e^t rounded to nearest. t = k ln 2 + r with |r| <= 0.35; e^r from its
/// Taylor series, then scaled by 2^k.
double ExpRounded(DoubleDouble t) {
  if (std::isnan(t.hi)) return t.hi;
  if (t.hi > 710) return kInf;  // e^709.79 is the largest double
  if (t.hi < -746) return 0.0;  // e^-745.14 is half the smallest subnormal
  const double k = std::nearbyint(t.hi * kInverseLn2);
  const DoubleDouble r = Add(t, Negate(TimesLn2(k)));
  return Scale(Series(Terms().exp, r), static_cast<int>(k));
}

}  // namespace

DoubleDouble LogDoubleDouble(double x) {
  // x = f 2^e with sqrt(1/2) <= f < sqrt(2), so that neither term cancels
  // the other; then ln f = 2 atanh((f - 1) / (f + 1)), f - 1 exact.
  int e = 0;
  double f = std::frexp(x, &e);
  if (f < kSqrtHalf) {
    f *= 2;
    --e;
  }
  const DoubleDouble s = dd::Div(DoubleDouble{f - 1, 0.0}, dd::TwoSum(f, 1.0));
  DoubleDouble lnF = Mul(s, Series(Terms().atanh, Mul(s, s)));
  lnF = {2 * lnF.hi, 2 * lnF.lo};
  return Add(TimesLn2(e), lnF);
}

double Ln(double x) {
  if (std::isnan(x) || x < 0) return kNaN;
  if (x == 0) return -kInf;
  if (x == kInf) return kInf;
  return LogDoubleDouble(x).hi;
}

double Pow(double x, double y) {
  if (y == 0 || x == 1) return 1.0;
  if (std::isnan(x) || std::isnan(y) || !(x > 0)) return kNaN;
  if (x == kInf) return y > 0 ? kInf : 0.0;
  if (std::isinf(y)) return (x > 1) == (y > 0) ? kInf : 0.0;
  int e = 0;
  if (std::frexp(x, &e) == 0.5 && y == std::floor(y)) {
    // A power of two to an integer: exactly 2^((e - 1) y), a double from
    // 2^-1074 to 2^1023; 2^-1075, a midpoint, rounds to the even 0.
    const double exponent = (e - 1) * y;
    if (exponent > 1023) return kInf;
    if (exponent < -1074) return 0.0;
    return std::ldexp(1.0, static_cast<int>(exponent));
  }
  const DoubleDouble lnX = LogDoubleDouble(x);
  // Beyond 1000 in magnitude y ln x overflows or underflows whatever its
  // low bits, and its double-double product could overflow into NaN.
  const double estimate = lnX.hi * y;
  if (!(std::fabs(estimate) < 1000)) return estimate > 0 ? kInf : 0.0;
  return ExpRounded(Mul(lnX, y));
}

}  // namespace qhost::reference
