// The effect's four properties: their descriptors for the host, and reading
// and writing their values by index.
#include <cfloat>
#include <cstring>

#include "plugin/PlugIn.h"

namespace quivlet {

namespace {

// Relaxed order is enough here because each access stands on its own: no field's value is used to
// publish another's.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Value sizes of the properties.
constexpr int32_t kSizePinFormat = static_cast<int32_t>(ta::kPinFormatRecordSize);
constexpr int32_t kSizeMute = sizeof(int32_t);
constexpr int32_t kSizeFrequency = sizeof(double);
// 24 bytes: octave, semitone and cents in that order, the layout GetProperty copies out.
constexpr int32_t kSizeNotePosition = 3 * sizeof(double);

// Every record is built on the stack, zero-filled first (the structs have
// explicit padding members, so clearing them leaves no byte unset), and
// lives only until the host returns from message 27.
template <class Record>
void Clear(Record& record) noexcept {
  std::memset(&record, 0, sizeof(record));
}

template <std::size_t N>
void CopyText(char (&field)[N], const char* text) noexcept {
  static_assert(N > 0);
  // Copies at most N - 1 characters, so the last byte stays the zero that Clear put there; the
  // field must be cleared first. Longer text is cut.
  std::strncpy(field, text, N - 1);
}

// Stores the `detail` pointer, not a copy, so the detail record must still be alive when the
// descriptor is sent. The name is copied.
void FillDescriptor(ta::PropertyDescriptor& descriptor, const char* name, int32_t typeCode,
                    int32_t valueSize, int32_t index, const void* detail) noexcept {
  Clear(descriptor);
  CopyText(descriptor.name, name);
  descriptor.flag = ta::kPropertyDescriptorFlag;
  descriptor.typeCode = typeCode;
  descriptor.valueSize = valueSize;
  descriptor.index = index;
  descriptor.detail = detail;
}

template <class T>
T LoadFrom(const void* source) noexcept {
  T value;
  std::memcpy(&value, source, sizeof(value));
  return value;
}

}  // namespace

// One descriptor is refilled for each message, and each detail record lives in its own block, so
// `send` has to run before that block closes. No FpGuard is held here, hence SendToHost directly
// instead of CallHost.
void TA_METHOD PlugIn::RegisterProperties() noexcept {
  ta::PropertyDescriptor descriptor;
  // `more` is 1 for the first three descriptors and 0 for the last, so reordering or adding a
  // property must keep the 0 at the end.
  const auto send = [&](int32_t more) {
    SendToHost(ta::kMsgAddProperty, more, reinterpret_cast<intptr_t>(&descriptor));
  };

  {
    ta::DetailEmpty detail;
    Clear(detail);
    detail.kind = ta::kDetailKindEmpty;
    detail.size = sizeof(detail);
    detail.byte32 = ta::kDetailEmptyByte32Value;
    detail.word36 = ta::kDetailEmptyWord36Value;
    FillDescriptor(descriptor, "Octave - Semitones - Cents", ta::kValueTypeNotePosition,
                   kSizeNotePosition, kPropertyPitch, &detail);
    send(1);
  }
  {
    ta::DetailRange detail;
    Clear(detail);
    detail.kind = ta::kDetailKindRange;
    detail.size = sizeof(detail);
    detail.byte8 = ta::kDetailRangeByte8Value;
    detail.upper = DBL_MAX;
    detail.lower = 0.0;
    FillDescriptor(descriptor, "Frequency", ta::kValueTypeRange, kSizeFrequency, kPropertyFrequency,
                   &detail);
    send(1);
  }
  {
    ta::DetailLabels detail;
    Clear(detail);
    detail.kind = ta::kDetailKindLabels;
    detail.size = sizeof(detail);
    CopyText(detail.first, "ON");
    CopyText(detail.second, "OFF");
    FillDescriptor(descriptor, "Mute", ta::kValueTypeLabels, kSizeMute, kPropertyMute, &detail);
    send(1);
  }
  // Refilling also replaces the pointer to the Mute detail, whose block has ended.
  FillDescriptor(descriptor, "Pin Type", ta::kValueTypePinFormat, kSizePinFormat, kPropertyPinType,
                 nullptr);
  send(0);
}

void TA_METHOD PlugIn::SetProperty(int32_t index, void* value, int32_t) noexcept {
  FpGuard env;
  switch (index) {
    case kPropertyPinType:
      // The record is passed on by address and pinType is not written here.
      OfferPinFormat(env, value);
      break;
    case kPropertyMute: {
      const auto next = LoadFrom<int32_t>(value);
      // Setting the stored value again sends no notice. Going from 1 to 2 does, though both mute.
      // The store comes before the notice, so a host that reads the property back while handling
      // it gets the new value.
      if (next == mute.load(kRelaxed)) break;
      mute.store(next, kRelaxed);
      CallHost(env, ta::kMsgPropertyChanged, kPropertyMute, 0);
      break;
    }
    case kPropertyFrequency:
      SetFrequency(env, LoadFrom<double>(value));
      break;
    case kPropertyPitch:
      // Gets the raw pointer, not loaded values, because SetPitch writes limited components back
      // through it; the host's buffer must be writable.
      SetPitch(env, value);
      break;
    default:
      break;
  }
}

int32_t TA_METHOD PlugIn::GetProperty(int32_t index, void* destination) noexcept {
  FpGuard env;
  // The destination needs room for the property's full value size: 4 bytes for mute, 8 for
  // frequency, 24 for pitch.
  auto* out = static_cast<unsigned char*>(destination);
  switch (index) {
    case kPropertyPinType: {
      // The host keeps the pin format; ask it into an area of this call.
      // Cleared first, so a host that fills less still yields defined bytes.
      unsigned char scratch[ta::kPinFormatRecordSize];
      std::memset(scratch, 0, sizeof(scratch));
      // The host's result is not consulted: whatever it left in the area is copied and 1 is
      // returned.
      CallHost(env, ta::kMsgReadPinFormat, 0, reinterpret_cast<intptr_t>(scratch));
      std::memcpy(out, scratch, sizeof(scratch));
      return 1;
    }
    case kPropertyMute: {
      const int32_t value = mute.load(kRelaxed);
      std::memcpy(out, &value, sizeof(value));
      return 1;
    }
    case kPropertyFrequency: {
      const double value = frequency.load(kRelaxed);
      std::memcpy(out, &value, sizeof(value));
      return 1;
    }
    case kPropertyPitch: {
      const double values[3] = {octave.load(kRelaxed), semitone.load(kRelaxed),
                                cents.load(kRelaxed)};
      std::memcpy(out, values, sizeof(values));
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace quivlet
