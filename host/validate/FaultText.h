// A line of text built in a fixed buffer without allocating, formatting or
// locking anything, so that a signal or exception handler can write it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qhost::validate {

class FaultText {
 public:
  static constexpr std::size_t kCapacity = 1024;

  FaultText& Add(const char* text) {
    while (text != nullptr && *text != '\0') Put(*text++);
    return *this;
  }
  FaultText& Decimal(int64_t value) {
    // Through the unsigned magnitude, which holds INT64_MIN's too.
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
      Put('-');
      magnitude = ~magnitude + 1;
    }
    return Unsigned(magnitude);
  }
  FaultText& Unsigned(uint64_t value) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) Put(digits[--n]);
    return *this;
  }
  FaultText& Hex(uint64_t value) {
    Add("0x");
    bool leading = true;
    for (int shift = 60; shift >= 0; shift -= 4) {
      const unsigned digit = static_cast<unsigned>(value >> shift) & 0xF;
      if (digit == 0 && leading && shift != 0) continue;
      leading = false;
      Put("0123456789abcdef"[digit]);
    }
    return *this;
  }

  const char* text() const { return text_; }
  std::size_t size() const { return size_; }

 private:
  void Put(char c) {
    if (size_ + 1 < kCapacity) {
      text_[size_++] = c;
      text_[size_] = '\0';
    }
  }

  char text_[kCapacity] = {};
  std::size_t size_ = 0;
};

}  // namespace qhost::validate
