#include "host/reference/ReferenceSine.h"

#include <cmath>
#include <cstdint>

#include "host/reference/ReferenceDoubleDouble.h"

namespace qhost::reference {

namespace {

using dd::Add;
using dd::Div;
using dd::Mul;
using dd::Negate;
using dd::QuickTwoSum;
using dd::TwoProduct;
using dd::TwoSum;

/// pi/2 as the sum of four doubles, each the double nearest to what the
/// ones before leave; the sum is within 2^-217 of pi/2.
constexpr double kHalfPi[4] = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54, -0x1.f1976b7ed8fbcp-110,
                               0x1.4cf98e804177dp-164};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;

/// Taylor terms: (-1)^n / (2n+1)! for sin and (-1)^n / (2n)! for cos,
/// n = 0 .. kTerms - 1. For |r| <= pi/4 the first term left out is below
/// 2^-110 of the sum.
constexpr int kTerms = 16;

struct TaylorTerms {
  DoubleDouble sine[kTerms];
  DoubleDouble cosine[kTerms];
};

const TaylorTerms& Terms() {
  static const TaylorTerms terms = [] {
    TaylorTerms t;
    DoubleDouble inverseFactorial{1.0, 0.0};  // 1 / m!
    for (int m = 0; m < 2 * kTerms; ++m) {
      if (m > 0) inverseFactorial = Div(inverseFactorial, m);
      const DoubleDouble term = (m / 2) % 2 == 0 ? inverseFactorial : Negate(inverseFactorial);
      if (m % 2 == 0) {
        t.cosine[m / 2] = term;
      } else {
        t.sine[m / 2] = term;
      }
    }
    return t;
  }();
  return terms;
}

/// sum of terms[n] z^n by Horner's rule.
DoubleDouble Series(const DoubleDouble (&terms)[kTerms], DoubleDouble z) {
  DoubleDouble sum = terms[kTerms - 1];
  for (int n = kTerms - 2; n >= 0; --n) sum = Add(Mul(sum, z), terms[n]);
  return sum;
}

DoubleDouble SinSeries(DoubleDouble r) {
  return Mul(r, Series(Terms().sine, Mul(r, r)));
}

DoubleDouble CosSeries(DoubleDouble r) {
  return Series(Terms().cosine, Mul(r, r));
}

/// x - k pi/2 for an integer k with |k| <= 2^51. The difference is the
/// exact sum of x and the eight doubles of -k times the four parts of pi/2
/// (each product split into two doubles without error), less k times the
/// error of those parts (below 2^-165). The terms that may be large, x, both
/// halves of k times the first part and the high half of k times the
/// second, are combined by error-free additions; what that leaves besides
/// their rounded sum, rounding errors and the remaining products, is below
/// 2^-50 in magnitude and is summed in double-double, smallest first, so
/// that no large intermediate sum rounds away the low bits of a remainder
/// close to zero.
DoubleDouble Reduce(double x, double k) {
  DoubleDouble product[4];
  for (int i = 0; i < 4; ++i) product[i] = TwoProduct(k, kHalfPi[i]);
  const DoubleDouble s0 = TwoSum(x, -product[0].hi);
  const DoubleDouble s1 = TwoSum(s0.hi, -product[0].lo);
  const DoubleDouble s2 = TwoSum(s1.hi, -product[1].hi);
  const double small[] = {-product[3].lo, -product[3].hi, -product[2].lo, -product[2].hi,
                          -product[1].lo, s0.lo,          s1.lo,          s2.lo};
  DoubleDouble sum{0.0, 0.0};
  for (double term : small) sum = Add(sum, term);
  return Add(sum, s2.hi);
}

}  // namespace

std::optional<DoubleDouble> ReferenceSine(double x) {
  if (!(std::fabs(x) <= kReferenceSineLimit)) return std::nullopt;
  // sin(+-0) is +-0; below 2^-30, x - x^3/6 leaves out less than 2^-150 x.
  if (x == 0) return DoubleDouble{x, 0.0};
  if (std::fabs(x) < 0x1p-30) return QuickTwoSum(x, -(x * x * x) / 6);
  if (std::fabs(x) <= kQuarterPi) return SinSeries({x, 0.0});

  // x * 2/pi carries a rounding error, so the nearest k may be one off:
  // step k until the remainder lies within pi/4.
  double k = std::nearbyint(x * kTwoOverPi);
  DoubleDouble r = Reduce(x, k);
  while (r.hi > kQuarterPi) r = Reduce(x, ++k);
  while (r.hi < -kQuarterPi) r = Reduce(x, --k);
  switch (static_cast<int64_t>(k) & 3) {
    case 0:
      return SinSeries(r);
    case 1:
      return CosSeries(r);
    case 2:
      return Negate(SinSeries(r));
    default:
      return Negate(CosSeries(r));
  }
}

}  // namespace qhost::reference
