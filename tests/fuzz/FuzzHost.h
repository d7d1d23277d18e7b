// The host side of a fuzz session: the callback the effect calls, its
// answers, and the log of the messages the effect sent during an action.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "sdk/TAEffect.h"
#include "tests/fuzz/FuzzCheck.h"

namespace qfuzz {

struct Message {
  int32_t message;
  int32_t a;
  intptr_t b;
};

/// Messages in a fixed array (no action sends more than four), so that
/// neither the log nor an expectation allocates.
class MessageLog {
 public:
  MessageLog() = default;
  MessageLog(std::initializer_list<Message> messages) {
    for (const Message& m : messages) push_back(m);
  }
  void push_back(const Message& m) {
    QFUZZ_CHECK(size_ < kCapacity, "more than %zu messages in one action", kCapacity);
    messages_[size_++] = m;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  const Message& operator[](std::size_t i) const { return messages_[i]; }

 private:
  static constexpr std::size_t kCapacity = 16;
  std::array<Message, kCapacity> messages_{};
  std::size_t size_ = 0;
};

struct Host {
  // Answers.
  int32_t pinTypeAnswer = 0x20;
  int32_t sampleRateAnswer = 48000;
  int32_t reply = 0;
  std::array<uint8_t, ta::kPinFormatRecordSize> pinFormat{};  ///< the host's current format
  std::size_t fillBytes = ta::kPinFormatRecordSize;           ///< message 9 fills this many
  /// Whether a change notice reads the properties back at once, as a host
  /// may.
  bool readBackOnNotice = false;

  // What the effect sent during the current action.
  MessageLog messages;
  // Property values read back from within change notices.
  bool readBack = false;
  double readFrequency = 0;
  std::array<double, 3> readPitch{};
  int32_t readMute = 0;
  void* effect = nullptr;
};

/// The callback handed to LoadEffect, with the Host as hostInstance:
/// records every message, checks its arguments (descriptors through the
/// oracle), and answers from the Host.
int32_t TA_CDECL HostAnswer(TAEffect* effect, int32_t message, int32_t a, intptr_t b);

/// Fails unless the effect sent exactly `want` during the action.
void CheckMessages(const char* what, const Host& host, const MessageLog& want);

}  // namespace qfuzz
