// Rendering one sample after the other with the scalar sine: the reference
// the kernels agree with bit for bit, and the path for an output buffer that
// overlaps an input at an offset, where the order of reads and writes
// decides the result.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "plugin/dsp/Argument.h"
#include "plugin/dsp/SampleFormat.h"
#include "plugin/dsp/SampleStore.h"
#include "plugin/dsp/Sine.h"

namespace quivlet::dsp {

/// For i = 0 .. count - 1: reads phase[i] and ampl[i], writes out[i], in
/// that order, then goes on to i + 1. Same arguments and result as a Kernel;
/// the frequency is read for every sample.
template <class T>
uint32_t RenderInOrder(const unsigned char* phase, const unsigned char* ampl, unsigned char* out,
                       int32_t count, uint32_t counter, double rate,
                       const std::atomic<double>& frequency) noexcept {
  using S = Sample<T>;
  for (int32_t i = 0; i < count; ++i) {
    const double time = static_cast<int32_t>(counter + static_cast<uint32_t>(i));
    const double arg = Argument(time, rate, frequency.load(std::memory_order_relaxed),
                                S::ToDouble(LoadSample<T>(phase, i)));
    const T sample = S::FromDouble(Sin(arg) * S::ToDouble(LoadSample<T>(ampl, i)));
    std::memcpy(out + static_cast<std::size_t>(i) * sizeof(T), &sample, sizeof(T));
  }
  return counter + static_cast<uint32_t>(count);
}

}  // namespace quivlet::dsp
