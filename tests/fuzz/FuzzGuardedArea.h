// The byte areas the fuzz target hands to the effect, with guard bytes on
// both sides, and the comparisons of an area with what it must hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

#if defined(__SANITIZE_ADDRESS__)
#define QFUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QFUZZ_ASAN 1
#endif
#endif

#if defined(QFUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#define QFUZZ_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QFUZZ_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QFUZZ_POISON(address, size) ((void)(address), (void)(size))
#define QFUZZ_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace qfuzz {

/// A byte area with guard bytes on both sides, checked after each call.
///
/// Areas live in a few fixed slots, taken and given back in stack order, so
/// that an action allocates nothing. Under AddressSanitizer everything of a
/// slot outside the area and its guards stays poisoned, so an access beyond
/// the guards is reported as it would be past the end of an allocation.
class GuardedArea {
 public:
  static constexpr std::size_t kGuard = 32;
  static constexpr uint8_t kGuardByte = 0xC3;

  /// `size` bytes of `fill`, `misalign` bytes off the slot's alignment, as
  /// a host's buffer may be.
  GuardedArea(std::size_t size, uint8_t fill, std::size_t misalign = 0)
      : size_(size), slot_(Take()), start_(kGuard + misalign) {
    QFUZZ_CHECK(size <= kMaxBlockBytes && misalign < kMaxMisalign, "area of %zu bytes", size);
    QFUZZ_UNPOISON(Span(), SpanSize());
    std::memset(Span(), kGuardByte, kGuard);
    std::memset(data(), fill, size);
    std::memset(data() + size, kGuardByte, kGuard);
  }
  ~GuardedArea() {
    QFUZZ_POISON(Span(), SpanSize());
    QFUZZ_CHECK(slot_ == used_ - 1, "areas given back out of order");
    --used_;
  }
  GuardedArea(const GuardedArea&) = delete;
  GuardedArea& operator=(const GuardedArea&) = delete;

  uint8_t* data() { return slots_[slot_].bytes + start_; }
  std::size_t size() const { return size_; }

  /// Fails, naming `what` and the first byte, where a guard byte changed.
  void CheckGuards(const char* what) const {
    const uint8_t* before = slots_[slot_].bytes + start_ - kGuard;
    const uint8_t* after = slots_[slot_].bytes + start_ + size_;
    if (std::memcmp(before, kGuardBytes.data(), kGuard) == 0 &&
        std::memcmp(after, kGuardBytes.data(), kGuard) == 0) {
      return;
    }
    for (std::size_t i = 0; i < kGuard; ++i) {
      QFUZZ_CHECK(before[i] == kGuardByte, "%s: byte %zd before the area written", what,
                  static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(kGuard));
      QFUZZ_CHECK(after[i] == kGuardByte, "%s: byte %zu past the area written", what, size_ + i);
    }
  }

 private:
  static constexpr std::size_t kMaxMisalign = 16;
  static constexpr std::size_t kSlotSize = kMaxBlockBytes + 2 * kGuard + kMaxMisalign;
  /// The most areas alive at once: a block's three, and three more while
  /// the kernels are checked on a copy of it.
  static constexpr int kSlots = 8;

  struct Slot {
    alignas(64) uint8_t bytes[kSlotSize];
  };
  static inline Slot slots_[kSlots];
  static inline int used_ = 0;
  static constexpr std::array<uint8_t, kGuard> kGuardBytes = [] {
    std::array<uint8_t, kGuard> bytes{};
    bytes.fill(kGuardByte);
    return bytes;
  }();

  static int Take() {
    static const bool poisoned = [] {
      QFUZZ_POISON(slots_, sizeof(slots_));
      return true;
    }();
    (void)poisoned;
    QFUZZ_CHECK(used_ < kSlots, "more than %d areas at once", kSlots);
    return used_++;
  }
  uint8_t* Span() { return slots_[slot_].bytes + start_ - kGuard; }
  std::size_t SpanSize() const { return size_ + 2 * kGuard; }

  std::size_t size_;
  int slot_;
  std::size_t start_;
};

/// A copy of a small area (a property value, a record), on the stack.
class SmallCopy {
 public:
  static constexpr std::size_t kCapacity = 64;
  SmallCopy(const uint8_t* from, std::size_t n) : size_(n) {
    QFUZZ_CHECK(n <= kCapacity, "copy of %zu bytes", n);
    std::memcpy(bytes_.data(), from, n);
  }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::array<uint8_t, kCapacity> bytes_;
};

/// Fails, naming the first bad byte, where `got` differs from `want`.
void CheckBytes(const char* what, const uint8_t* got, const uint8_t* want, std::size_t n);

/// Fails, naming the first bad byte, where `got` holds other than `fill`.
void CheckFilled(const char* what, const uint8_t* got, uint8_t fill, std::size_t n);

}  // namespace qfuzz
