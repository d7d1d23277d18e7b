#include "plugin/dsp/Pow.h"

#include <bit>
#include <cstdint>

#include "plugin/dsp/FloorCeil.h"
#include "plugin/dsp/LnPowFixed.h"
#include "plugin/dsp/LnPowKernel.h"

namespace quivlet::dsp {

namespace {

constexpr double kInf = __builtin_inf();

/// ln of the largest double and half of the smallest subnormal, with room
/// for the error of y ln x: beyond them the result is certain.
constexpr double kOverflow = 709.8;
constexpr double kUnderflow = -745.2;
/// Where the fast path's results stay normal, so that scaling them is exact.
constexpr double kFastHigh = 709.7;
constexpr double kFastLow = -708.3;

bool IsWhole(double y) noexcept {
  return Floor(y) == y;
}

/// Whole and odd; from 2^53 up every double is even.
bool IsOdd(double y) noexcept {
  const double half = y * 0.5;
  return IsWhole(y) && !IsWhole(half);
}

double PowerOfTwo(int k) noexcept {
  return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

/// The exponent e of x = 2^e, or 0 when finite x > 0 is not a power of two.
int PowerOfTwoExponent(double x) noexcept {
  const auto bits = std::bit_cast<uint64_t>(x);
  const int biased = static_cast<int>(bits >> 52);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  if (biased != 0) return m == 0 ? biased - 1023 : 0;
  if ((m & (m - 1)) != 0) return 0;
  int e = -1074;
  for (; m > 1; m >>= 1) ++e;
  return e;
}

/// (2^e)^y for whole y: exact, or the nearest double to it: zero from
/// 2^-1075 down (halfway to the smallest subnormal, rounded to even),
/// infinity from 2^1024 up.
double WholePowerOfTwo(int e, double y) noexcept {
  const double t = e * y;  // exact wherever the result is neither 0 nor infinite
  if (t > 1023.0) return kInf;
  if (t <= -1075.0) return 0.0;
  const int n = static_cast<int>(t);
  if (n >= -1022) return PowerOfTwo(n);
  return std::bit_cast<double>(uint64_t{1} << (n + 1074));
}

/// x^y for finite x > 0, x != 1, finite y != 0.
double PositivePow(double x, double y) noexcept {
  const Dd l = lnpow::LnDd(x);
  const double estimate = y * l.hi;
  if (estimate > kOverflow) return kInf;
  if (estimate < kUnderflow) return 0.0;
  const Dd t = TwoProduct(y, l.hi);
  const Dd z = FastTwoSum(t.hi, t.lo + y * l.lo);
  if (z.hi < kFastHigh && z.hi > kFastLow) {
    const lnpow::Scaled e = lnpow::ExpDd(z);
    if (lnpow::RoundsToHi(e.m, lnpow::kPowTestBound)) return e.m.hi * PowerOfTwo(e.k);
  }
  return lnpow::FixedPow(x, y).value;
}

}  // namespace

double Pow(double x, double y) noexcept {
  if (y == 0.0 || x == 1.0) return 1.0;  // even with a NaN
  if (x != x || y != y) return x + y;
  const double ax = whole::SignBit(x) ? -x : x;
  const double ay = whole::SignBit(y) ? -y : y;
  if (ay == kInf) {
    if (ax == 1.0) return 1.0;
    return (ax < 1.0) == (y < 0.0) ? kInf : 0.0;
  }
  const bool negative = whole::SignBit(x) && IsOdd(y);
  if (ax == 0.0 || ax == kInf) {
    const double m = (ax == 0.0) == (y < 0.0) ? kInf : 0.0;
    return negative ? -m : m;
  }
  if (x < 0.0 && !IsWhole(y)) return __builtin_nan("");
  const int e = PowerOfTwoExponent(ax);
  double m;
  if (ax == 1.0) {
    m = 1.0;
  } else if (e != 0 && IsWhole(y)) {
    m = WholePowerOfTwo(e, y);
  } else {
    m = PositivePow(ax, y);
  }
  return negative ? -m : m;
}

}  // namespace quivlet::dsp
