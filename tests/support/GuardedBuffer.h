// Output storage with guard bytes on both sides, to show what Process wrote
// and where.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qtest {

/// Storage pre-filled with a pattern, with guard bytes before and after the
/// payload; `offset` misaligns the payload on purpose.
class GuardedBuffer {
 public:
  static constexpr uint8_t kFill = 0xA5;
  static constexpr std::size_t kGuard = 32;

  explicit GuardedBuffer(std::size_t payloadBytes, std::size_t offset = 0)
      : storage_(kGuard + offset + payloadBytes + kGuard, kFill), start_(kGuard + offset) {}

  void* data() { return storage_.data() + start_; }

  template <class T>
  T At(std::size_t i) const {
    T sample;
    std::memcpy(&sample, storage_.data() + start_ + i * sizeof(T), sizeof(T));
    return sample;
  }

  /// The byte at `i` counted from the payload's start.
  uint8_t Byte(std::size_t i) const { return storage_[start_ + i]; }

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
};

}  // namespace qtest
