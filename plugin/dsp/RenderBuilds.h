// What differs between the render kernel's builds (RenderKernels.cpp), as
// the traits RenderBlock.h is written over: lanes per register, registers the
// sine runs side by side, whether the arguments of the next registers are
// computed beside the present ones' sines, and the instruction set's own
// load of the phase input and store of the output.
#pragma once

#include <cstdint>

#include "plugin/dsp/Lanes.h"
#include "plugin/dsp/SampleLoad.h"
#include "plugin/dsp/SampleStore.h"
#include "plugin/dsp/SampleStoreAvx512.h"

namespace quivlet::dsp {

/// In 64-bit mode there are 16 vector registers (32 with AVX-512), in 32-bit
/// mode 8.
inline constexpr bool kManyRegisters = sizeof(void*) == 8;

/// The builds' layouts are chosen by measurement (docs/numerics.md,
/// "Benchmarks"): with 8 registers, four at a time or the arguments
/// alongside spill more than they gain; with 16 (AVX2 in 64-bit mode), two
/// at a time are faster than four, which spill; with 32 (AVX-512 in 64-bit
/// mode), four at a time are faster than two or eight.
struct Sse2Build {
  static constexpr int kLanes = 2;
  static constexpr int kParts = 2;
  static constexpr bool kArgumentsAhead = false;
  template <class T>
  QUIVLET_LANE static Doubles<kLanes> Load(const unsigned char* p) noexcept {
#if QUIVLET_HAVE_VECTOR_LOADS
    return LoadSse2<T>(p);
#else
    return LoadLanes<T, kLanes>(p);
#endif
  }
  template <class T>
  QUIVLET_LANE static void Store(const double* sines, const unsigned char* ampl, unsigned char* out,
                                 int32_t n) noexcept {
    StoreScaled<T>(sines, ampl, out, n);
  }
};

#if QUIVLET_HAVE_AVX2_STORE
#define QUIVLET_WIDE_KERNELS 1

struct Avx2Build {
  static constexpr int kLanes = 4;
  static constexpr int kParts = 2;
  static constexpr bool kArgumentsAhead = kManyRegisters;
  template <class T>
  QUIVLET_LANE static Doubles<kLanes> Load(const unsigned char* p) noexcept {
    return LoadAvx2<T>(p);
  }
  template <class T>
  QUIVLET_LANE static void Store(const double* sines, const unsigned char* ampl, unsigned char* out,
                                 int32_t n) noexcept {
    StoreScaledAvx2<T>(sines, ampl, out, n);
  }
};

struct Avx512Build {
  static constexpr int kLanes = 8;
  static constexpr int kParts = kManyRegisters ? 4 : 2;
  static constexpr bool kArgumentsAhead = kManyRegisters;
  template <class T>
  QUIVLET_LANE static Doubles<kLanes> Load(const unsigned char* p) noexcept {
    return LoadAvx512<T>(p);
  }
  template <class T>
  QUIVLET_LANE static void Store(const double* sines, const unsigned char* ampl, unsigned char* out,
                                 int32_t n) noexcept {
    StoreScaledAvx512<T>(sines, ampl, out, n);
  }
};

#else
#define QUIVLET_WIDE_KERNELS 0
#endif

}  // namespace quivlet::dsp
