// A host callback for tests that drive effects from several threads: it
// answers what an effect asks and counts messages, with no lock, so it adds
// no synchronisation between the threads that call the effect (a locking
// host would hide races from ThreadSanitizer).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "host/core/RawTable.h"
#include "sdk/TAEffect.h"

namespace qtest {

class LockFreeHost {
 public:
  explicit LockFreeHost(int32_t pinType = ta::kPinFloat32, int32_t sampleRate = 48000)
      : pinType_(pinType), sampleRate_(sampleRate) {
    const uint32_t flags = ta::kPinFloat32 | ta::kPinCompanionA;
    std::memcpy(pinFormat_.data() + offsetof(ta::PinFormatRecord, flags), &flags, sizeof(flags));
  }

  /// The callback to hand to LoadEffect, with this host as hostInstance.
  static int32_t TA_CDECL Callback(TAEffect* effect, int32_t message, int32_t a, intptr_t b) {
    auto* self = qhost::ReadAt<LockFreeHost*>(effect, ta::kOffsetHostInstance);
    self->total_.fetch_add(1, std::memory_order_relaxed);
    switch (message) {
      case ta::kMsgQuerySetting:
        return a == ta::kQueryPinType ? self->pinType_ : self->sampleRate_;
      case ta::kMsgReadPinFormat:
        std::memcpy(reinterpret_cast<void*>(b), self->pinFormat_.data(), self->pinFormat_.size());
        return 0;
      case ta::kMsgPropertyChanged:
        self->notices_.fetch_add(1, std::memory_order_relaxed);
        return 0;
      default:
        return 0;
    }
  }

  int64_t Total() const { return total_.load(); }
  int64_t Notices() const { return notices_.load(); }

 private:
  const int32_t pinType_;
  const int32_t sampleRate_;
  std::array<uint8_t, ta::kPinFormatRecordSize> pinFormat_{};
  std::atomic<int64_t> total_{0};
  std::atomic<int64_t> notices_{0};
};

}  // namespace qtest
