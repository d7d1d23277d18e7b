// The inner loop of rendering, built from one source for three instruction
// sets (KernelIsa.h), the widest this processor runs chosen once when the
// module loads. Every build evaluates each sample with the same IEEE
// operations in the same order (no fused multiply-add), so all render the
// same bits; a wider one only does more samples per instruction.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/dsp/KernelIsa.h"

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

/// Whether this processor and its system run the build for `isa` (false
/// where it is not built).
bool Runs(KernelIsa isa) noexcept;

/// The widest build that runs here.
KernelIsa WidestIsa() noexcept;

/// The build for `isa` where it runs here, else the widest narrower one that
/// does.
template <class T>
Kernel<T> KernelFor(KernelIsa isa) noexcept;

/// The widest build that runs here: what Process renders with.
template <class T>
Kernel<T> FastestKernel() noexcept;

}  // namespace quivlet::dsp
