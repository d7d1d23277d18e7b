// The four pin sample formats, their type flags, and conversions between a
// host's double signal and the samples in a pin buffer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/TARecords.h"

namespace qhost {

enum class SampleFormat { kInt16, kInt32, kFloat32, kFloat64 };

struct FormatInfo {
  SampleFormat format;
  const char* name;  ///< as written on the command line and in patches
  uint32_t flag;     ///< the BufferRecord type flag that selects it
  std::size_t bytes;
  double fullScale;  ///< amplitude of a full-scale signal in this format
  bool isInteger;
};

inline constexpr FormatInfo kFormats[] = {
    {SampleFormat::kInt16, "int16", ta::kPinInt16, 2, 32767.0, true},
    {SampleFormat::kInt32, "int32", ta::kPinInt32, 4, 2147483647.0, true},
    {SampleFormat::kFloat32, "float32", ta::kPinFloat32, 4, 1.0, false},
    {SampleFormat::kFloat64, "float64", ta::kPinFloat64, 8, 1.0, false},
};

inline const FormatInfo& Info(SampleFormat format) {
  return kFormats[static_cast<int>(format)];
}

inline std::optional<SampleFormat> ParseFormat(std::string_view name) {
  for (const FormatInfo& info : kFormats) {
    if (name == info.name) return info.format;
  }
  return std::nullopt;
}

/// "int16, int32, float32, float64", for messages.
inline std::string FormatNames() {
  std::string out;
  for (const FormatInfo& info : kFormats) {
    if (!out.empty()) out += ", ";
    out += info.name;
  }
  return out;
}

/// Converts a double to an integer of type I without undefined behaviour:
/// rounded to nearest, saturated at the type's limits, NaN gives 0.
template <class I>
I SaturateRound(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  constexpr double kMin = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<I>::max());
  if (r <= kMin) return std::numeric_limits<I>::min();
  if (r >= kMax) return std::numeric_limits<I>::max();
  return static_cast<I>(r);
}

/// Writes `value` as sample `i` of `data`, as the host would put it on a
/// pin: rounded and saturated for the integer formats.
inline void StoreSample(SampleFormat format, void* data, std::size_t i, double value) {
  auto* bytes = static_cast<unsigned char*>(data);
  switch (format) {
    case SampleFormat::kInt16: {
      const int16_t s = SaturateRound<int16_t>(value);
      std::memcpy(bytes + i * 2, &s, 2);
      break;
    }
    case SampleFormat::kInt32: {
      const int32_t s = SaturateRound<int32_t>(value);
      std::memcpy(bytes + i * 4, &s, 4);
      break;
    }
    case SampleFormat::kFloat32: {
      const float s = static_cast<float>(value);
      std::memcpy(bytes + i * 4, &s, 4);
      break;
    }
    case SampleFormat::kFloat64:
      std::memcpy(bytes + i * 8, &value, 8);
      break;
  }
}

/// Reads sample `i` of `data` as a double, unscaled.
inline double LoadSample(SampleFormat format, const void* data, std::size_t i) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  switch (format) {
    case SampleFormat::kInt16: {
      int16_t s;
      std::memcpy(&s, bytes + i * 2, 2);
      return s;
    }
    case SampleFormat::kInt32: {
      int32_t s;
      std::memcpy(&s, bytes + i * 4, 4);
      return s;
    }
    case SampleFormat::kFloat32: {
      float s;
      std::memcpy(&s, bytes + i * 4, 4);
      return s;
    }
    case SampleFormat::kFloat64: {
      double s;
      std::memcpy(&s, bytes + i * 8, 8);
      return s;
    }
  }
  return 0;
}

/// One pin's buffer for blocks of up to `capacity` samples, followed by
/// `guard` guard samples, with the BufferRecord that points at it.
class PinBuffer {
 public:
  PinBuffer(SampleFormat format, std::size_t capacity, std::size_t guard = 0)
      : format_(format),
        capacity_(capacity),
        guard_(guard),
        bytes_((capacity + guard) * Info(format).bytes + 1) {
    record_.data = bytes_.data();
    record_.flags = Info(format).flag;
    record_.unread = 0;
    record_.count = static_cast<int32_t>(capacity);
  }

  SampleFormat format() const { return format_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t guard() const { return guard_; }
  ta::BufferRecord* record() { return &record_; }
  void* data() { return bytes_.data(); }
  const void* data() const { return bytes_.data(); }
  /// Every byte: the samples, then the guard samples.
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::size_t sampleBytes() const { return Info(format_).bytes; }

  void SetCount(std::size_t count) { record_.count = static_cast<int32_t>(count); }
  double Get(std::size_t i) const { return LoadSample(format_, bytes_.data(), i); }
  void Set(std::size_t i, double v) { StoreSample(format_, bytes_.data(), i, v); }
  void Fill(double v) {
    for (std::size_t i = 0; i < capacity_ + guard_; ++i) Set(i, v);
  }
  /// Fills every sample and guard sample with one byte pattern.
  void FillBytes(uint8_t pattern) { std::memset(bytes_.data(), pattern, bytes_.size()); }

 private:
  SampleFormat format_;
  std::size_t capacity_;
  std::size_t guard_;
  std::vector<uint8_t> bytes_;
  ta::BufferRecord record_{};
};

}  // namespace qhost
