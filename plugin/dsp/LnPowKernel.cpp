// Evaluation order and error accounting: see LnPowKernel.h.
#include "plugin/dsp/LnPowKernel.h"

#include <bit>
#include <cstdint>

#include "plugin/dsp/FloorCeil.h"
#include "plugin/dsp/LnPowConstants.h"

namespace quivlet::dsp::lnpow {

namespace {

constexpr uint64_t kMantissa = (uint64_t{1} << 52) - 1;
constexpr uint64_t kExponentOfOne = uint64_t{1023} << 52;
constexpr uint64_t kSign = uint64_t{1} << 63;

/// sum over k of series[k] r^k: doubles on r.hi from the top down to
/// `firstDd` + 1, double-doubles from `firstDd` down to 0.
template <int Degree>
Dd Series(const Dd (&series)[Degree + 1], int firstDd, Dd r) noexcept {
  double q = series[Degree].hi;
  for (int k = Degree - 1; k > firstDd; --k) q = q * r.hi + series[k].hi;
  Dd s = {q, 0.0};
  for (int k = firstDd; k >= 0; --k) s = dd::Add(dd::Mul(s, r), series[k]);
  return s;
}

}  // namespace

Dd LnDd(double x) noexcept {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  int e = 0;
  if (bits < (uint64_t{1} << 52)) {  // subnormal: scaled by 2^64, exactly
    bits = std::bit_cast<uint64_t>(x * 0x1p64);
    e = -64;
  }
  e += static_cast<int>(bits >> 52) - 1023;
  double m = std::bit_cast<double>((bits & kMantissa) | kExponentOfOne);
  if (m > kSqrt2) {
    m *= 0.5;
    e += 1;
  }
  // m 128 + 0.5 is exact and positive: the conversion truncates it to the
  // nearest j.
  const int j = static_cast<int>(m * 128.0 + 0.5);
  const Dd p = TwoProduct(m, kLnInverse[j - kLnTableFirst]);
  const Dd r = TwoSum(p.hi - 1.0, p.lo);  // p.hi - 1 exact (Sterbenz)
  const Dd lnm =
      dd::Add(kLnMinusLnInverse[j - kLnTableFirst], dd::Mul(Series<kLnDegree>(kLnSeries, 7, r), r));
  const double de = e;
  const Dd eln2 = dd::Add(FastTwoSum(de * kLn2Part1, de * kLn2Part2), de * kLn2Part3);
  return dd::Add(eln2, lnm);
}

Scaled ExpDd(Dd z) noexcept {
  const double n = Floor(z.hi * kSixtyFourOverLn2 + 0.5);
  // z - n ln2/64: the two long parts' products are exact, and so are the
  // differences kept as pairs; only the low parts' sum rounds.
  const Dd a = TwoSum(z.hi, -(n * kStepPart1));
  const Dd b = TwoSum(a.hi, -(n * kStepPart2));
  const Dd r = TwoSum(b.hi, ((b.lo + a.lo) + z.lo) - n * kStepPart3);
  const Dd f = dd::Add(dd::Mul(Series<kExpDegree>(kExpSeries, 5, r), r), 1.0);
  const double q = Floor(n * (1.0 / 64));
  const int j = static_cast<int>(n - 64.0 * q);
  return {dd::Mul(kExp2Sixtyfourths[j], f), static_cast<int>(q)};
}

bool RoundsToHi(Dd v, double bound) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(v.hi);
  const uint64_t magnitude = bits & ~kSign;
  // Half the distance from hi to its neighbour on lo's side: half an ulp,
  // or a quarter below a power of two. With lo = 0 either side counts.
  double halfGap = std::bit_cast<double>(((magnitude >> 52) - 53) << 52);
  const bool towardZero = v.lo == 0.0 || (std::bit_cast<uint64_t>(v.lo) & kSign) != (bits & kSign);
  if ((magnitude & kMantissa) == 0 && towardZero) halfGap *= 0.5;
  const double lo = v.lo < 0.0 ? -v.lo : v.lo;
  const double hi = std::bit_cast<double>(magnitude);
  // The sum rounds down by at most a factor 1 - 2^-53; the margin covers it.
  return lo + bound * hi < halfGap * (1.0 - 0x1p-52);
}

}  // namespace quivlet::dsp::lnpow
