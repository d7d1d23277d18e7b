// Loops of SLEEF's 1-ulp vector sine at the width of each kernel build, for
// comparison: Sleef_sind2_u10sse2, Sleef_sind4_u10avx2 and
// Sleef_sind8_u10avx512f. Each loop is in a file of its own, compiled for
// its instruction set (bench/CMakeLists.txt): SLEEF's entry points take and
// return vector registers, and sleef.h declares those of an instruction set
// only where the compiler targets it.
#pragma once

#include <cstdint>

#include "plugin/dsp/KernelIsa.h"

namespace qbench {

/// out[i] = sin(args[i]) for i < n (a multiple of the width) by SLEEF.
void SleefSinesSse2(const double* args, double* out, int32_t n) noexcept;
void SleefSinesAvx2(const double* args, double* out, int32_t n) noexcept;
void SleefSinesAvx512(const double* args, double* out, int32_t n) noexcept;

/// The loop at `isa`'s width, n a multiple of 8. Only where
/// quivlet::dsp::Runs(isa).
inline void SleefSines(quivlet::dsp::KernelIsa isa, const double* args, double* out,
                       int32_t n) noexcept {
  switch (isa) {
    case quivlet::dsp::KernelIsa::kSse2:
      return SleefSinesSse2(args, out, n);
    case quivlet::dsp::KernelIsa::kAvx2:
      return SleefSinesAvx2(args, out, n);
    case quivlet::dsp::KernelIsa::kAvx512:
      return SleefSinesAvx512(args, out, n);
  }
}

}  // namespace qbench
