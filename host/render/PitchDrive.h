// How far a voice's pitch is, sample by sample, from the pitch its
// operators' modules are set to: a glide from the note before, a vibrato
// and a pitch bend, as one factor m on every frequency that follows the
// note. The host turns it into phase: each such operator's phase input
// gets 2 pi / rate x sum over the samples before of (m - 1) x its
// frequency, so the module's own formula plays m x its frequency without a
// jump. Every value comes from exact powers and sines
// (host/reference/ReferenceLogPow.h, ReferenceSine.h) at every 1024th
// sample of a glide or vibrato, and from one product a sample between
// them: the same whatever the blocks, on every build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qhost {

class PitchDrive {
 public:
  /// The vibrato of every note: `rate` Hz, `depth` cents; its frequency
  /// swings by (2^(depth / 1200) - 1) x f either way (sinusoidally in Hz:
  /// `depth` cents at the top). `sampleRate` in Hz, > 0.
  void Configure(double sampleRate, double rate, double depth);

  /// A new note on the voice: the vibrato starts again from 0, and no
  /// glide is under way.
  void Restart();
  /// A glide over `samples` from `cents` away (the pitch before minus the
  /// note's, in cents) to the note itself, linear in cents.
  void Glide(double cents, uint64_t samples);
  /// The cents the glide still has to go at the next sample (0 after it).
  double GlideCents() const;
  /// The factor of the pitch bend (1: none).
  void Bend(double factor) { bend_ = factor; }

  /// Whether any sample's factor may differ from 1.
  bool active() const { return glideLeft_ > 0 || vibrato_ != 0 || bend_ != 1; }
  /// m[i] for the next `count` samples, and moves on by them; nothing when
  /// not active().
  void Fill(std::size_t count, double* m);

 private:
  /// The glide's factor and the vibrato's sine at the next sample, exact.
  void AnchorGlide();
  void AnchorVibrato();

  double sampleRate_ = 1;
  // Glide: 2^(cents x (1 - k / length) / 1200) at its k-th sample.
  double glideCents_ = 0;
  uint64_t glideLength_ = 0;
  uint64_t glideK_ = 0;
  uint64_t glideLeft_ = 0;
  double glide_ = 1;      ///< the factor at the next sample
  double glideStep_ = 1;  ///< its ratio from one sample to the next
  // Vibrato: 1 + vibrato_ x sin(2 pi rate k / sampleRate), k from the note-on.
  double vibrato_ = 0;
  double vibratoRate_ = 0;  ///< Hz
  uint64_t vibratoK_ = 0;
  double sine_ = 0, cosine_ = 1;          ///< of the next sample's angle
  double stepSine_ = 0, stepCosine_ = 1;  ///< of one sample's angle
  double bend_ = 1;
};

}  // namespace qhost
