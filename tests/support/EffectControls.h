// Settings a host changes on a live effect, through the table of operations:
// frequency and mute as properties 2 and 1, the sample rate as the host's
// news of a new rate.
#pragma once

#include <cstdint>

#include "host/core/Operations.h"

namespace qtest {

inline void SetFrequency(void* effect, double hz) {
  qhost::ops::SetProperty(effect, 2, &hz);
}

inline void SetMute(void* effect, int32_t mute) {
  qhost::ops::SetProperty(effect, 1, &mute);
}

inline void SetSampleRate(void* effect, int32_t rate) {
  qhost::ops::SampleRateChanged(effect, rate, 1);
}

inline double GetFrequency(void* effect) {
  double hz = 0;
  qhost::ops::GetProperty(effect, 2, &hz);
  return hz;
}

}  // namespace qtest
