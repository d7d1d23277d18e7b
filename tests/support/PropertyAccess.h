// A live effect's settings as a host reads and changes them through the
// table of operations: the properties by index with their plain value
// layouts, and the host's news of a new sample rate; and what the effect
// sent back in its change notices.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/core/HostRecorder.h"
#include "host/core/Operations.h"
#include "host/reference/PropertyImages.h"

namespace qtest {

/// A note position: octave, semitone, cents.
using Note = std::array<double, 3>;

/// The frequency, Hz.
inline double GetFrequency(void* effect) {
  double hz = 0;
  qhost::ops::GetProperty(effect, qhost::reference::kPropertyFrequency, &hz);
  return hz;
}

inline void SetFrequency(void* effect, double hz) {
  qhost::ops::SetProperty(effect, qhost::reference::kPropertyFrequency, &hz);
}

inline Note GetNote(void* effect) {
  Note note{};
  qhost::ops::GetProperty(effect, qhost::reference::kPropertyPitch, note.data());
  return note;
}

/// Sets the note position; returns the host's array as the effect left it.
inline Note SetNote(void* effect, Note note) {
  qhost::ops::SetProperty(effect, qhost::reference::kPropertyPitch, note.data());
  return note;
}

inline int32_t GetMute(void* effect) {
  int32_t mute = 0;
  qhost::ops::GetProperty(effect, qhost::reference::kPropertyMute, &mute);
  return mute;
}

inline void SetMute(void* effect, int32_t mute) {
  qhost::ops::SetProperty(effect, qhost::reference::kPropertyMute, &mute);
}

/// The host's news of a new sample rate (Hz), with the flag that applies it.
inline void SetSampleRate(void* effect, int32_t rate) {
  qhost::ops::SampleRateChanged(effect, rate, 1);
}

/// The property indices of the message 29 notices among `calls`, in order.
/// A notice's second argument is always 0; one that is not fails the test.
inline std::vector<int32_t> Notices(const std::vector<qhost::HostCall>& calls) {
  std::vector<int32_t> out;
  for (const auto& call : calls) {
    if (call.message != ta::kMsgPropertyChanged) continue;
    EXPECT_EQ(call.b, 0) << "notice of property " << call.a;
    out.push_back(call.a);
  }
  return out;
}

/// The message codes of `calls`, in order.
inline std::vector<int32_t> Messages(const std::vector<qhost::HostCall>& calls) {
  std::vector<int32_t> out;
  for (const auto& call : calls) out.push_back(call.message);
  return out;
}

/// Bit-exact equality of doubles: tells -0.0 from +0.0 and matches NaNs.
inline bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

}  // namespace qtest
