// Memory the validator hands a module: every area lies flush against a page
// the process may neither read nor write, after its end or before its
// start, so that a module that reads or writes one byte beyond an area
// faults there and then instead of touching the validator's memory unseen.
// Which side is guarded is the run's choice (SetGuardSide): the runner runs
// each check once with the pages after the areas and once before them. An
// area freed becomes inaccessible until many more have been freed, so that
// a module that keeps a pointer into it and uses it later faults too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "host/validate/FaultText.h"

namespace qhost::validate {

enum class GuardSide {
  kAfterEnd,     ///< the area's last byte is followed by the inaccessible page
  kBeforeStart,  ///< the area's first byte follows the inaccessible page
};

/// The side of the areas made from now on.
void SetGuardSide(GuardSide side);
GuardSide CurrentGuardSide();

/// `size` zero bytes flush against an inaccessible page on the current
/// side, named by `label` (a text that outlives the area) where a fault
/// hits the page. Areas come from a pool of mappings, so that making one
/// costs no system call once the pool holds one of its size.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t size, const char* label = "a buffer the host passed");
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t& operator[](std::size_t i) { return data_[i]; }
  uint8_t operator[](std::size_t i) const { return data_[i]; }

  /// A copy of the bytes, to compare with later.
  operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }
  friend bool operator==(const GuardedBytes& a, const std::vector<uint8_t>& b) {
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }

  /// Renames the area for fault reports; `label` must outlive it.
  void SetLabel(const char* label);

 private:
  uint8_t* unit_;      ///< the mapping: guard page, data pages, guard page
  std::size_t pages_;  ///< its data pages
  uint8_t* data_;
  std::size_t size_;
  int slot_;  ///< in the registry fault reports read, or -1
};

/// One object of trivially copyable type T alone in a guarded area, for
/// values and records passed by address.
template <class T>
class Guarded {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit Guarded(const T& value = T{}, const char* label = "a value the host passed")
      : bytes_(sizeof(T), label) {
    new (bytes_.data()) T(value);
  }
  T* get() { return std::launder(reinterpret_cast<T*>(bytes_.data())); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(bytes_.data())); }
  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  GuardedBytes& bytes() { return bytes_; }

 private:
  GuardedBytes bytes_;
};

/// Makes the live area that holds `address` readable only, as a value the
/// host passes and the module must not write; returns the area's start to
/// pass to MakeWritable, or null where no live area holds it.
const void* MakeReadOnly(const void* address);
/// Ends MakeReadOnly of the area that starts at `area`.
void MakeWritable(const void* area);

/// Where `address` lies in the guard page of a live area, in a read-only
/// area or in one freed lately, appends that to `text` (", past the end of
/// the phase input's samples (40 bytes): at offset 40", ", in the pin
/// format record (60 bytes), which the host freed after the call that
/// passed it: at offset 4") and returns true. Safe in a signal handler.
bool DescribeGuardedAddress(uintptr_t address, FaultText& text);

}  // namespace qhost::validate
