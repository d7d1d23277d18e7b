// Reading and writing the effect's properties the way a host does: through
// SetProperty / GetProperty by entry position, with plain value layouts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/core/HostRecorder.h"
#include "host/core/Operations.h"

namespace qtest {

inline constexpr int32_t kPinType = 0;
inline constexpr int32_t kMute = 1;
inline constexpr int32_t kFrequency = 2;
inline constexpr int32_t kNotePosition = 3;

using Note = std::array<double, 3>;  // octave, semitone, cents

inline double ReadFrequency(void* e) {
  double hz = 0;
  qhost::ops::GetProperty(e, kFrequency, &hz);
  return hz;
}

inline Note ReadNote(void* e) {
  Note note{};
  qhost::ops::GetProperty(e, kNotePosition, note.data());
  return note;
}

inline int32_t ReadMute(void* e) {
  int32_t value = 0;
  qhost::ops::GetProperty(e, kMute, &value);
  return value;
}

inline void WriteFrequency(void* e, double hz) {
  qhost::ops::SetProperty(e, kFrequency, &hz);
}

/// Sets the note position; returns the host's array as the effect left it.
inline Note WriteNote(void* e, Note note) {
  qhost::ops::SetProperty(e, kNotePosition, note.data());
  return note;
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
