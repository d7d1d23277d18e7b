// The AVX-512 build of the render kernel laid out as it is (8 lanes a
// register, 2 registers at a time, arguments ahead) but run with AVX2
// instructions, so that its chunk loop and sine at that width are proven on
// processors without AVX-512 too.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/dsp/RenderBuilds.h"

#if QUIVLET_WIDE_KERNELS
#include <immintrin.h>

#include "plugin/dsp/RenderBlock.h"

namespace qtest {

/// The AVX-512 build's traits (8 lanes a register, 2 registers at a time,
/// arguments ahead as it computes them) with the generic load and store,
/// which AVX2 code can run: GCC's vector extensions give each 8-lane
/// operation as two 4-lane ones. What is left unproven where AVX-512 is
/// missing is its load and store instructions (SampleLoad.h,
/// SampleStoreAvx512.h), which the store and kernel tests check where it
/// is present.
struct Avx512LayoutOnAvx2 : quivlet::dsp::Avx512Build {
  template <class T>
  QUIVLET_LANE static quivlet::dsp::Doubles<kLanes> Load(const unsigned char* p) noexcept {
    return quivlet::dsp::LoadLanes<T, kLanes>(p);
  }
  template <class T>
  QUIVLET_LANE static void Store(const double* sines, const unsigned char* ampl, unsigned char* out,
                                 int32_t n) noexcept {
    quivlet::dsp::StoreScaledPortable<T>(sines, ampl, out, n);
  }
};

/// The chunk loop over Avx512LayoutOnAvx2, compiled for AVX2: a
/// quivlet::dsp::Kernel<T>.
template <class T>
__attribute__((target("avx2"), flatten)) uint32_t RenderAvx512LayoutOnAvx2(
    const unsigned char* phase, const unsigned char* ampl, unsigned char* out, int32_t count,
    uint32_t counter, double rate, const std::atomic<double>& frequency) noexcept {
  const uint32_t next = quivlet::dsp::RenderBlock<T, Avx512LayoutOnAvx2>(phase, ampl, out, count,
                                                                         counter, rate, frequency);
  _mm256_zeroupper();
  return next;
}

}  // namespace qtest

#endif
