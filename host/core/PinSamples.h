// One pin's samples as the host holds them: a buffer in one of the sample
// formats, with the BufferRecord that points at it. Values go in and out as
// doubles through the host's conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "host/reference/SampleConversions.h"
#include "host/reference/SampleFormats.h"
#include "sdk/TARecords.h"

namespace qhost {

using reference::FormatInfo;
using reference::Info;
using reference::kFormats;
using reference::SampleFormat;

/// The storage of `sampleBytes` bytes of samples: a vector holds one byte
/// more, so that its data is never null, even without samples (a null data
/// pointer means "no data" to a module).
template <class Storage>
Storage MakePinStorage(std::size_t sampleBytes) {
  if constexpr (std::is_same_v<Storage, std::vector<uint8_t>>) {
    return Storage(sampleBytes + 1);
  } else {
    return Storage(sampleBytes);
  }
}

/// One pin's buffer for blocks of up to `capacity` samples, followed by
/// `guard` guard samples, with the BufferRecord that points at it. Its bytes
/// live in `Storage`: a zero-filled container of bytes made from a size,
/// with data() and size().
template <class Storage>
class BasicPinBuffer {
 public:
  BasicPinBuffer(SampleFormat format, std::size_t capacity, std::size_t guard = 0)
      : format_(format),
        samples_(capacity + guard),
        bytes_(MakePinStorage<Storage>(samples_ * Info(format).bytes)) {
    record_.data = bytes_.data();
    record_.flags = Info(format).flag;
    record_.unread = 0;
    record_.count = static_cast<int32_t>(capacity);
  }
  BasicPinBuffer(const BasicPinBuffer&) = delete;
  BasicPinBuffer& operator=(const BasicPinBuffer&) = delete;

  SampleFormat format() const { return format_; }
  ta::BufferRecord* record() { return &record_; }
  void* data() { return bytes_.data(); }
  const void* data() const { return bytes_.data(); }
  /// Every byte: the samples, then the guard samples.
  Storage& bytes() { return bytes_; }
  const Storage& bytes() const { return bytes_; }
  std::size_t sampleBytes() const { return Info(format_).bytes; }

  void SetCount(std::size_t count) { record_.count = static_cast<int32_t>(count); }
  double Get(std::size_t i) const { return reference::LoadSample(format_, bytes_.data(), i); }
  void Set(std::size_t i, double v) { reference::StoreHostSample(format_, bytes_.data(), i, v); }
  /// Sets every sample and guard sample to `v`.
  void Fill(double v) {
    for (std::size_t i = 0; i < samples_; ++i) Set(i, v);
  }
  /// Fills every sample and guard sample with one byte pattern.
  void FillBytes(uint8_t pattern) { std::memset(bytes_.data(), pattern, bytes_.size()); }

 private:
  SampleFormat format_;
  std::size_t samples_;  ///< capacity and guard samples
  Storage bytes_;
  ta::BufferRecord record_{};
};

/// A pin buffer on the heap.
using PinBuffer = BasicPinBuffer<std::vector<uint8_t>>;

}  // namespace qhost
