// The four pin sample formats and their type flags: which format a block's
// output flags choose, and which flags a pin format offer must carry to be
// accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/TARecords.h"

namespace qhost::reference {

enum class SampleFormat { kInt16, kInt32, kFloat32, kFloat64 };

struct FormatInfo {
  SampleFormat format;
  const char* name;  ///< as written on the command line and in patches
  uint32_t flag;     ///< the BufferRecord type flag that selects it
  std::size_t bytes;
  double fullScale;  ///< amplitude of a full-scale signal in this format
  bool isInteger;
};

/// In the order of SampleFormat.
inline constexpr FormatInfo kFormats[] = {
    {SampleFormat::kInt16, "int16", ta::kPinInt16, 2, 32767.0, true},
    {SampleFormat::kInt32, "int32", ta::kPinInt32, 4, 2147483647.0, true},
    {SampleFormat::kFloat32, "float32", ta::kPinFloat32, 4, 1.0, false},
    {SampleFormat::kFloat64, "float64", ta::kPinFloat64, 8, 1.0, false},
};

inline const FormatInfo& Info(SampleFormat format) {
  return kFormats[static_cast<int>(format)];
}

/// The format named `name` (kFormats' names), or nullopt.
std::optional<SampleFormat> ParseFormat(std::string_view name);

/// "int16, int32, float32, float64", for messages.
std::string FormatNames();

/// The format a module renders for output flags `flags`: the first group
/// present in the order int16, int32, float32, float64 (0x40 or 0x02);
/// nullopt when none is.
std::optional<SampleFormat> FormatFromFlags(uint32_t flags);

/// Whether a pin format offer (RequestPinFormat, or SetProperty of the pin
/// type) with these flags is accepted: 0x02 alone suffices; otherwise a
/// companion bit (0x01 or 0x100) with a format bit (0x04, 0x08, 0x20, 0x40).
bool AcceptsPinFormat(uint32_t flags);

}  // namespace qhost::reference
