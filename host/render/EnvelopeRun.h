// An envelope as a note plays it: started at its note-on, released at its
// note-off (or at its own gate time), its levels made sample by sample in
// whole samples from the note-on, block after block with the same values
// whatever the blocks. Linear segments are lines between whole samples;
// exponential ones ("curve": "exp") fall by 1/e every time constant, from
// exact powers (host/reference/ReferenceLogPow.h) at every 64th sample and
// a table of the 63 between. A voice's envelopes are runs, and so is a
// patch's own envelope with an exponential curve (its note-on at the
// render's start).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/patch/Envelope.h"

namespace qhost {

class EnvelopeRun {
 public:
  /// An envelope's segments at a sample rate: every time in samples.
  struct Shape {
    Shape(const Envelope& e, double rate);
    /// Sets `shape`'s gate to `seconds` from the note-on at `rate`.
    static void GateAt(double seconds, double rate, Shape& shape);
    /// Powers e^(-k / tau) of one time constant tau (samples) for k < 64,
    /// and k = 64 at the end; all 1 for tau = 0 (never read then).
    struct Powers {
      explicit Powers(double tau);
      std::array<double, 65> of{};
    };
    uint64_t delay = 0, attack = 0;  ///< samples
    /// Linear: the segment's samples; exponential: the samples after which
    /// the segment is over (the decay never ends; the release ends 120 dB
    /// down, 13.8 time constants).
    uint64_t decay = 0, release = 0;
    double peak = 1, sustain = 1;
    bool exponential = false;
    double velocity = 0;           ///< depth of the note's velocity, 0..1
    std::optional<uint64_t> gate;  ///< samples from the note-on
    Powers decayPowers, releasePowers;
  };

  /// The note-on: levels from the delay on, scaled by the velocity as the
  /// shape's depth says.
  void Start(const Shape& shape, double velocity);
  /// The note-off, at the sample the next Fill begins with: the release
  /// from the level there. Nothing once released.
  void Release();
  /// out[i] = the level of the next `count` samples; moves on by them.
  void Fill(std::size_t count, double* out);
  /// Released and down to 0 for good (or never started).
  bool done() const { return stage_ == Stage::kDone; }
  /// The level of the next sample.
  double Level() const;

 private:
  enum class Stage { kDelay, kAttack, kDecay, kSustain, kRelease, kDone };

  /// Samples the current stage lasts from its start; UINT64_MAX for ever.
  uint64_t StageLength() const;
  /// Fills [from, to) of `out` from the current stage, at its samples
  /// k_ + (i - from).
  void FillStage(std::size_t from, std::size_t to, double* out);
  /// out[j] = base + span x e^(-k / tau) from `powers`, at k = k_ + j for
  /// j < count; needs anchor_ to be powers^(k_ / 64 * 64). Moves anchor_ on.
  void Exponential(const Shape::Powers& powers, double base, double span, std::size_t count,
                   double* out);
  void Enter(Stage stage);

  const Shape* shape_ = nullptr;
  Stage stage_ = Stage::kDone;
  uint64_t k_ = 0;      ///< samples into the stage
  uint64_t since_ = 0;  ///< samples since the note-on (for the gate)
  double peak_ = 0;     ///< the shape's levels times the velocity's scale
  double sustain_ = 0;
  double from_ = 0;    ///< the release's start level
  double anchor_ = 1;  ///< e^(-64 a / tau) for the stage's current 64-sample run a
};

}  // namespace qhost
