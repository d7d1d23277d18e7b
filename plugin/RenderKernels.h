// The inner loop of rendering, in two builds of the same source: one for
// the baseline instruction set and one for processors with AVX2, chosen once
// when the module loads. Both evaluate each sample with the same IEEE
// operations in the same order (no fused multiply-add), so they produce the
// same bits; the wider one only does more samples per instruction.
#pragma once

#include <atomic>
#include <cstdint>

namespace quivlet::render {

/// Renders `count` (> 0) samples of type T (int16_t, int32_t, float or
/// double) from time `counter` and returns the counter after the last one.
/// The frequency is read once per chunk of samples.
template <class T>
using Kernel = uint32_t (*)(const unsigned char* phase, const unsigned char* ampl,
                            unsigned char* out, int32_t count, uint32_t counter, double rate,
                            const std::atomic<double>& frequency) noexcept;

/// The baseline build of the kernel, or the AVX2 build when `avx2` is true
/// and this processor has AVX2 (the baseline otherwise).
template <class T>
Kernel<T> KernelFor(bool avx2) noexcept;

/// Whether this processor runs the AVX2 build (false where it does not exist).
bool HaveAvx2() noexcept;

}  // namespace quivlet::render
