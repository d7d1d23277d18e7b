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

/// One property as a setting: its index, and the names of the value read
/// and of the value given, for a holder's fault reports.
struct Setting {
  int32_t index;
  const char* destination;
  const char* value;
};

inline constexpr Setting kFrequencySetting = {reference::kPropertyFrequency,
                                              "GetProperty's destination of the frequency",
                                              "SetProperty's value of the frequency"};
inline constexpr Setting kMuteSetting = {
    reference::kPropertyMute, "GetProperty's destination of Mute", "SetProperty's value of Mute"};
inline constexpr Setting kNoteSetting = {reference::kPropertyPitch,
                                         "GetProperty's destination of the note position",
                                         "SetProperty's value of the note position"};

/// The settings with every value in a `Holder<T>`: made from (value,
/// label), with get() and operator*.
template <template <class> class Holder>
struct EffectSettings {
  /// The frequency, Hz.
  static double GetFrequency(void* effect) { return Get<double>(effect, kFrequencySetting); }
  static void SetFrequency(void* effect, double hz) { Set(effect, kFrequencySetting, hz); }
  static int32_t GetMute(void* effect) { return Get<int32_t>(effect, kMuteSetting); }
  static void SetMute(void* effect, int32_t mute) { Set(effect, kMuteSetting, mute); }
  static Note GetNote(void* effect) { return Get<Note>(effect, kNoteSetting); }
  /// Sets the note position; returns the value as the effect left the
  /// caller's copy of it.
  static Note SetNote(void* effect, const Note& note) { return Set(effect, kNoteSetting, note); }

  /// The host's news of a new sample rate (Hz), with the flag that applies
  /// it.
  static void SetSampleRate(void* effect, int32_t rate) { ops::SampleRateChanged(effect, rate, 1); }

 private:
  /// The setting's value as GetProperty writes it.
  template <class T>
  static T Get(void* effect, const Setting& setting) {
    Holder<T> v(T{}, setting.destination);
    ops::GetProperty(effect, setting.index, v.get());
    return *v;
  }
  /// Sets the setting to `value`; returns the value as the effect left it.
  template <class T>
  static T Set(void* effect, const Setting& setting, const T& value) {
    Holder<T> v(value, setting.value);
    ops::SetProperty(effect, setting.index, v.get());
    return *v;
  }
};

}  // namespace qhost
