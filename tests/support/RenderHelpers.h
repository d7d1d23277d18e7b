// Blocks as a host hands them to Process, and the oscillator's expected
// output: the reference's argument and stores (host/reference) with the
// module's own scalar sine (plugin/dsp/Sine.h), the definition of the bits
// every build renders, itself checked against MPFR by sine_accuracy_tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "host/core/Operations.h"
#include "host/reference/Oscillator.h"
#include "host/reference/SampleConversions.h"
#include "plugin/dsp/Sine.h"
#include "sdk/TARecords.h"

namespace qtest {

/// One block: two input records ("phase", "ampl") and one output record
/// ("Out"), pointed to by the two arrays Process receives.
struct Block {
  ta::BufferRecord phase{};
  ta::BufferRecord ampl{};
  ta::BufferRecord out{};
  ta::BufferRecord* inputs[2] = {&phase, &ampl};
  ta::BufferRecord* outputs[1] = {&out};

  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  int32_t Process(void* effect) { return qhost::ops::Process(effect, inputs, outputs, 0); }
};

/// Renders `count` samples with a null output data pointer, which advances
/// the counter without writing; counts beyond INT32_MAX take several blocks.
inline void Advance(void* effect, uint32_t samples) {
  static double unread[1] = {0.0};
  Block block;
  block.phase.data = unread;
  block.ampl.data = unread;
  block.out.flags = ta::kPinFloat64;
  while (samples > 0) {
    const uint32_t step = std::min<uint32_t>(samples, std::numeric_limits<int32_t>::max());
    block.out.count = static_cast<int32_t>(step);
    ASSERT_EQ(block.Process(effect), 1);
    samples -= step;
  }
}

// ---- Expected output ------------------------------------------------------

/// The module's store of the product v in sample type T.
template <class T>
T ExpectedSample(double v) {
  namespace ref = qhost::reference;
  if constexpr (std::is_same_v<T, int16_t>) {
    return ref::StoreInt16(v);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return ref::StoreInt32(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return ref::StoreFloat32(v);
  } else {
    return v;
  }
}

/// The sample at counter value `counter`, from the reference's argument and
/// store and the module's own sine.
template <class T>
T Expected(uint32_t counter, int32_t rate, double frequency, T phase, T ampl) {
  const double arg = qhost::reference::Argument(static_cast<int32_t>(counter), rate, frequency,
                                                static_cast<double>(phase));
  return ExpectedSample<T>(quivlet::dsp::Sin(arg) * static_cast<double>(ampl));
}

/// Same bits (NaN included) for floats, same value for integers.
template <class T>
::testing::AssertionResult SameSample(T actual, T expected) {
  if (std::memcmp(&actual, &expected, sizeof(T)) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << +actual << ", expected " << +expected;
}

// ---- Output buffers with guard bytes --------------------------------------

/// Output storage pre-filled with a pattern, with guard bytes before and
/// after the payload; `offset` misaligns the payload on purpose.
class GuardedBuffer {
 public:
  static constexpr uint8_t kFill = 0xA5;
  static constexpr std::size_t kGuard = 32;

  explicit GuardedBuffer(std::size_t payloadBytes, std::size_t offset = 0)
      : storage_(kGuard + offset + payloadBytes + kGuard, kFill),
        start_(kGuard + offset),
        payload_(payloadBytes) {}

  void* data() { return storage_.data() + start_; }
  std::size_t payloadBytes() const { return payload_; }

  template <class T>
  T At(std::size_t i) const {
    T sample;
    std::memcpy(&sample, storage_.data() + start_ + i * sizeof(T), sizeof(T));
    return sample;
  }

  /// The byte at `i` counted from the payload's start (negative: before it).
  uint8_t Byte(std::ptrdiff_t i) const {
    return storage_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start_) + i)];
  }

  /// Succeeds when every byte outside [0, written) of the payload's start,
  /// guard bytes included, still holds the fill pattern.
  ::testing::AssertionResult UntouchedOutside(std::size_t written) const {
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      const bool inside = i >= start_ && i < start_ + written;
      if (!inside && storage_[i] != kFill) {
        return ::testing::AssertionFailure()
               << "byte " << static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(start_)
               << " (counted from the payload's start) was written; only [0, " << written
               << ") may be";
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  std::vector<uint8_t> storage_;
  std::size_t start_;
  std::size_t payload_;
};

}  // namespace qtest
