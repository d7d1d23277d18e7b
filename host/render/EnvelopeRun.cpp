/*
 * Produces an envelope's levels sample by sample, in linear or exponential segments. A Shape holds
 * times converted to sample counts and, for exponential curves, tables of powers; a run keeps a
 * pointer to it plus its own position, so the Shape must outlive the run. Start sets the scaled
 * levels and enters the delay, then Fill cuts each block at stage ends and at the gate, has
 * FillStage write each piece, and moves on through Enter. Release may come at any point and falls
 * from the level reached there.
 */
#include "host/render/EnvelopeRun.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/core/BlockLoop.h"
#include "host/reference/ReferenceLogPow.h"

namespace qhost {

namespace {

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
/// The longest time a shape counts, in samples (2^62: over 3000 years at
/// the highest rate); longer ones mean for ever.
constexpr double kLongest = 0x1p62;
/// log2(e), the double nearest.
constexpr double kLog2E = 1.4426950408889634;
/// Time constants after which an exponential release is 120 dB down:
/// ln(10^6).
constexpr double kReleaseConstants = 13.815510557964274;
/// Below this an exponential's anchor is 0: no sound is that quiet, and
/// subnormal products are slow.
constexpr double kNegligible = 1e-200;

/// Seconds as whole samples at `rate`, rounded to nearest.
uint64_t Samples(double seconds, double rate) {
  // The limit is applied before the cast, since converting a double too large for uint64_t is
  // undefined.
  return static_cast<uint64_t>(std::min(std::nearbyint(seconds * rate), kLongest));
}

}  // namespace

// Entry k is e^(-k / tau), with tau in samples, written as a power of two. A tau of 0 would divide
// by zero, so the table is then all ones.
EnvelopeRun::Shape::Powers::Powers(double tau) {
  for (std::size_t k = 0; k < of.size(); ++k) {
    of[k] = tau > 0 ? reference::Pow(2.0, -(static_cast<double>(k) * kLog2E) / tau) : 1.0;
  }
}

EnvelopeRun::Shape::Shape(const Envelope& e, double rate)
    : delay(Samples(e.delay, rate)),
      attack(Samples(e.attack, rate)),
      peak(e.peak),
      sustain(e.sustain),
      exponential(e.exponential),
      velocity(e.velocity),
      decayPowers(e.exponential ? e.decay * rate : 0),
      releasePowers(e.exponential ? e.release * rate : 0) {
  if (exponential) {
    // An exponential decay only approaches the sustain level, so it has no end of its own; a decay
    // time of 0 makes the stage pass at once.
    decay = e.decay * rate > 0 ? kForever : 0;
    // With a release of 0.1 s at 48000 Hz, tau is 4800 samples and the stage ends after 66315.
    const double releaseEnd = std::ceil(e.release * rate * kReleaseConstants);
    release = static_cast<uint64_t>(std::min(releaseEnd, kLongest));
  } else {
    decay = Samples(e.decay, rate);
    release = Samples(e.release, rate);
  }
  if (e.gate) gate = Samples(*e.gate, rate);
}

// A run reads the gate through its pointer, so a change here also reaches runs already started
// with this shape.
void EnvelopeRun::Shape::GateAt(double seconds, double rate, Shape& shape) {
  shape.gate = Samples(seconds, rate);
}

void EnvelopeRun::Start(const Shape& shape, double velocity) {
  shape_ = &shape;
  // With a shape velocity of 0.5 and a note velocity of 0.6 the scale is 0.5 + 0.3 = 0.8; a shape
  // velocity of 0 ignores the note's.
  const double scale = 1 - shape.velocity + shape.velocity * velocity;
  peak_ = shape.peak * scale;
  sustain_ = shape.sustain * scale;
  from_ = 0;
  since_ = 0;
  Enter(Stage::kDelay);
}

void EnvelopeRun::Release() {
  if (stage_ == Stage::kRelease || stage_ == Stage::kDone) return;
  // The level must be read before Enter, which resets the stage, the position and the anchor it
  // depends on.
  from_ = Level();
  Enter(Stage::kRelease);
}

uint64_t EnvelopeRun::StageLength() const {
  switch (stage_) {
    case Stage::kDelay:
      return shape_->delay;
    case Stage::kAttack:
      return shape_->attack;
    case Stage::kDecay:
      return shape_->decay;
    case Stage::kRelease:
      return shape_->release;
    default:
      return kForever;
  }
}

// Needs shape_ set, as the lengths come from it. Skipping empty stages also keeps the linear
// formulas from dividing by a length of 0. The step to the next stage relies on the order of the
// enum's values.
void EnvelopeRun::Enter(Stage stage) {
  stage_ = stage;
  k_ = 0;
  anchor_ = 1;
  // A stage of no samples passes at once; the sustain lasts until the
  // release, and the release ends the run.
  while (StageLength() == 0 && stage_ != Stage::kSustain && stage_ != Stage::kDone) {
    stage_ =
        stage_ == Stage::kRelease ? Stage::kDone : static_cast<Stage>(static_cast<int>(stage_) + 1);
  }
}

// The same expressions as FillStage's at its first sample.
double EnvelopeRun::Level() const {
  const auto k = static_cast<double>(k_);
  switch (stage_) {
    case Stage::kAttack:
      return peak_ * (k * (1.0 / static_cast<double>(shape_->attack)));
    case Stage::kDecay:
      if (shape_->exponential) {
        return sustain_ + (peak_ - sustain_) * (anchor_ * shape_->decayPowers.of[k_ & 63]);
      }
      return peak_ + (sustain_ - peak_) * (k * (1.0 / static_cast<double>(shape_->decay)));
    case Stage::kSustain:
      return sustain_;
    case Stage::kRelease:
      if (shape_->exponential) {
        // Adding 0.0 mirrors the base that FillStage passes to Exponential for a release.
        return 0.0 + from_ * (anchor_ * shape_->releasePowers.of[k_ & 63]);
      }
      return from_ * (1.0 - k * (1.0 / static_cast<double>(shape_->release)));
    default:
      return 0.0;
  }
}

// Writes base + span x e^(-k / tau) without a power call per sample: the anchor holds the decay up
// to the last multiple of 64, the table the rest. From k = 60, ten samples take entries 60 to 63,
// then the anchor is multiplied by entry 64 and entries 0 to 5 follow. The anchor advances here
// but k_ does not; Fill must add the count afterwards, or the two disagree.
QHOST_BLOCK_LOOP void EnvelopeRun::Exponential(const Shape::Powers& powers, double base,
                                               double span, std::size_t count, double* out) {
  uint64_t k = k_;
  for (std::size_t j = 0; j < count;) {
    const std::size_t b = k & 63;
    const std::size_t n = std::min<std::size_t>(64 - b, count - j);
    const double a = anchor_;
    const double* p = powers.of.data() + b;
    double* o = out + j;
    for (std::size_t t = 0; t < n; ++t) o[t] = base + span * (a * p[t]);
    j += n;
    k += n;
    if ((k & 63) == 0) {
      anchor_ *= powers.of[64];
      if (anchor_ < kNegligible) anchor_ = 0;
    }
  }
}

QHOST_BLOCK_LOOP void EnvelopeRun::FillStage(std::size_t from, std::size_t to, double* out) {
  // Sample numbers within a block as 32-bit integers, which convert to
  // doubles in vector loops (a block holds at most 2^20 samples).
  const auto n = static_cast<int32_t>(to - from);
  double* o = out + from;
  const auto k0 = static_cast<double>(k_);
  switch (stage_) {
    case Stage::kAttack: {
      const double inv = 1.0 / static_cast<double>(shape_->attack);
      // An attack of 4 samples gives 0, 0.25, 0.5 and 0.75 of the peak; the peak itself is the
      // first sample of the next stage.
      for (int32_t i = 0; i < n; ++i) o[i] = peak_ * ((k0 + static_cast<double>(i)) * inv);
      break;
    }
    case Stage::kDecay:
      if (shape_->exponential) {
        Exponential(shape_->decayPowers, sustain_, peak_ - sustain_, static_cast<std::size_t>(n),
                    o);
      } else {
        const double inv = 1.0 / static_cast<double>(shape_->decay);
        // The linear span runs from peak to sustain, the opposite sign to the exponential one,
        // which shrinks towards the sustain.
        const double span = sustain_ - peak_;
        for (int32_t i = 0; i < n; ++i) {
          o[i] = peak_ + span * ((k0 + static_cast<double>(i)) * inv);
        }
      }
      break;
    case Stage::kSustain:
      std::fill(o, o + n, sustain_);
      break;
    case Stage::kRelease:
      if (shape_->exponential) {
        Exponential(shape_->releasePowers, 0.0, from_, static_cast<std::size_t>(n), o);
      } else {
        const double inv = 1.0 / static_cast<double>(shape_->release);
        for (int32_t i = 0; i < n; ++i) {
          o[i] = from_ * (1.0 - (k0 + static_cast<double>(i)) * inv);
        }
      }
      break;
    default:
      std::fill(o, o + n, 0.0);
      break;
  }
}

void EnvelopeRun::Fill(std::size_t count, double* out) {
  for (std::size_t i = 0; i < count;) {
    // Once released, by the gate or by an earlier call, further calls to Release return at once,
    // so this test may stay true.
    if (shape_ != nullptr && shape_->gate && since_ >= *shape_->gate) Release();
    if (stage_ == Stage::kDone) {
      std::fill(out + i, out + count, 0.0);
      since_ += count - i;
      return;
    }
    uint64_t n = std::min<uint64_t>(count - i, StageLength() - k_);
    // Ends the piece at the gate so the release starts on its exact sample: with a gate of 100 and
    // blocks of 64, the second block has 36 samples before it and 28 after.
    if (shape_->gate && since_ < *shape_->gate) n = std::min(n, *shape_->gate - since_);
    const auto to = i + static_cast<std::size_t>(n);
    FillStage(i, to, out);
    k_ += n;
    since_ += n;
    i = to;
    if (k_ == StageLength()) {
      Enter(stage_ == Stage::kRelease ? Stage::kDone
                                      : static_cast<Stage>(static_cast<int>(stage_) + 1));
    }
  }
}

}  // namespace qhost
