// The module's sine over N lanes: only IEEE double add, subtract, multiply
// and divide plus integer and bit operations, in a fixed order, so that
// every build and every vector width gives the same bits. Within 0.55 ulp
// of the exact sine for every finite double (scripts/sine-constants.py
// gives the derivation; the accuracy test measures it against MPFR).
//
// sin(x) = sign(x) sin(|x|), and |x| = k pi/2 + r with |r| <= pi/4, so
// sin(|x|) is sin r, cos r, -sin r or -cos r by k mod 4. Each lane evaluates
// only its own polynomial, the sine's or the cosine's, through one sequence
// of operations whose constants are chosen per lane: no branch per lane.
//
// The reduction (Cody and Waite): k = round(|x| 2/pi), and r = |x| - k pi/2
// with pi/2 in five parts. The first four have at most 18 significant bits,
// so k times each is exact for k < 2^35, and the first three end at 2^-53,
// so y = |x| - k (part 1 + part 2 + part 3) is exact (each difference is a
// multiple of 2^-53 below 1, or |x| itself for k = 0). y - k part 4 is then
// exact as a sum and its error (Fast2Sum): either |y| >= |k part 4|, or both
// are below 2^-19.1 and multiples of 2^-71, so that the sum itself is a
// double and the error term comes out 0. Adding k part 5 rounded leaves
// r = hi + lo with an absolute error below 3 k 2^-125 + |r| 2^-106. That is
// a relative error below 2^-67 wherever |r| >= k 2^-56; for |x| <= 2^35 that
// holds for all but about k 2^-55 of the arguments, those within k 2^-56 of
// a multiple of pi/2. Those lanes, |x| beyond 2^35, infinities and NaN take
// the exact path (LargeReduction.h, Sine.cpp) one lane at a time; it is rare
// enough that a caller only asks, once per vector or once per chunk of
// vectors, whether any lane needs it, and then redoes the lanes that do.
//
// The evaluation is written for a short critical path rather than for the
// fewest operations alone: the kernels run many lanes side by side, and what
// limits them is how far the processor can look ahead past a long chain of
// dependent operations. So the split of r is a bit mask and the polynomials
// use Estrin's scheme where the term they add is small enough for its extra
// rounding not to matter (see scripts/sine-constants.py).
#pragma once

#include <cstdint>

#include "plugin/dsp/ErrorFree.h"
#include "plugin/dsp/Lanes.h"
#include "plugin/dsp/SineConstants.h"

