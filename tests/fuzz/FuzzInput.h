// Reading a fuzz input: the byte reader, and the generators that turn its
// bytes into the values, counts, flags and sample buffers of the actions.
// Most generators read a selector byte first: most selectors pick a value
// from a table of those that sit on a limit or break arithmetic, the rest
// read the value's raw bytes (scripts/make-fuzz-corpus.py writes raw values
// with selector 255, so that a seed does not depend on the tables).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "host/reference/SampleFormats.h"

namespace qfuzz {

/// Consumes the fuzz input; past its end every read gives zero bytes.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Done() const { return pos_ >= size_; }

  void Bytes(void* out, std::size_t n) {
    const std::size_t available = pos_ < size_ ? std::min(n, size_ - pos_) : 0;
    if (available > 0) std::memcpy(out, data_ + pos_, available);
    std::memset(static_cast<uint8_t*>(out) + available, 0, n - available);
    pos_ += available;
  }
  template <class T>
  T Raw() {
    T value;
    Bytes(&value, sizeof(value));
    return value;
  }
  uint8_t U8() { return Raw<uint8_t>(); }
  uint32_t U32() { return Raw<uint32_t>(); }
  bool Bit() { return (U8() & 1) != 0; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// The largest block the fuzzer sends, in samples (32 of the kernel's
/// chunks), and its size in bytes. Larger blocks render the same chunks
/// again, only more slowly: each costs as much as hundreds of short
/// actions, and the fuzzer would spend most of its time in them.
inline constexpr std::size_t kMaxCount = 2048;
inline constexpr std::size_t kMaxBlockBytes = kMaxCount * 8;

/// A double: mostly values that sit on a limit or break arithmetic, else raw bits.
double PickDouble(Input& in);

/// An int32: mostly small values, limits and common rates, else raw.
int32_t PickInt(Input& in);

/// Pin type flags: the recognised patterns and their neighbours, else raw.
uint32_t PickFlags(Input& in);

/// A pin index or direction: mostly 0, 1 or 2, else PickInt.
int32_t PickPinOrDirection(Input& in);

/// A property index: mostly the four properties and the one past them, else
/// PickInt.
int32_t PickIndex(Input& in);

/// The apply flag of SampleRateChanged and PinTypeChanged: mostly 1, else
/// 0, 1 or 2, else PickInt.
int32_t PickApplyFlag(Input& in);

/// A sample counter: large and wrapping values, else raw.
int32_t PickTime(Input& in);

/// A block's sample count. Mostly up to two of the kernel's 64-sample
/// chunks and one more sample, so that an input runs many actions quickly:
/// the counts around chunk edges up to four chunks, and two raw bytes taken
/// modulo 129. One selector in 256 gives kMaxCount, one more any count up to
/// it; a few give negative counts.
int32_t PickCount(Input& in);

/// The format samples of an input or output are laid out in: the block's,
/// or float64 where the output flags choose none.
inline qhost::reference::SampleFormat PinsOf(std::optional<qhost::reference::SampleFormat> f) {
  return f.value_or(qhost::reference::SampleFormat::kFloat64);
}

/// Fills an input buffer of `count` samples laid out in PinsOf(format): one
/// value repeated, or raw bytes continued by a generator, optionally
/// rewritten into moderate values of the format.
void FillInput(Input& in, std::optional<qhost::reference::SampleFormat> format, uint8_t* data,
               std::size_t count);

}  // namespace qfuzz
