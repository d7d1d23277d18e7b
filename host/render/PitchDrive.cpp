/*
 * Computes the pitch factor sample by sample as glide times vibrato times bend. Configure sets the
 * vibrato, Restart and Glide prepare a note, and Fill advances the counters that carry the state
 * from block to block. Between anchors Fill only multiplies; the anchors recompute from the
 * counters, so rounding errors cannot build up.
 */
#include "host/render/PitchDrive.h"

#include <cmath>

#include "host/reference/ReferenceLogPow.h"
#include "host/reference/ReferenceSine.h"

namespace qhost {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
/// Samples between exact values of a glide or a vibrato.
constexpr uint64_t kAnchorSamples = 1024;

/// sin x, rounded to nearest: |x| stays below 2 pi here.
double Sine(double x) {
  return reference::ReferenceSine(x)->hi;
}

/// 2^(cents / 1200).
double CentsFactor(double cents) {
  return reference::Pow(2.0, cents / 1200);
}

}  // namespace

void PitchDrive::Configure(double sampleRate, double rate, double depth) {
  sampleRate_ = sampleRate;
  vibratoRate_ = rate;
  vibrato_ = rate > 0 && depth > 0 ? CentsFactor(depth) - 1 : 0;
  const double step = kTwoPi * rate / sampleRate;
  stepSine_ = Sine(step);
  // The cosine is taken as sin(pi / 2 - x), so one sine routine serves both.
  stepCosine_ = Sine(kHalfPi - step);
  Restart();
}

void PitchDrive::Restart() {
  glideLeft_ = 0;
  glide_ = 1;
  vibratoK_ = 0;
  sine_ = 0;
  cosine_ = 1;
}

void PitchDrive::Glide(double cents, uint64_t samples) {
  glideCents_ = cents;
  glideLength_ = samples;
  glideK_ = 0;
  // A glide of 0 cents or 0 samples counts as none, which also avoids the division by samples
  // below.
  glideLeft_ = cents != 0 ? samples : 0;
  if (glideLeft_ == 0) {
    glide_ = 1;
    return;
  }
  // 1200 cents over 4 samples gives a ratio of 2^(-1/4): factors 2, 1.68, 1.41, 1.19, then 1.
  glideStep_ = CentsFactor(-cents / static_cast<double>(samples));
  AnchorGlide();
}

double PitchDrive::GlideCents() const {
  if (glideLeft_ == 0) return 0;
  return glideCents_ * (1 - static_cast<double>(glideK_) / static_cast<double>(glideLength_));
}

void PitchDrive::AnchorGlide() {
  glide_ = CentsFactor(GlideCents());
}

void PitchDrive::AnchorVibrato() {
  // The angle from its whole turns' fraction, so that it stays small.
  const double turns = vibratoRate_ * static_cast<double>(vibratoK_) / sampleRate_;
  const double angle = kTwoPi * (turns - std::floor(turns));
  sine_ = Sine(angle);
  cosine_ = Sine(kHalfPi - angle);
}

void PitchDrive::Fill(std::size_t count, double* m) {
  for (std::size_t i = 0; i < count; ++i) {
    double factor = 1;
    if (glideLeft_ > 0) {
      factor = glide_;
      --glideLeft_;
      ++glideK_;
      // Both counters have already moved on, so the anchor is computed for the next sample.
      if (glideLeft_ == 0) {
        glide_ = 1;
      } else if (glideK_ % kAnchorSamples == 0) {
        AnchorGlide();
      } else {
        glide_ *= glideStep_;
      }
    }
    if (vibrato_ != 0) {
      factor *= 1 + vibrato_ * sine_;
      ++vibratoK_;
      if (vibratoK_ % kAnchorSamples == 0) {
        AnchorVibrato();
      } else {
        // Turns the angle by one step with the addition formulas; s holds the new sine back
        // because the cosine still needs the old one.
        const double s = sine_ * stepCosine_ + cosine_ * stepSine_;
        cosine_ = cosine_ * stepCosine_ - sine_ * stepSine_;
        sine_ = s;
      }
    }
    m[i] = factor * bend_;
  }
}

}  // namespace qhost
