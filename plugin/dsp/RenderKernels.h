// The inner loop of rendering, built from one source for two instruction
// sets: SSE2 (2 lanes a register, the baseline of every x86 build) and AVX2
// (4 lanes a register), chosen once when the module loads from what the
// processor reports. Both evaluate each sample with the same IEEE operations
// in the same order (no fused multiply-add), so they render the same bits;
// the wider one only does more samples per instruction.
#pragma once

#include <atomic>
#include <cstdint>

namespace quivlet::dsp {

/// Renders `count` (> 0) samples of type T (int16_t, int32_t, float or
/// double) from time `counter` and returns the counter after the last one.
/// `rate` in samples per second; the frequency (Hz) is read once per chunk
/// of 64 samples. The output may be one of the inputs (same address) but
/// must not overlap them otherwise (see Render.h).
template <class T>
using Kernel = uint32_t (*)(const unsigned char* phase, const unsigned char* ampl,
                            unsigned char* out, int32_t count, uint32_t counter, double rate,
                            const std::atomic<double>& frequency) noexcept;

/// The baseline (SSE2) build of the kernel, or the AVX2 build when `avx2` is
/// true and this processor has AVX2 (the baseline otherwise).
template <class T>
Kernel<T> KernelFor(bool avx2) noexcept;

/// Whether this processor runs the AVX2 build (false where it does not exist).
bool HaveAvx2() noexcept;

}  // namespace quivlet::dsp
