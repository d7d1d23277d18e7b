#include "host/patch/Envelope.h"

#include <algorithm>
#include <cstdint>

#include "host/core/BlockLoop.h"

namespace qhost {

namespace {

/// The pieces of an envelope in time order. Time only moves forward through
/// them: every comparison that chooses one is monotonic in the time.
enum class Segment { kBefore, kAttack, kDecay, kSustain, kRelease, kAfter };

/// The segment of the gate-on part at `t` seconds, as if the gate never
/// closed.
Segment HeldSegment(const Envelope& e, double t) {
  const double s = t - e.delay;
  if (s < 0) return Segment::kBefore;
  if (s < e.attack) return Segment::kAttack;
  if (s < e.attack + e.decay) return Segment::kDecay;
  return Segment::kSustain;
}

/// The level on a line of the gate-on part at `t` seconds.
QHOST_BLOCK_HELPER double AttackLevel(const Envelope& e, double t) {
  return e.peak * ((t - e.delay) / e.attack);
}
QHOST_BLOCK_HELPER double DecayLevel(const Envelope& e, double t) {
  return e.peak + (e.sustain - e.peak) * ((t - e.delay - e.attack) / e.decay);
}

/// The level of the gate-on part at `t` seconds.
double HeldLevel(const Envelope& e, double t) {
  switch (HeldSegment(e, t)) {
    case Segment::kAttack:
      return AttackLevel(e, t);
    case Segment::kDecay:
      return DecayLevel(e, t);
    case Segment::kSustain:
      return e.sustain;
    default:
      return 0.0;
  }
}

/// What the level depends on besides the time: the gate-off time (s) and
/// the level there.
struct Gate {
  Gate(const Envelope& e, double duration)
      : off(e.gate.value_or(std::max(0.0, duration - e.release))), level(HeldLevel(e, off)) {}
  double off;
  double level;
};

Segment SegmentAt(const Envelope& e, const Gate& g, double t) {
  if (t < g.off) return HeldSegment(e, t);
  if (e.release <= 0) return Segment::kAfter;
  return (t - g.off) / e.release >= 1 ? Segment::kAfter : Segment::kRelease;
}

QHOST_BLOCK_HELPER double ReleaseLevel(const Envelope& e, const Gate& g, double t) {
  return g.level * (1 - (t - g.off) / e.release);
}

/// The time of sample `i` of a block from sample `start`, s: the sample's
/// number over the rate, the number exact as a double below 2^53.
QHOST_BLOCK_HELPER double TimeOf(double start, int32_t i, double rate) {
  return (start + static_cast<double>(i)) / rate;
}

/// Evaluates `level(t)` over samples [from, to) of the block; a plain loop
/// the compiler can vectorise.
template <class Level>
QHOST_BLOCK_HELPER void Line(double start, int32_t from, int32_t to, double rate, double* out,
                             Level level) {
  for (int32_t i = from; i < to; ++i) out[i] = level(TimeOf(start, i, rate));
}

}  // namespace

double Envelope::At(double t, double duration) const {
  const Gate g(*this, duration);
  switch (SegmentAt(*this, g, t)) {
    case Segment::kAttack:
      return AttackLevel(*this, t);
    case Segment::kDecay:
      return DecayLevel(*this, t);
    case Segment::kSustain:
      return sustain;
    case Segment::kRelease:
      return ReleaseLevel(*this, g, t);
    default:
      return 0.0;
  }
}

QHOST_BLOCK_LOOP void Envelope::Fill(std::size_t start, std::size_t count, double rate,
                                     double duration, double* out) const {
  const Gate g(*this, duration);
  const auto base = static_cast<double>(start);
  const auto n = static_cast<int32_t>(count);
  auto segment = [&](int32_t i) { return SegmentAt(*this, g, TimeOf(base, i, rate)); };
  for (int32_t from = 0; from < n;) {
    const Segment s = segment(from);
    // The first sample of a later segment: segments only move forward.
    int32_t lo = from, hi = n;
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      (segment(mid) == s ? lo : hi) = mid;
    }
    const int32_t to = hi;
    switch (s) {
      case Segment::kAttack:
        Line(base, from, to, rate, out, [&](double t) { return AttackLevel(*this, t); });
        break;
      case Segment::kDecay:
        Line(base, from, to, rate, out, [&](double t) { return DecayLevel(*this, t); });
        break;
      case Segment::kRelease:
        Line(base, from, to, rate, out, [&](double t) { return ReleaseLevel(*this, g, t); });
        break;
      case Segment::kSustain:
        std::fill(out + from, out + to, sustain);
        break;
      default:
        std::fill(out + from, out + to, 0.0);
        break;
    }
    from = to;
  }
}

}  // namespace qhost
