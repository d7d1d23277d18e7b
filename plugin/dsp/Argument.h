// The oscillator's phase, in radians, for one sample or for N lanes.
#pragma once

#include "plugin/dsp/Lanes.h"

namespace quivlet::dsp {

/// 2 pi as the formula writes it.
inline constexpr double kTwoPi = 6.283185307179586;

/// time / rate * 2pi * frequency + phase, left to right in double: `time` in
/// samples (the signed counter), `rate` in samples per second, `frequency`
/// in Hz, `phase` in radians. D is double or Doubles<N>.
template <class D>
QUIVLET_LANE D Argument(D time, D rate, D frequency, D phase) noexcept {
  return time / rate * kTwoPi * frequency + phase;
}

}  // namespace quivlet::dsp
