// In-process access to the oscillator's private state, for tests linked
// against the effect itself: a snapshot of every field, and a way to move the
// sample counter to a large or wrapping value without rendering up to it. No
// host sees either; the module never includes this header.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/PlugIn.h"

namespace quivlet {

struct PlugInProbe {
  /// The fields of PlugIn, in its order and with its units.
  struct State {
    int32_t pinType, sampleRate, sampleCounter, mute;
    double octave, semitone, cents, frequency;
  };

  /// Every field, each read once. A consistent snapshot only while no other
  /// thread calls into the effect.
  static State Read(const PlugIn& effect) noexcept {
    constexpr auto kRelaxed = std::memory_order_relaxed;
    return {effect.pinType.load(kRelaxed),       effect.sampleRate.load(kRelaxed),
            effect.sampleCounter.load(kRelaxed), effect.mute.load(kRelaxed),
            effect.octave.load(kRelaxed),        effect.semitone.load(kRelaxed),
            effect.cents.load(kRelaxed),         effect.frequency.load(kRelaxed)};
  }

  /// Moves the oscillator's time to `counter`, as that many samples since
  /// Reset would (modulo 2^32).
  static void SetSampleCounter(PlugIn& effect, int32_t counter) noexcept {
    effect.sampleCounter.store(counter, std::memory_order_relaxed);
  }
};

}  // namespace quivlet
