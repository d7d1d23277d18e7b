// The four properties an instance registers, in the order it registers them:
// index, name, type code and value size, and the bytes of each descriptor and
// detail record as message 27 carries them.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/TARecords.h"

namespace qhost::reference {

/// Property indices.
inline constexpr int32_t kPropertyPinType = 0;
inline constexpr int32_t kPropertyMute = 1;
inline constexpr int32_t kPropertyFrequency = 2;
inline constexpr int32_t kPropertyPitch = 3;  ///< octave, semitone, cents

struct PropertyShape {
  int32_t index;
  const char* name;
  int32_t typeCode;
  int32_t valueSize;   ///< bytes
  int32_t more;        ///< message 27's first argument: 0 for the last one
  int32_t detailKind;  ///< 0: no detail record
};

/// In registration order.
inline constexpr PropertyShape kProperties[] = {
    {kPropertyPitch, "Octave - Semitones - Cents", ta::kValueTypeNotePosition, 24, 1,
     ta::kDetailKindEmpty},
    {kPropertyFrequency, "Frequency", ta::kValueTypeRange, 8, 1, ta::kDetailKindRange},
    {kPropertyMute, "Mute", ta::kValueTypeLabels, 4, 1, ta::kDetailKindLabels},
    {kPropertyPinType, "Pin Type", ta::kValueTypePinFormat, 60, 0, 0},
};

/// The property with this index, or null.
const PropertyShape* FindShape(int32_t index);

/// The descriptor's bytes up to its detail address (which only the sender
/// knows): the name zero-filled, the flag, type code, value size, index.
std::vector<uint8_t> DescriptorImage(const PropertyShape& shape);

/// The detail record of `kind` (ta::kDetailKindEmpty, Range or Labels) byte
/// for byte; empty for any other kind. Its size word equals its length.
std::vector<uint8_t> DetailImage(int32_t kind);

}  // namespace qhost::reference
