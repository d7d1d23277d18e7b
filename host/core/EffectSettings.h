// A live effect's settings as a host reads and changes them through the
// table of operations: the properties by index in their plain value
// layouts, and the host's news of a new sample rate. Every value passes by
// address in a holder the caller picks: its own stack (OnStack), or memory
// that faults on a stray access, named in the report by the holder's label.
#pragma once

#include <array>
#include <cstdint>

#include "host/core/Operations.h"
#include "host/reference/PropertyImages.h"

namespace qhost {

/// A note position: octave, semitone, cents.
using Note = std::array<double, 3>;

/// A value on the caller's stack. It has no report to name itself in, so
/// the label goes unused.
template <class T>
class OnStack {
 public:
  explicit OnStack(const T& value, const char* /*label*/ = nullptr) : value_(value) {}
  T* get() { return &value_; }
  T& operator*() { return value_; }

 private:
  T value_;
};

/// The settings with every value in a `Holder<T>`: made from (value,
/// label), with get() and operator*.
template <template <class> class Holder>
struct EffectSettings {
  /// The frequency, Hz.
  static double GetFrequency(void* effect) {
    Holder<double> v(0.0, "GetProperty's destination of the frequency");
    ops::GetProperty(effect, reference::kPropertyFrequency, v.get());
    return *v;
  }
  static void SetFrequency(void* effect, double hz) {
    Holder<double> v(hz, "SetProperty's value of the frequency");
    ops::SetProperty(effect, reference::kPropertyFrequency, v.get());
  }

  static int32_t GetMute(void* effect) {
    Holder<int32_t> v(0, "GetProperty's destination of Mute");
    ops::GetProperty(effect, reference::kPropertyMute, v.get());
    return *v;
  }
  static void SetMute(void* effect, int32_t mute) {
    Holder<int32_t> v(mute, "SetProperty's value of Mute");
    ops::SetProperty(effect, reference::kPropertyMute, v.get());
  }

  static Note GetNote(void* effect) {
    Holder<Note> v({}, "GetProperty's destination of the note position");
    ops::GetProperty(effect, reference::kPropertyPitch, v.get()->data());
    return *v;
  }
  /// Sets the note position; returns the value as the effect left the
  /// caller's copy of it.
  static Note SetNote(void* effect, const Note& note) {
    Holder<Note> v(note, "SetProperty's value of the note position");
    ops::SetProperty(effect, reference::kPropertyPitch, v.get()->data());
    return *v;
  }

  /// The host's news of a new sample rate (Hz), with the flag that applies
  /// it.
  static void SetSampleRate(void* effect, int32_t rate) { ops::SampleRateChanged(effect, rate, 1); }
};

}  // namespace qhost
