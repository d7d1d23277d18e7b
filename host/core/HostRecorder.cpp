/*
 * Answers an effect's callback messages from preset values and, while recording is on, keeps a
 * copy of each call and of the records it points to. Callback finds the recorder through the
 * effect and passes the call to Answer, which gets the result from Reply, copies the data, appends
 * the call under the mutex and then runs onCall. The readers take the same mutex and return
 * copies, so a caller's list stays valid while further calls arrive.
 */
#include "host/core/HostRecorder.h"

#include <algorithm>
#include <cstring>

#include "host/core/EntryObserver.h"
#include "host/core/RawTable.h"

namespace qhost {

namespace {

constexpr std::size_t kMaxDetailCopy = 4096;

std::vector<uint8_t> CopyBytes(const void* from, std::size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(from);
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace

HostRecorder::HostRecorder() {
  // A plausible pin format: 32-bit float with a companion bit.
  pinFormatAnswer.fill(0);
  const uint32_t flags = ta::kPinFloat32 | ta::kPinCompanionA;
  std::memcpy(pinFormatAnswer.data() + offsetof(ta::PinFormatRecord, flags), &flags, sizeof(flags));
}

int32_t TA_CDECL HostRecorder::Callback(TAEffect* effect, int32_t message, int32_t a, intptr_t b) {
  // The effect's header must already hold hostInstance when the module first calls back, even from
  // inside LoadEffect.
  auto* self = ReadAt<HostRecorder*>(effect, ta::kOffsetHostInstance);
  EntryObserver* const observer = ActiveEntryObserver();
  if (observer == nullptr) return self->Answer(effect, message, a, b);
  observer->HostCallBegin(effect, message, a, b);
  const int32_t result = self->Answer(effect, message, a, b);
  observer->HostCallEnd();
  return result;
}

int32_t HostRecorder::Reply(int32_t message, int32_t a, void* pointer) const {
  switch (message) {
    case ta::kMsgQuerySetting:
      // Any selector other than kQueryPinType gets the sample rate.
      return a == ta::kQueryPinType ? pinTypeAnswer : sampleRateAnswer;
    case ta::kMsgReadPinFormat:
      if (pointer != nullptr) {
        // A smaller pinFormatFillBytes leaves the tail of the effect's area untouched; a larger
        // one is capped at the array's size.
        std::memcpy(pointer, pinFormatAnswer.data(),
                    std::min(pinFormatFillBytes, pinFormatAnswer.size()));
      }
      return reply;
    default:
      return reply;
  }
}

int32_t HostRecorder::Answer(TAEffect* effect, int32_t message, int32_t a, intptr_t b) {
  void* pointer = reinterpret_cast<void*>(b);
  // Reply comes before the copying below, so a recorded kMsgReadPinFormat holds the area as
  // already filled.
  const int32_t result = Reply(message, a, pointer);
  if (!recording) return result;
  HostCall call;
  call.effect = effect;
  call.message = message;
  call.a = a;
  call.b = b;
  switch (message) {
    case ta::kMsgReadPinFormat:
    case ta::kMsgApplyPinFormat:
      if (pointer != nullptr) call.record = CopyBytes(pointer, ta::kPinFormatRecordSize);
      break;
    case ta::kMsgAddProperty:
      if (pointer != nullptr) {
        call.record = CopyBytes(pointer, ta::kPropertyDescriptorSize);
        const void* detail = ReadAt<const void*>(pointer, offsetof(ta::PropertyDescriptor, detail));
        if (detail != nullptr) {
          const auto size = ReadAt<int32_t>(detail, offsetof(ta::DetailHeader, size));
          // The size word is signed: 0 or -5 gives the header's size, and 10000 gives 4096.
          const std::size_t copy =
              std::clamp<std::size_t>(size > 0 ? static_cast<std::size_t>(size) : 0,
                                      sizeof(ta::DetailHeader), kMaxDetailCopy);
          call.detail = CopyBytes(detail, copy);
        }
      }
      break;
    default:
      break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  // Gets the local call, not the stored element, so a nested call or Clear cannot invalidate it.
  if (onCall) onCall(call);
  return result;
}

std::vector<HostCall> HostRecorder::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<HostCall> HostRecorder::CallsOf(int32_t message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HostCall> out;
  for (const HostCall& call : calls_) {
    if (call.message == message) out.push_back(call);
  }
  return out;
}

std::size_t HostRecorder::CallCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}

void HostRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

}  // namespace qhost
