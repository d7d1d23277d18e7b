// Fixed-point logarithm, exponential and rounding; the error account is in
// LnPowFixed.h. No conversion between a 64-bit integer and a double appears
// here (32-bit builds would do it on the x87 unit): doubles are taken apart
// and built from their bits.
#include "plugin/dsp/LnPowFixed.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "plugin/dsp/FloorCeil.h"
#include "plugin/dsp/LnPowFixedTables.h"

namespace quivlet::dsp::lnpow {

namespace {

constexpr int kLimbs = 8;
constexpr int kFractionBits = 224;
constexpr uint64_t kMantissa = (uint64_t{1} << 52) - 1;

/// A magnitude: limb 7 holds the integer part.
struct Fix {
  uint32_t v[kLimbs];
};

struct Signed {
  Fix mag;
  bool negative;
};

Fix Table(const uint32_t (&t)[kLimbs]) noexcept {
  Fix r;
  std::memcpy(r.v, t, sizeof r.v);
  return r;
}

Fix Whole(uint32_t n) noexcept {
  Fix r = {};
  r.v[kLimbs - 1] = n;
  return r;
}

Fix Add(const Fix& a, const Fix& b) noexcept {
  Fix r;
  uint64_t carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    const uint64_t s = uint64_t{a.v[i]} + b.v[i] + carry;
    r.v[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  return r;
}

/// a - b for a >= b.
Fix Sub(const Fix& a, const Fix& b) noexcept {
  Fix r;
  uint64_t borrow = 0;
  for (int i = 0; i < kLimbs; ++i) {
    const uint64_t d = uint64_t{a.v[i]} - b.v[i] - borrow;
    r.v[i] = static_cast<uint32_t>(d);
    borrow = (d >> 32) & 1;
  }
  return r;
}

int Compare(const Fix& a, const Fix& b) noexcept {
  for (int i = kLimbs - 1; i >= 0; --i) {
    if (a.v[i] != b.v[i]) return a.v[i] < b.v[i] ? -1 : 1;
  }
  return 0;
}

bool IsZero(const Fix& a) noexcept {
  return Compare(a, Fix{}) == 0;
}

/// The 32 bits of the n-limb number w from bit `position` up; bits outside
/// it are zero.
uint32_t Bits32At(const uint32_t* w, int n, int position) noexcept {
  const auto limb = [&](int i) { return i >= 0 && i < n ? w[i] : 0u; };
  const int index = position >= 0 ? position / 32 : -((31 - position) / 32);
  const int offset = position - 32 * index;
  if (offset == 0) return limb(index);
  return (limb(index) >> offset) | (limb(index + 1) << (32 - offset));
}

/// a 2^-shift, truncated; 0 <= shift.
Fix ShiftRight(const Fix& a, int shift) noexcept {
  Fix r;
  for (int i = 0; i < kLimbs; ++i) r.v[i] = Bits32At(a.v, kLimbs, 32 * i + shift);
  return r;
}

/// a k; the product must fit.
Fix MulSmall(const Fix& a, uint32_t k) noexcept {
  Fix r;
  uint64_t carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    const uint64_t p = uint64_t{a.v[i]} * k + carry;
    r.v[i] = static_cast<uint32_t>(p);
    carry = p >> 32;
  }
  return r;
}

Signed SignedAdd(const Signed& a, const Signed& b) noexcept {
  if (a.negative == b.negative) return {Add(a.mag, b.mag), a.negative};
  if (Compare(a.mag, b.mag) >= 0) return {Sub(a.mag, b.mag), a.negative};
  return {Sub(b.mag, a.mag), b.negative};
}

/// A finite nonzero x as significand M in [2^52, 2^53) and exponent e:
/// |x| = M 2^(e - 52). Zero gives M = 0.
struct Parts {
  uint64_t significand;
  int exponent;
};

Parts Decompose(double x) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & kMantissa;
  if (biased != 0) return {m | (uint64_t{1} << 52), biased - 1023};
  int e = -1022;
  while (m != 0 && (m >> 52) == 0) {
    m <<= 1;
    --e;
  }
  return {m, e};
}

/// ln x for finite x > 0, within 2^-212.
Signed LnValue(double x) noexcept {
  const Parts p = Decompose(x);
  Fix m = {};
  m.v[5] = static_cast<uint32_t>(p.significand << 12);
  m.v[6] = static_cast<uint32_t>(p.significand >> 20);
  m.v[7] = static_cast<uint32_t>(p.significand >> 52);
  const Fix two = Whole(2);
  Fix sum = {};
  for (int i = 1; i <= kFixedTerms; ++i) {
    const Fix t = Add(m, ShiftRight(m, i));
    if (Compare(t, two) > 0) continue;
    m = t;
    sum = Add(sum, Table(kFixedLn1p[i - 1]));
  }
  // ln x = (e + 1) ln 2 - sum.
  const int k = p.exponent + 1;
  const Signed kln2 = {MulSmall(Table(kFixedLn2), static_cast<uint32_t>(k < 0 ? -k : k)), k < 0};
  return SignedAdd(kln2, {sum, true});
}

/// a |y| with y's sign applied, truncated below 2^-224; the product must
/// stay below 2^31.
Signed MulDouble(const Signed& a, double y) noexcept {
  const Parts p = Decompose(y);
  constexpr int kWide = kLimbs + 2;
  uint32_t w[kWide] = {};
  for (int half = 0; half < 2; ++half) {
    const uint64_t factor = half == 0 ? p.significand & 0xFFFFFFFFu : p.significand >> 32;
    uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const uint64_t s = uint64_t{a.mag.v[i]} * factor + w[i + half] + carry;
      w[i + half] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    for (int i = kLimbs + half; carry != 0 && i < kWide; ++i) {
      const uint64_t s = uint64_t{w[i]} + carry;
      w[i] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
  }
  // The product is w 2^(e - 52); keep it at 2^-224 units.
  const int shift = 52 - p.exponent;
  Signed r;
  for (int i = 0; i < kLimbs; ++i) r.mag.v[i] = Bits32At(w, kWide, 32 * i + shift);
  r.negative = a.negative != ((std::bit_cast<uint64_t>(y) >> 63) != 0);
  return r;
}

/// A 32-bit limb as a double, through signed 16-bit halves.
double LimbToDouble(uint32_t limb) noexcept {
  return static_cast<int32_t>(limb >> 16) * 65536.0 + static_cast<int32_t>(limb & 0xFFFFu);
}

struct ScaledFix {
  Fix m;  ///< in [1, 2)
  int k;
};

/// exp z = m 2^k for |z| < 1024, within 2^-213 relative plus z's error.
ScaledFix ExpValue(const Signed& z) noexcept {
  const Fix ln2 = Table(kFixedLn2);
  double approx = LimbToDouble(z.mag.v[7]) + LimbToDouble(z.mag.v[6]) * 0x1p-32;
  if (z.negative) approx = -approx;
  int k = static_cast<int>(Floor(approx * 0x1.71547652b82fep0));  // 1 / ln 2
  Signed r = SignedAdd(z, {MulSmall(ln2, static_cast<uint32_t>(k < 0 ? -k : k)), k >= 0});
  while (r.negative && !IsZero(r.mag)) {
    r = SignedAdd(r, {ln2, false});
    --k;
  }
  while (Compare(r.mag, ln2) >= 0) {
    r.mag = Sub(r.mag, ln2);
    ++k;
  }
  Fix m = Whole(1);
  for (int i = 1; i <= kFixedTerms; ++i) {
    const Fix term = Table(kFixedLn1p[i - 1]);
    if (Compare(r.mag, term) < 0) continue;
    r.mag = Sub(r.mag, term);
    m = Add(m, ShiftRight(m, i));
  }
  return {m, k};
}

/// The highest set bit of a nonzero v.
int TopBit(const Fix& v) noexcept {
  for (int i = kLimbs - 1; i >= 0; --i) {
    if (v.v[i] != 0) return 32 * i + 31 - __builtin_clz(v.v[i]);
  }
  return -1;
}

/// v 2^scale rounded to the nearest double (ties to even), negated when
/// `negative`; certain unless v is within 2^errorBits of halfway between two
/// doubles. v nonzero, and its bits below the result's last must number
/// more than errorBits + 1.
Rounded RoundFixed(const Fix& v, bool negative, int scale, int errorBits) noexcept {
  const int exponent = TopBit(v) + scale;
  int last = exponent - 52 < -1074 ? -1074 : exponent - 52;   // weight of the last bit kept
  const int p = last - scale;                                 // its position in v
  if (p > 32 * kLimbs) return {negative ? -0.0 : 0.0, true};  // below half of 2^-1074
  uint64_t q = (uint64_t{Bits32At(v.v, kLimbs, p + 32)} << 32) | Bits32At(v.v, kLimbs, p);
  // rest = the bits below p; half = 2^(p - 1).
  Fix rest = {};
  for (int i = 0; i < kLimbs; ++i) {
    const int low = 32 * i;
    if (low + 32 <= p) {
      rest.v[i] = v.v[i];
    } else if (low < p) {
      rest.v[i] = v.v[i] & ((1u << (p - low)) - 1);
    }
  }
  Fix half = {};
  if (p - 1 < 32 * kLimbs) half.v[(p - 1) / 32] = 1u << ((p - 1) % 32);
  const int order = Compare(rest, half);
  const Fix distance = order >= 0 ? Sub(rest, half) : Sub(half, rest);
  const bool certain = !IsZero(ShiftRight(distance, errorBits + 1));
  if (order > 0 || (order == 0 && (q & 1) != 0)) ++q;
  if (q == (uint64_t{1} << 53)) {
    q >>= 1;
    ++last;
  }
  uint64_t bits = q;  // subnormal: the significand alone
  if (q >> 52 != 0) {
    const int biased = last + 52 + 1023;
    bits = biased >= 2047 ? uint64_t{0x7FF} << 52 : (uint64_t(biased) << 52) | (q & kMantissa);
  }
  if (negative) bits |= uint64_t{1} << 63;
  return {std::bit_cast<double>(bits), certain};
}

}  // namespace

Rounded FixedLn(double x) noexcept {
  const Signed s = LnValue(x);
  return RoundFixed(s.mag, s.negative, -kFractionBits, 13);
}

Rounded FixedPow(double x, double y) noexcept {
  if (y == 0.0) return {1.0, true};
  const Parts py = Decompose(y);
  const ScaledFix e = ExpValue(MulDouble(LnValue(x), y));
  // |y| < 2^(exponent + 1): ln x's error times |y|, and 2^-213 relative.
  const int magnitudeBits = py.exponent + 1 > 0 ? py.exponent + 1 : 0;
  return RoundFixed(e.m, false, e.k - kFractionBits, magnitudeBits + 15);
}

}  // namespace quivlet::dsp::lnpow
