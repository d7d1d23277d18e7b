// The render kernel's builds: the chunk loop (RenderBlock.h) instantiated
// for each instruction set's traits (RenderBuilds.h) in a function compiled
// for that set, and the choice, made once while the module loads, of the
// widest this processor runs.
#include "plugin/dsp/RenderKernels.h"

#include <type_traits>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "plugin/dsp/RenderBlock.h"
#include "plugin/dsp/RenderBuilds.h"

namespace quivlet::dsp {

namespace {

template <class T>
uint32_t RenderSse2(const unsigned char* phase, const unsigned char* ampl, unsigned char* out,
                    int32_t count, uint32_t counter, double rate,
                    const std::atomic<double>& frequency) noexcept {
  return RenderBlock<T, Sse2Build>(phase, ampl, out, count, counter, rate, frequency);
}

#if QUIVLET_WIDE_KERNELS

// Neither AVX2 nor AVX-512 Foundation implies FMA, and -ffp-contract=off
// keeps every product and sum separately rounded here as in the baseline
// (scripts/check-no-fma.sh shows it on the built module). Each kernel
// returns with the registers' upper halves cleared, whatever the compiler
// chose inside: the host's SSE code after Process would otherwise wait on
// them.
template <class T>
__attribute__((target("avx2"), flatten)) uint32_t RenderAvx2(
    const unsigned char* phase, const unsigned char* ampl, unsigned char* out, int32_t count,
    uint32_t counter, double rate, const std::atomic<double>& frequency) noexcept {
  const uint32_t next =
      RenderBlock<T, Avx2Build>(phase, ampl, out, count, counter, rate, frequency);
  _mm256_zeroupper();
  return next;
}

template <class T>
__attribute__((target("avx512f"), flatten)) uint32_t RenderAvx512(
    const unsigned char* phase, const unsigned char* ampl, unsigned char* out, int32_t count,
    uint32_t counter, double rate, const std::atomic<double>& frequency) noexcept {
  const uint32_t next =
      RenderBlock<T, Avx512Build>(phase, ampl, out, count, counter, rate, frequency);
  _mm256_zeroupper();
  return next;
}

#endif

/// The widest build that is built and runs here, decided while the module
/// loads, so that Process only reads constants.
KernelIsa Widest() noexcept {
  const CpuReport report = ReadCpuReport();
  KernelIsa widest = KernelIsa::kSse2;
  if (QUIVLET_WIDE_KERNELS) {
    for (const KernelIsa isa : kKernelIsas) {
      if (Runs(isa, report)) widest = isa;
    }
  }
  return widest;
}

const KernelIsa kWidest = Widest();

template <class T>
Kernel<T> Build(KernelIsa isa) noexcept {
#if QUIVLET_WIDE_KERNELS
  switch (isa) {
    case KernelIsa::kAvx512:
      return &RenderAvx512<T>;
    case KernelIsa::kAvx2:
      return &RenderAvx2<T>;
    case KernelIsa::kSse2:
      break;
  }
#else
  (void)isa;
#endif
  return &RenderSse2<T>;
}

/// The fastest build of each sample type, after kWidest (same file: in order).
struct FastestBuilds {
  Kernel<int16_t> int16 = Build<int16_t>(kWidest);
  Kernel<int32_t> int32 = Build<int32_t>(kWidest);
  Kernel<float> float32 = Build<float>(kWidest);
  Kernel<double> float64 = Build<double>(kWidest);
};

const FastestBuilds kFastest;

}  // namespace

bool Runs(KernelIsa isa) noexcept {
  return static_cast<int>(isa) <= static_cast<int>(kWidest);
}

KernelIsa WidestIsa() noexcept {
  return kWidest;
}

template <class T>
Kernel<T> KernelFor(KernelIsa isa) noexcept {
  return Build<T>(Runs(isa) ? isa : kWidest);
}

template <class T>
Kernel<T> FastestKernel() noexcept {
  if constexpr (std::is_same_v<T, int16_t>) {
    return kFastest.int16;
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return kFastest.int32;
  } else if constexpr (std::is_same_v<T, float>) {
    return kFastest.float32;
  } else {
    return kFastest.float64;
  }
}

template Kernel<int16_t> KernelFor<int16_t>(KernelIsa) noexcept;
template Kernel<int32_t> KernelFor<int32_t>(KernelIsa) noexcept;
template Kernel<float> KernelFor<float>(KernelIsa) noexcept;
template Kernel<double> KernelFor<double>(KernelIsa) noexcept;
template Kernel<int16_t> FastestKernel<int16_t>() noexcept;
template Kernel<int32_t> FastestKernel<int32_t>() noexcept;
template Kernel<float> FastestKernel<float>() noexcept;
template Kernel<double> FastestKernel<double>() noexcept;

}  // namespace quivlet::dsp
