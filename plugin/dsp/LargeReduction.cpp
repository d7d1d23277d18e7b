// ax 2/pi in integer arithmetic: ax = m 2^e with a 53-bit integer m, times a
// window of 224 bits of 2/pi chosen so that the bits above it only add
// multiples of 4 (they do not change k mod 4) and the bits below it change
// the fraction by less than 2^-138. The product is kept in 32-bit limbs with
// 32 x 32 -> 64-bit multiplications, so it is the same on every word size.
#include "plugin/dsp/LargeReduction.h"

#include <bit>

#include "plugin/dsp/ErrorFree.h"
#include "plugin/dsp/SineConstants.h"
#include "plugin/dsp/TwoOverPi.h"

namespace quivlet::dsp::sine {

namespace {

constexpr int kWindow = 7;    ///< limbs of 2/pi multiplied by m
constexpr int kProduct = 10;  ///< limbs of the product, with zero limbs on top
constexpr int kFraction = 6;  ///< limbs of the fraction kept

/// The 32 bits of weight 2^(pos - 32) up to 2^(pos - 1) of the integer in
/// `p` (little-endian limbs); bits below bit 0 are zero. pos in [1, 32 kProduct].
uint32_t BitsBelow(const uint32_t* p, int pos) noexcept {
  const int low = pos - 32;
  if (low < 0) return p[0] << -low;
  const int limb = low / 32;
  const int offset = low % 32;
  const uint32_t next = limb + 1 < kProduct ? p[limb + 1] : 0;
  return offset == 0 ? p[limb] : (p[limb] >> offset) | (next << (32 - offset));
}

/// An integer below 2^32 as a double, through conversions of numbers below
/// 2^31 (a plain SSE2 instruction on every word size).
double ToDouble(uint32_t v) noexcept {
  return static_cast<double>(static_cast<int32_t>(v >> 1)) * 2.0 +
         static_cast<double>(static_cast<int32_t>(v & 1u));
}

/// 2^e for e in the normal range.
double PowerOfTwo(int e) noexcept {
  return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

}  // namespace

Reduction ReduceLarge(double ax) noexcept {
  const auto bits = std::bit_cast<uint64_t>(ax);
  // Below 1/2 (below pi/4) k is 0; from 1/2 on, the exponent keeps every
  // bit position used below within the product.
  if (ax < 0.5) return {ax, 0.0, 0};
  const int biased = static_cast<int>(bits >> 52);
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int e = biased - 1075;  // ax = m 2^e

  // Limbs first .. first + 6 of 2/pi (bits 32 first + 1 onwards): bit j of
  // 2/pi contributes m 2^(e - j), a multiple of 4 for j <= e - 2.
  const int first = e > 2 ? (e - 2) / 32 : 0;
  uint32_t window[kWindow];  // least significant first
  for (int j = 0; j < kWindow; ++j) window[j] = kTwoOverPiBits[first + kWindow - 1 - j];

  // p = m * window: ax 2/pi = p 2^-point, up to the multiples of 4 left out.
  uint32_t p[kProduct] = {};
  const uint32_t mLow = static_cast<uint32_t>(m);
  const uint32_t mHigh = static_cast<uint32_t>(m >> 32);
  uint64_t carry = 0;
  for (int j = 0; j < kWindow; ++j) {
    const uint64_t t = uint64_t{mLow} * window[j] + carry;
    p[j] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  p[kWindow] = static_cast<uint32_t>(carry);
  carry = 0;
  for (int j = 0; j < kWindow; ++j) {
    const uint64_t t = uint64_t{mHigh} * window[j] + p[j + 1] + carry;
    p[j + 1] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  p[kWindow + 1] = static_cast<uint32_t>(carry);
  const int point = 32 * (first + kWindow) - e;  // in [191, 277]

  // k mod 4, and the fraction in [0, 1) as 6 limbs, most significant first.
  uint32_t quadrant = BitsBelow(p, point + 32) & 3u;
  uint32_t fraction[kFraction];
  for (int i = 0; i < kFraction; ++i) fraction[i] = BitsBelow(p, point - 32 * i);

  // Round to the nearest k: a fraction of 1/2 or more becomes
  // -(1 - fraction), negated in two's complement.
  const bool negative = (fraction[0] >> 31) != 0;
  if (negative) {
    quadrant = (quadrant + 1) & 3u;
    uint32_t carry1 = 1;
    for (int i = kFraction - 1; i >= 0; --i) {
      const uint32_t v = ~fraction[i] + carry1;
      carry1 = carry1 != 0 && v == 0 ? 1 : 0;
      fraction[i] = v;
    }
  }

  // The fraction as a double-double from its first nonzero limb on.
  int lead = 0;
  while (lead < kFraction && fraction[lead] == 0) ++lead;
  if (lead == kFraction) return {0.0, 0.0, quadrant};
  const auto limb = [&](int i) { return lead + i < kFraction ? fraction[lead + i] : 0u; };
  Pair<double> f = FastTwoSum(ToDouble(limb(0)) * 0x1p32, ToDouble(limb(1)));
  f = FastTwoSum(f.hi, f.lo + (ToDouble(limb(2)) * 0x1p-32 + ToDouble(limb(3)) * 0x1p-64));
  const double scale = PowerOfTwo(-32 * lead - 64);
  const double fh = f.hi * scale;
  const double fl = f.lo * scale;

  // r = f pi/2, in units of radians.
  const Pair<double> prod = TwoProduct(fh, kPio2High);
  const Pair<double> r = FastTwoSum(prod.hi, prod.lo + (fh * kPio2Low + fl * kPio2High));
  return negative ? Reduction{-r.hi, -r.lo, quadrant} : Reduction{r.hi, r.lo, quadrant};
}

}  // namespace quivlet::dsp::sine
