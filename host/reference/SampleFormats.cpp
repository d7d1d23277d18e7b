/*
 * Finds sample formats by name in kFormats or by pin flag bits, and decides which flag
 * combinations a pin may have.
 */
#include "host/reference/SampleFormats.h"

namespace qhost::reference {

std::optional<SampleFormat> ParseFormat(std::string_view name) {
  for (const FormatInfo& info : kFormats) {
    if (name == info.name) return info.format;
  }
  return std::nullopt;
}

std::string FormatNames() {
  std::string out;
  for (const FormatInfo& info : kFormats) {
    if (!out.empty()) out += ", ";
    out += info.name;
  }
  return out;
}

std::optional<SampleFormat> FormatFromFlags(uint32_t flags) {
  // The order of the tests settles mixed flags: with both the int16 and float32 bits set, the
  // result is kInt16.
  if (flags & ta::kPinInt16) return SampleFormat::kInt16;
  if (flags & ta::kPinInt32) return SampleFormat::kInt32;
  if (flags & ta::kPinFloat32) return SampleFormat::kFloat32;
  if (flags & (ta::kPinFloat64 | ta::kPinFloat64Alt)) return SampleFormat::kFloat64;
  return std::nullopt;
}

bool AcceptsPinFormat(uint32_t f) {
  // This bit suffices alone; the other format bits also need a companion bit.
  if (f & ta::kPinFloat64Alt) return true;
  const bool companion = (f & (ta::kPinCompanionA | ta::kPinCompanionB)) != 0;
  const bool format =
      (f & (ta::kPinFloat64 | ta::kPinFloat32 | ta::kPinInt32 | ta::kPinInt16)) != 0;
  return companion && format;
}

}  // namespace qhost::reference
