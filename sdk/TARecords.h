// Records that cross the host boundary, with their sizes and offsets.
//
// All records are little-endian with 32-bit words. The 32-bit build uses the
// byte offsets that hosts rely on (checked below); a 64-bit build keeps every
// non-pointer field in the same order and width, with 8-byte pointers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ta {

inline constexpr bool kIs32Bit = sizeof(void*) == 4;

// ---- Text sizes -----------------------------------------------------------
inline constexpr std::size_t kEffectNameSize = 12;     ///< effect name field, zero-filled
inline constexpr std::size_t kPropertyNameSize = 280;  ///< property name and label fields
inline constexpr std::size_t kDetailTextSize = 16;     ///< text field of DetailEmpty

// ---- Pin type flags -------------------------------------------------------
inline constexpr uint32_t kPinInt16 = 0x08;        ///< 16-bit signed integer samples
inline constexpr uint32_t kPinInt32 = 0x04;        ///< 32-bit signed integer samples
inline constexpr uint32_t kPinFloat32 = 0x20;      ///< 32-bit float samples
inline constexpr uint32_t kPinFloat64 = 0x40;      ///< 64-bit float samples
inline constexpr uint32_t kPinFloat64Alt = 0x02;   ///< 64-bit float samples, the second code
inline constexpr uint32_t kPinCompanionA = 0x01;   ///< companion bit; its meaning is the host's
inline constexpr uint32_t kPinCompanionB = 0x100;  ///< companion bit; its meaning is the host's

// ---- Pin directions -------------------------------------------------------
inline constexpr int32_t kDirectionInput = 0;
inline constexpr int32_t kDirectionOutput = 1;

/// One pin's samples for one block. Owned by the host.
struct BufferRecord {
  void* data;       ///< sample data; null when the pin carries no data this block
  uint32_t flags;   ///< pin type flags of the samples
  uint32_t unread;  ///< the host's; an effect need not read it
  int32_t count;    ///< samples in the block
};

/// The host's 60-byte description of a pin format: the pin type flags, the
/// rest the host's own, passed on or copied whole.
inline constexpr std::size_t kPinFormatRecordSize = 60;
struct PinFormatRecord {
  uint32_t word0;
  uint32_t flags;  ///< pin type flags
  uint8_t opaque[kPinFormatRecordSize - 8];
};

/// Filled by GetPinFormat in the fields named here; the others keep what
/// the host had there. Their meaning is the host's.
struct PinFormatInfo {
  uint32_t word0;        ///< not written
  int32_t kind;          ///< kPinFormatInfoKind
  uint8_t flag;          ///< kPinFormatInfoFlag
  uint8_t untouched[3];  ///< not written
  int32_t pinType;       ///< the pin data type word
  int32_t pinTypeCopy;   ///< the pin data type word again
};
inline constexpr std::size_t kPinFormatInfoWrittenSize = 20;
inline constexpr int32_t kPinFormatInfoKind = 2;
inline constexpr uint8_t kPinFormatInfoFlag = 0;

/// Filled by TAMOLFDefProps when the host passes one; the words' meaning is
/// the host's.
struct DefaultProps {
  int32_t inputPins;   ///< number of input pins
  int32_t outputPins;  ///< number of output pins
  int32_t untouched;   ///< not written
  int32_t word12;      ///< kDefaultPropsWord12Value
  int32_t word16;      ///< kDefaultPropsWord16Value
};
inline constexpr int32_t kDefaultPropsWord12Value = 7;
inline constexpr int32_t kDefaultPropsWord16Value = 1;

// ---- Property descriptors (message 27) ------------------------------------
/// Value type codes of a descriptor, by the value and detail record they
/// come with; how the host presents each one is the host's.
inline constexpr int32_t kValueTypeRange = 7;          ///< a double; DetailRange
inline constexpr int32_t kValueTypeLabels = 9;         ///< a 32-bit choice; DetailLabels
inline constexpr int32_t kValueTypePinFormat = 10;     ///< a PinFormatRecord; no detail
inline constexpr int32_t kValueTypeNotePosition = 14;  ///< octave, semitone, cents; DetailEmpty

/// Detail record kinds.
inline constexpr int32_t kDetailKindEmpty = 6;
inline constexpr int32_t kDetailKindRange = 1;
inline constexpr int32_t kDetailKindLabels = 4;

