// Construction of the effect and its small host-facing operations.
#include "plugin/PlugIn.h"

#include <cstddef>
#include <cstring>

namespace quivlet {

namespace {

/// Where a field of alignment `align` goes after one that ends at `end`.
constexpr std::size_t NextField(std::size_t end, std::size_t align) {
  return (end + align - 1) / align * align;
}

}  // namespace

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
  // The state is laid out as declared, straight after the header, on every
  // build. offsetof on a class with a table pointer is the compiler's
  // extension (see sdk/TAEffect.cpp); it needs the private access it has here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr std::size_t kInt = sizeof(int32_t);
  constexpr std::size_t kDouble = sizeof(double);
  constexpr std::size_t kDoubleAlign = alignof(std::atomic<double>);
  static_assert(offsetof(PlugIn, pinType) == ta::kHeaderSize);
  static_assert(offsetof(PlugIn, sampleRate) == offsetof(PlugIn, pinType) + kInt);
  static_assert(offsetof(PlugIn, sampleCounter) == offsetof(PlugIn, sampleRate) + kInt);
  static_assert(offsetof(PlugIn, mute) == offsetof(PlugIn, sampleCounter) + kInt);
  static_assert(offsetof(PlugIn, octave) == NextField(offsetof(PlugIn, mute) + kInt, kDoubleAlign));
  static_assert(offsetof(PlugIn, semitone) == offsetof(PlugIn, octave) + kDouble);
  static_assert(offsetof(PlugIn, cents) == offsetof(PlugIn, semitone) + kDouble);
  static_assert(offsetof(PlugIn, frequency) == offsetof(PlugIn, cents) + kDouble);
#pragma GCC diagnostic pop
  FpGuard env;
  pinType.store(CallHost(env, ta::kMsgQuerySetting, ta::kQueryPinType, 1),
                std::memory_order_relaxed);
  sampleRate.store(CallHost(env, ta::kMsgQuerySetting, ta::kQuerySampleRate, 1),
                   std::memory_order_relaxed);
}

void* TA_METHOD PlugIn::Destroy(uint32_t flags) noexcept {
  // The guard lives on the stack, not in the object it outlives.
  const FpGuard env;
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
