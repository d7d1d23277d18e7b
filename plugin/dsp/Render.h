// Rendering a block whatever the host's buffers: the fastest kernel when the
// output is separate from the inputs or is one of them, sample by sample in
// order when it overlaps an input at an offset, and for the shortest blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/dsp/RenderInOrder.h"
#include "plugin/dsp/RenderKernels.h"

namespace quivlet::dsp {

/// Whether the byte ranges [a, a + bytes) and [b, b + bytes) share a byte
/// without being the same range. Compares addresses as integers, which is
/// defined for buffers of unrelated objects.
inline bool OverlapsAtOffset(const void* a, const void* b, std::size_t bytes) noexcept {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  if (x == y) return false;
  return x < y ? y - x < bytes : x - y < bytes;
}

/// Blocks this short render in order, with the scalar sine: a kernel's work
/// for a block of a few samples is that of a whole register group, which
/// takes longer than the scalar sine of one or two samples.
inline constexpr int32_t kLongestInOrder = 2;

/// Renders `count` (> 0) samples of T as a Kernel does, for any buffers.
template <class T>
uint32_t Render(const unsigned char* phase, const unsigned char* ampl, unsigned char* out,
                int32_t count, uint32_t counter, double rate,
                const std::atomic<double>& frequency) noexcept {
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
  if (count <= kLongestInOrder || OverlapsAtOffset(out, phase, bytes) ||
      OverlapsAtOffset(out, ampl, bytes)) {
    return RenderInOrder<T>(phase, ampl, out, count, counter, rate, frequency);
  }
  return FastestKernel<T>()(phase, ampl, out, count, counter, rate, frequency);
}

}  // namespace quivlet::dsp