struct PropertyDescriptor {
  char name[kPropertyNameSize];
  uint8_t flag;  ///< kPropertyDescriptorFlag
  uint8_t pad[3];
  int32_t typeCode;   ///< a kValueType code
  int32_t valueSize;  ///< bytes
  int32_t index;
  const void* detail;  ///< detail record or null
};
inline constexpr uint8_t kPropertyDescriptorFlag = 1;

/// Every detail record starts with its kind and its own size in bytes.
struct DetailHeader {
  int32_t kind;
  int32_t size;
};

/// kDetailKindEmpty. The fixed words' meaning is the host's.
struct DetailEmpty {
  int32_t kind;
  int32_t size;
  int32_t word8;
  uint8_t byte12;
  uint8_t pad13[3];
  char text[kDetailTextSize];
  uint8_t byte32;  ///< kDetailEmptyByte32Value
  uint8_t pad33[3];
  int32_t word36;  ///< kDetailEmptyWord36Value
};
inline constexpr uint8_t kDetailEmptyByte32Value = 2;
inline constexpr int32_t kDetailEmptyWord36Value = 20;

/// kDetailKindRange: the limits of a double value.
struct DetailRange {
  int32_t kind;
  int32_t size;
  uint8_t byte8;  ///< kDetailRangeByte8Value
  uint8_t pad9[3];
  int32_t word12;
  double upper;
  double lower;
};
inline constexpr uint8_t kDetailRangeByte8Value = 1;

/// kDetailKindLabels: the labels of a choice.
struct DetailLabels {
  int32_t kind;
  int32_t size;
  char first[kPropertyNameSize];
  char second[kPropertyNameSize];
  int32_t word568;
};

// ---- Sizes and offsets ----------------------------------------------------
inline constexpr std::size_t kBufferRecordSize = kIs32Bit ? 16 : 24;
inline constexpr std::size_t kPropertyDescriptorSize = kIs32Bit ? 300 : 304;

static_assert(sizeof(BufferRecord) == kBufferRecordSize);
static_assert(offsetof(BufferRecord, data) == 0);
static_assert(offsetof(BufferRecord, flags) == (kIs32Bit ? 4 : 8));
static_assert(offsetof(BufferRecord, unread) == (kIs32Bit ? 8 : 12));
static_assert(offsetof(BufferRecord, count) == (kIs32Bit ? 12 : 16));

static_assert(sizeof(PinFormatRecord) == kPinFormatRecordSize);
static_assert(offsetof(PinFormatRecord, flags) == 4);

static_assert(sizeof(PinFormatInfo) == kPinFormatInfoWrittenSize);
static_assert(offsetof(PinFormatInfo, kind) == 4);
static_assert(offsetof(PinFormatInfo, flag) == 8);
static_assert(offsetof(PinFormatInfo, pinType) == 12);
static_assert(offsetof(PinFormatInfo, pinTypeCopy) == 16);

static_assert(sizeof(DefaultProps) == 20);
static_assert(offsetof(DefaultProps, outputPins) == 4);
static_assert(offsetof(DefaultProps, untouched) == 8);
static_assert(offsetof(DefaultProps, word12) == 12);
static_assert(offsetof(DefaultProps, word16) == 16);

static_assert(sizeof(PropertyDescriptor) == kPropertyDescriptorSize);
static_assert(offsetof(PropertyDescriptor, flag) == 280);
static_assert(offsetof(PropertyDescriptor, typeCode) == 284);
static_assert(offsetof(PropertyDescriptor, valueSize) == 288);
static_assert(offsetof(PropertyDescriptor, index) == 292);
static_assert(offsetof(PropertyDescriptor, detail) == 296);

static_assert(sizeof(DetailEmpty) == 40);
static_assert(offsetof(DetailEmpty, word8) == 8);
static_assert(offsetof(DetailEmpty, byte12) == 12);
static_assert(offsetof(DetailEmpty, text) == 16);
static_assert(offsetof(DetailEmpty, byte32) == 32);
static_assert(offsetof(DetailEmpty, word36) == 36);

static_assert(sizeof(DetailRange) == 32);
static_assert(offsetof(DetailRange, byte8) == 8);
static_assert(offsetof(DetailRange, word12) == 12);
static_assert(offsetof(DetailRange, upper) == 16);
static_assert(offsetof(DetailRange, lower) == 24);

static_assert(sizeof(DetailLabels) == 572);
static_assert(offsetof(DetailLabels, first) == 8);
static_assert(offsetof(DetailLabels, second) == 288);
static_assert(offsetof(DetailLabels, word568) == 568);

}  // namespace ta
