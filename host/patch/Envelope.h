// An envelope of a patch: linear segments in seconds, computed by the host
// and fed into an input. Its level at one time, and over a block of samples
// with the same values bit for bit.
#pragma once

#include <cstddef>
#include <optional>

namespace qhost {

/// Attack/decay/sustain/release, in seconds and linear levels.
struct Envelope {
  double delay = 0;    ///< silence before the attack starts
  double attack = 0;   ///< time from 0 to `peak`
  double peak = 1;     ///< level at the end of the attack
  double decay = 0;    ///< time from `peak` to `sustain`
  double sustain = 1;  ///< level held until the gate closes
  double release = 0;  ///< time from the level at gate-off down to 0
  /// Gate-off time in seconds from the start of the render (not from the
  /// delay; in a voice, from the note-on, and the note-off closes it
  /// sooner); by default the release ends with the render.
  std::optional<double> gate;
  int line = 0;  ///< of its entry in the patch
  /// "curve": "exp": the decay and the release fall exponentially, with
  /// `decay` and `release` as their time constants (s); the attack stays a
  /// line.
  bool exponential = false;
  /// In a voice: how far the note's velocity v scales the levels, 0 (not
  /// at all) to 1 (in proportion): by 1 - velocity + velocity * v.
  double velocity = 0;

  /// The envelope's level at `t` seconds into a render of `duration`.
  double At(double t, double duration) const;

  /// out[i] = At((start + i) / rate, duration) for i < count, bit for bit:
  /// the segment of each run of samples is found once and its line
  /// evaluated over the run. `rate` in Hz, > 0; start + count <= 2^53.
  void Fill(std::size_t start, std::size_t count, double rate, double duration, double* out) const;
};

}  // namespace qhost
