// A host callback that answers what an effect asks and records every call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "sdk/TAEffect.h"

namespace qhost {

/// One call of the host callback, with copies of the records it pointed to.
struct HostCall {
  const void* effect = nullptr;
  int32_t message = 0;
  int32_t a = 0;
  intptr_t b = 0;
  /// Message 7: the 60-byte pin format record. Message 9: the 60-byte area
  /// as the host filled it. Message 27: the property descriptor.
  std::vector<uint8_t> record;
  /// Message 27: the detail record, as long as its own size word says.
  std::vector<uint8_t> detail;
};

/// The substitute host's side of the callback. An effect finds its recorder
/// through the hostInstance field of its header, so the recorder's address
/// must be passed as hostInstance to LoadEffect.
class HostRecorder {
 public:
  HostRecorder();

  /// The callback to hand to LoadEffect.
  static int32_t TA_CDECL Callback(TAEffect* effect, int32_t message, int32_t a, intptr_t b);

  // ---- Answers ------------------------------------------------------------
  int32_t pinTypeAnswer = ta::kPinFloat32;  ///< message 11, selector 0
  int32_t sampleRateAnswer = 48000;         ///< message 11, selector 1
  /// Message 9: the first `pinFormatFillBytes` bytes of this are copied into
  /// the effect's area (60 by default, as a host does).
  std::array<uint8_t, ta::kPinFormatRecordSize> pinFormatAnswer{};
  std::size_t pinFormatFillBytes = ta::kPinFormatRecordSize;
  int32_t reply = 0;  ///< reply to every other message

  /// Runs inside the callback after the call is recorded, without the
  /// recorder's lock held, so it may call back into the effect.
  std::function<void(const HostCall&)> onCall;

  // ---- Record ---------------------------------------------------------------
  /// Whether calls are recorded. Off, the callback answers without taking
  /// a lock or allocating, as a real-time thread needs.
  bool recording = true;
  std::vector<HostCall> Calls() const;
  std::vector<HostCall> CallsOf(int32_t message) const;
  std::size_t CallCount() const;
  void Clear();

 private:
  int32_t Answer(TAEffect* effect, int32_t message, int32_t a, intptr_t b);
  /// The answer to a call, and the pin format area filled (message 9).
  int32_t Reply(int32_t message, int32_t a, void* pointer) const;

  mutable std::mutex mutex_;
  std::vector<HostCall> calls_;
};

}  // namespace qhost
