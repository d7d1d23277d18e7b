// Construction of the effect and its small host-facing operations.
#include "plugin/PlugIn.h"

#include <cstring>

namespace quivlet {

static_assert(sizeof(kEffectName) <= ta::kEffectNameSize);

void WriteEffectName(char* field) noexcept {
  std::memset(field, 0, ta::kEffectNameSize);
  std::memcpy(field, kEffectName, sizeof(kEffectName) - 1);
}

// The table of operations is PlugIn's once the member initialisers run, so
// the host already sees the final object when it answers the two queries.
PlugIn::PlugIn(ta::HostCallback callback, void* instance, int32_t param) noexcept
    : TAEffect(callback, instance, param),
      pinType(0),
      sampleRate(0),
      sampleCounter(0),
      mute(0),
      octave(4.0),
      semitone(9.0),
      cents(-0.0),
      frequency(440.0) {
  pinType.store(SendToHost(ta::kMsgQuerySetting, ta::kQueryPinType, 1), std::memory_order_relaxed);
  sampleRate.store(SendToHost(ta::kMsgQuerySetting, ta::kQuerySampleRate, 1),
                   std::memory_order_relaxed);
}

void* TA_METHOD PlugIn::Destroy(uint32_t flags) noexcept {
  return ta::DestroyAs(this, flags);
}

void TA_METHOD PlugIn::GetName(char* buffer) noexcept {
  WriteEffectName(buffer);
}

int32_t TA_METHOD PlugIn::RelayMessage2(int32_t, intptr_t) noexcept {
  return NotifyHost129();
}

int32_t TA_METHOD PlugIn::RelayMessage3(int32_t, intptr_t) noexcept {
  return NotifyHost130();
}

}  // namespace quivlet