namespace quivlet::dsp::sine {

/// Largest |x| of the fast reduction: k = round(|x| 2/pi) stays below 2^35.
inline constexpr double kFastLimit = 0x1p35;

/// v[i] = sin(x[i]) through the exact reduction for every i < n where the
/// fast reduction is not exact (ReduceFast flags it slow); the other v[i]
/// are left as they are. Out of line, scalar.
void FixSlowLanes(const double* x, double* v, int n) noexcept;

/// r = hi + lo and the quadrant k (its low two bits count), for lanes
/// whose sign bit in `slow` is clear (the other bits of `slow` mean nothing).
template <class D>
struct FastReduction {
  D hi;
  D lo;
  typename D::Mask quadrant;
  typename D::Mask slow;
};

/// Whether any lane of a `slow` flag (FastReduction) is set.
template <class B>
QUIVLET_LANE bool AnySlow(B slow) noexcept {
  return (slow & B::Splat(INT64_MIN)).Any();
}

/// Reduces |x| (ax, never negative) by k pi/2.
template <class D>
QUIVLET_LANE FastReduction<D> ReduceFast(D ax) noexcept {
  using B = typename D::Mask;
  // Adding 1.5 * 2^52 rounds to an integer (ties to even) and leaves that
  // integer in the low bits of the sum's significand.
  constexpr double kShift = 0x1.8p52;
  const D shifted = ax * kTwoOverPi + kShift;
  const D k = shifted - kShift;
  const D y = ((ax - k * kPio2Part1) - k * kPio2Part2) - k * kPio2Part3;  // exact
  const Pair<D> t = FastTwoSum(y, k * -kPio2Part4);                       // exact, see above
  const Pair<D> r = FastTwoSum(t.hi, t.lo + k * -kPio2Part5);
  // Slow where ax > 2^35 (infinities and NaN included: their bit patterns
  // are larger, and the difference of two patterns below 2^63 cannot
  // overflow) or |t.hi| < k 2^-56. Both compare non-negative doubles by
  // their bit patterns, which order them as their values do, through the
  // sign of the patterns' difference: SSE2 has no 64-bit integer
  // comparison, and integer operations leave the processor's floating-point
  // adders, the sine's busiest units, to the sine. k 2^-56 is k's pattern
  // with 56 taken off the exponent for k >= 1; for k = 0 that pattern is
  // negative and the lane is never slow, as 0 < 0 is false (ax is then at
  // most pi/4, so |t.hi| is small and the difference cannot overflow).
  const B beyond = BitsOf(D::Splat(kFastLimit)) - BitsOf(ax);
  const B close = BitsOf(Abs(t.hi)) - (BitsOf(k) - B::Splat(int64_t{56} << 52));
  return {r.hi, r.lo, BitsOf(shifted), beyond | close};
}

/// Picks, lane by lane, the cosine's operand or the sine's: a blend by the
/// sign bit of `cosine`, set in the lanes that take the cosine.
template <class D>
struct ByLane {
  typename D::Mask cosine;
  QUIVLET_LANE D operator()(D cos, D sin) const noexcept { return SelectBySign(cosine, cos, sin); }
  QUIVLET_LANE D operator()(double cos, double sin) const noexcept {
    return SelectBySign(cosine, D::Splat(cos), D::Splat(sin));
  }
};

/// Picks the cosine's operand (kCosine) or the sine's in every lane: the
/// other side's operations are then dead code.
template <class D, bool kCosine>
struct Everywhere {
  QUIVLET_LANE D operator()(D cos, D sin) const noexcept { return kCosine ? cos : sin; }
  QUIVLET_LANE D operator()(double cos, double sin) const noexcept {
    return D::Splat(kCosine ? cos : sin);
  }
};

/// sin r in the lanes where `pick` takes the sine's operands and cos r where
/// it takes the cosine's, from r = rh + rl (|rh| <= pi/4 + 2^-14,
/// |rl| <= ulp(rh)/2). One sequence of operations serves both; `pick` gives
/// its constants and a few of its operands. With rh = a + b, a being rh with
/// all but its top 13 significant bits cleared (|b| < 2^-12 |a|), and
/// d = b + rl = r - a:
///
///   sin r = (a + kS3Head a^3) + d (1 + kS3Head (r^2 + r a + a^2))
///           + r^3 (kS3 + kS5 r^2 + ...)
///   cos r = (1 - a^2/2) + e (-1/2 + (a^2 + r^2) (kC4 + kC6 r^2 + ...))
///           + a^4 (kC4 + kC6 r^2 + ...),   e = d (r + a) = r^2 - a^2.
///
/// The first term of each is exact as a double-double (a^2, a^3, a^4,
/// kS3Head a and kS3Head a^3 are exact: 26, 39, 52, 18 and 44 bits); the
/// second is below 2^-11 of the result, so its roundings hardly count; the
/// cosine's polynomial is multiplied by the exact a^4 rather than by a
/// rounded r^4, and its leading coefficient is added last, since it carries
/// most of the cosine's rest (scripts/sine-constants.py bounds the error).
template <class D, class Pick>
QUIVLET_LANE D EvaluateWith(D rh, D rl, Pick pick) noexcept {
  using B = typename D::Mask;
  const D z = rh * rh;
  const D z2 = z * z;
  const D p = pick(kC4, kS3) +
              z * ((pick(kC6, kS5) + z * pick(kC8, kS7)) +
                   z2 * ((pick(kC10, kS9) + z * pick(kC12, kS11)) + z2 * pick(kC14, kS13)));
  constexpr auto kTop13 = static_cast<int64_t>(0xFFFFFF0000000000u);
  const D a = FromBits(BitsOf(rh) & B::Splat(kTop13));
  const D d = (rh - a) + rl;  // rh - a is exact
  const D a2 = a * a;
  const D q = rh + a;
  const D third = pick(a2 * a2, rh * z) * p;
  const D v = pick(-0.5, 1.0) + (a2 + pick(z, rh * q)) * pick(p, D::Splat(kS3Head));
  const D second = pick(d * q, d) * v;
  const Pair<D> lead = FastTwoSum(pick(D::Splat(1.0), a), pick(D::Splat(-0.5), kS3Head * a) * a2);
  return lead.hi + ((lead.lo + second) + third);
}

/// sin(|x|) with the sign bit of `sign` applied (its other bits do not
/// matter), from r = rh + rl as EvaluateWith takes it and the quadrant k:
/// sin r, cos r, -sin r or -cos r by k mod 4. Registers of four or more
/// lanes blend each lane's operands (one instruction per choice); SSE2 has
/// no blend, so two-lane registers evaluate both sides and choose once; a
/// single lane branches. Every way gives each lane the same operations.
template <class D, class B = typename D::Mask>
QUIVLET_LANE D Evaluate(D rh, D rl, B quadrant, B sign) noexcept {
  // Bit 0 of k in the sign bit: set in the lanes that take the cosine.
  const B cosine = quadrant << 63;
  D value;
  if constexpr (D::kLanes == 1) {
    value = cosine.Lane(0) < 0 ? EvaluateWith(rh, rl, Everywhere<D, true>{})
                               : EvaluateWith(rh, rl, Everywhere<D, false>{});
  } else if constexpr (D::kPartLanes >= 4) {
    value = EvaluateWith(rh, rl, ByLane<D>{cosine});
  } else {
    value = SelectBySign(cosine, EvaluateWith(rh, rl, Everywhere<D, true>{}),
                         EvaluateWith(rh, rl, Everywhere<D, false>{}));
  }
  // The sign of the result: bit 1 of k (moved to the sign bit) and x's.
  const B flip = ((quadrant << 62) ^ sign) & B::Splat(INT64_MIN);
  return FromBits(BitsOf(value) ^ flip);
}

/// sin(x) for the lanes the fast reduction handles exactly; the sign bit of
/// `slow` is set in the others (it is only ever set, never cleared: it
/// accumulates over calls), whose value is to be replaced (FixSlowLanes).
/// sin(-0) = -0 and sin(x) = x for subnormal x come out of the arithmetic
/// (with the processor's default handling of subnormals).
template <class D, class B = typename D::Mask>
QUIVLET_LANE D SinFast(D x, B& slow) noexcept {
  const D ax = Abs(x);
  const FastReduction<D> r = ReduceFast(ax);
  slow = slow | r.slow;
  return Evaluate(r.hi, r.lo, r.quadrant, BitsOf(x));
}

/// sin(x) for every lane.
template <class D>
QUIVLET_LANE D Sin(D x) noexcept {
  using B = typename D::Mask;
  B slow = B::Splat(0);
  D v = SinFast(x, slow);
  if (AnySlow(slow)) {
    double xs[D::kLanes], vs[D::kLanes];
    x.Store(xs);
    v.Store(vs);
    FixSlowLanes(xs, vs, D::kLanes);
    v = D::Load(vs);
  }
  return v;
}

}  // namespace quivlet::dsp::sine
