// The effect's pins, their reported format, the pin-format test, and the
// host's news of a new sample rate or pin data type.
#include <cstring>

#include "plugin/PlugIn.h"

namespace quivlet {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Format kinds: bit 0x02 alone, or a companion bit with a sample type bit.
constexpr uint32_t kCompanionBits = ta::kPinCompanionA | ta::kPinCompanionB;
constexpr uint32_t kSampleTypeBits =
    ta::kPinFloat64 | ta::kPinFloat32 | ta::kPinInt32 | ta::kPinInt16;

template <class T>
void StoreAt(void* object, std::size_t offset, T value) noexcept {
  std::memcpy(static_cast<unsigned char*>(object) + offset, &value, sizeof(value));
}

}  // namespace

bool TA_METHOD PlugIn::GetPinName(int32_t pin, int32_t direction, char* buffer) noexcept {
  const char* name = nullptr;
  if (direction == ta::kDirectionInput && pin == 0) {
    name = "phase";
  } else if (direction == ta::kDirectionInput && pin == 1) {
    name = "ampl";
  } else if (direction == ta::kDirectionOutput && pin == 0) {
    name = "Out";
  } else {
    return false;
  }
  std::memcpy(buffer, name, std::strlen(name) + 1);
  return true;
}

int32_t TA_METHOD PlugIn::GetPinFormat(int32_t, int32_t direction,
                                       ta::PinFormatInfo* info) noexcept {
  if (direction != ta::kDirectionInput && direction != ta::kDirectionOutput) return -1;
  // Field by field: the host's record may be unaligned, and the bytes
  // between the fields are the host's.
  const int32_t type = pinType.load(kRelaxed);
  StoreAt(info, offsetof(ta::PinFormatInfo, kind), ta::kPinFormatInfoKind);
  StoreAt(info, offsetof(ta::PinFormatInfo, flag), ta::kPinFormatInfoFlag);
  StoreAt(info, offsetof(ta::PinFormatInfo, pinType), type);
  StoreAt(info, offsetof(ta::PinFormatInfo, pinTypeCopy), type);
  return direction;
}

int32_t PlugIn::OfferPinFormat(FpGuard& env, const void* record) noexcept {
  uint32_t flags;
  std::memcpy(&flags,
              static_cast<const unsigned char*>(record) + offsetof(ta::PinFormatRecord, flags),
              sizeof(flags));
  const bool accepted = (flags & ta::kPinFloat64Alt) != 0 ||
                        ((flags & kCompanionBits) != 0 && (flags & kSampleTypeBits) != 0);
  if (accepted) {
    // The host applies the format and reports the new type later through
    // PinTypeChanged; pinType stays as it is until then.
    CallHost(env, ta::kMsgApplyPinFormat, 0, reinterpret_cast<intptr_t>(record));
    CallHost(env, ta::kMsgPropertyChanged, kPropertyPinType, 0);
  }
  return 0;
}

int32_t TA_METHOD PlugIn::RequestPinFormat(int32_t, int32_t, ta::PinFormatRecord* record) noexcept {
  FpGuard env;
  return OfferPinFormat(env, record);
}

void TA_METHOD PlugIn::SampleRateChanged(int32_t rate, int32_t applyFlag) noexcept {
  const FpGuard env;
  if (applyFlag != 1) return;
  if (rate != sampleRate.load(kRelaxed)) sampleRate.store(rate, kRelaxed);
}

void TA_METHOD PlugIn::PinTypeChanged(int32_t type, int32_t applyFlag) noexcept {
  FpGuard env;
  if (applyFlag != 1 || type == pinType.load(kRelaxed)) return;
  pinType.store(type, kRelaxed);
  CallHost(env, ta::kMsgPropertyChanged, kPropertyPinType, 0);
}

}  // namespace quivlet
