// A live effect's settings as a host reads and changes them through the
// table of operations: the properties by index with their plain value
// layouts, and the host's news of a new sample rate.
#pragma once

#include <array>
#include <cstdint>

#include "host/core/Operations.h"
#include "host/reference/PropertyImages.h"

namespace qtest {

/// A note position: octave, semitone, cents.
using Note = std::array<double, 3>;

/// The value of property `index`, read as a T.
template <class T>
T GetValue(void* effect, int32_t index) {
  T value{};
  qhost::ops::GetProperty(effect, index, &value);
  return value;
}

/// Sets property `index` to `value`; returns the value as the effect left
/// the host's copy of it.
template <class T>
T SetValue(void* effect, int32_t index, T value) {
  qhost::ops::SetProperty(effect, index, &value);
  return value;
}

/// The frequency, Hz.
inline double GetFrequency(void* effect) {
  return GetValue<double>(effect, qhost::reference::kPropertyFrequency);
}

inline void SetFrequency(void* effect, double hz) {
  SetValue(effect, qhost::reference::kPropertyFrequency, hz);
}

inline Note GetNote(void* effect) {
  return GetValue<Note>(effect, qhost::reference::kPropertyPitch);
}

/// Sets the note position; returns the host's array as the effect left it.
inline Note SetNote(void* effect, Note note) {
  return SetValue(effect, qhost::reference::kPropertyPitch, note);
}

inline int32_t GetMute(void* effect) {
  return GetValue<int32_t>(effect, qhost::reference::kPropertyMute);
}

inline void SetMute(void* effect, int32_t mute) {
  SetValue(effect, qhost::reference::kPropertyMute, mute);
}

/// The host's news of a new sample rate (Hz), with the flag that applies it.
inline void SetSampleRate(void* effect, int32_t rate) {
  qhost::ops::SampleRateChanged(effect, rate, 1);
}

}  // namespace qtest
