// Each chunk of 64 samples is rendered in three passes over buffers on the
// stack: the argument of every sample, then its sine (SineKernel.h), then
// every sample scaled by its amplitude and stored in the buffer's format
// (SampleStore.h). The chunk's inputs are read before any of its outputs are
// written, so the output may be an input buffer.
#include "plugin/dsp/RenderKernels.h"

#include <algorithm>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "plugin/dsp/Argument.h"
#include "plugin/dsp/Lanes.h"
#include "plugin/dsp/SampleStore.h"
#include "plugin/dsp/SineKernel.h"

namespace quivlet::dsp {

namespace {

constexpr int32_t kChunk = 64;

/// N samples of T at any address, as doubles.
template <class T, int N>
QUIVLET_LANE Doubles<N> LoadLanes(const unsigned char* p) noexcept {
  typename VectorOf<T, N>::V samples;
  std::memcpy(&samples, p, sizeof samples);
  return {{__builtin_convertvector(samples, typename Doubles<N>::V)}};
}

/// wave[k] = sin(phase of sample k) for k < n (a multiple of 2 N); `phase`
/// holds n samples. The arguments of the whole chunk are computed first, N
/// lanes (one register) at a time, into `args`, and the sines from them in
/// a second loop, 2 N lanes at a time: every operation of the sine is issued
/// for two registers side by side. The chain of dependent operations from a
/// sample to its sine is long, and the processor can only look so far ahead;
/// two independent chains interleaved, without the argument's division in
/// front, keep its arithmetic units busy. The rare lanes that need the exact
/// reduction are redone once for the whole chunk, from `args`.
///
/// The time of sample k is the signed 32-bit value of counter + k. Where it
/// does not wrap within the chunk it is counted in doubles (exact: integers
/// below 2^32), else converted lane by lane from the 32-bit values (kWraps).
template <class T, int N, bool kWraps>
QUIVLET_LANE void SinesFrom(const unsigned char* phase, int32_t n, uint32_t counter, double rate,
                            double f, double* wave, double* args) noexcept {
  using D = Doubles<N>;
  const D rates = D::Splat(rate);
  const D frequencies = D::Splat(f);
  D time;
  for (int i = 0; i < N; ++i) {
    time.SetLane(i, static_cast<double>(static_cast<int32_t>(counter)) + i);
  }
  for (int32_t k = 0; k < n; k += N, time = time + static_cast<double>(N)) {
    if constexpr (kWraps) {
      for (int i = 0; i < N; ++i) {
        time.SetLane(i, static_cast<int32_t>(counter + static_cast<uint32_t>(k + i)));
      }
    }
    const D arg = Argument(time, rates, frequencies, LoadLanes<T, N>(phase + k * sizeof(T)));
    arg.Store(args + k);
  }
  using D2 = Doubles<2 * N, 2>;
  typename D2::Mask slow = D2::Mask::Splat(0);
  for (int32_t k = 0; k < n; k += 2 * N) {
    sine::SinFast(D2::Load(args + k), slow).Store(wave + k);
  }
  if (sine::AnySlow(slow)) sine::FixSlowLanes(args, wave, n);
}

template <class T, int N>
QUIVLET_LANE void Sines(const unsigned char* phase, int32_t n, uint32_t counter, double rate,
                        double f, double* wave, double* args) noexcept {
  const auto first = static_cast<int32_t>(counter);
  const auto last = static_cast<int32_t>(counter + static_cast<uint32_t>(n - 1));
  if (last < first) {
    SinesFrom<T, N, true>(phase, n, counter, rate, f, wave, args);
  } else {
    SinesFrom<T, N, false>(phase, n, counter, rate, f, wave, args);
  }
}

/// The chunk loop, N lanes to a register.
template <class T, int N>
QUIVLET_LANE uint32_t RenderBlock(const unsigned char* phase, const unsigned char* ampl,
                                  unsigned char* out, int32_t count, uint32_t counter, double rate,
                                  const std::atomic<double>& frequency) noexcept {
  double wave[kChunk];
  double args[kChunk];
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min(kChunk, count - done);
    const double f = frequency.load(std::memory_order_relaxed);
    const std::size_t at = static_cast<std::size_t>(done) * sizeof(T);
    if (n == kChunk) {
      Sines<T, N>(phase + at, kChunk, counter, rate, f, wave, args);
    } else {
      // The last lanes of a short chunk see phase 0: computed, never stored.
      unsigned char padded[kChunk * sizeof(T)] = {};
      std::memcpy(padded, phase + at, static_cast<std::size_t>(n) * sizeof(T));
      Sines<T, N>(padded, (n + 2 * N - 1) / (2 * N) * (2 * N), counter, rate, f, wave, args);
    }
#if QUIVLET_HAVE_AVX2_STORE
    if constexpr (N == 4) {  // the AVX2 kernel
      StoreScaledAvx2<T>(wave, ampl + at, out + at, n);
    } else {
      StoreScaled<T>(wave, ampl + at, out + at, n);
    }
#else
    StoreScaled<T>(wave, ampl + at, out + at, n);
#endif
    counter += static_cast<uint32_t>(n);
    done += n;
  }
  return counter;
}

template <class T>
uint32_t RenderBaseline(const unsigned char* phase, const unsigned char* ampl, unsigned char* out,
                        int32_t count, uint32_t counter, double rate,
                        const std::atomic<double>& frequency) noexcept {
  return RenderBlock<T, 2>(phase, ampl, out, count, counter, rate, frequency);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUIVLET_AVX2_KERNEL 1

// AVX2 does not imply FMA, and -ffp-contract=off keeps every product and sum
// separately rounded here as in the baseline. The kernel returns with the
// registers' upper halves cleared, whatever the compiler chose inside: the
// host's SSE code after Process would otherwise wait on them.
template <class T>
__attribute__((target("avx2"))) uint32_t RenderAvx2(const unsigned char* phase,
                                                    const unsigned char* ampl, unsigned char* out,
                                                    int32_t count, uint32_t counter, double rate,
                                                    const std::atomic<double>& frequency) noexcept {
  const uint32_t next = RenderBlock<T, 4>(phase, ampl, out, count, counter, rate, frequency);
  _mm256_zeroupper();
  return next;
}

// Decided while the module loads, so that Process only reads a constant.
const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#else
#define QUIVLET_AVX2_KERNEL 0
const bool kHaveAvx2 = false;
#endif

}  // namespace

bool HaveAvx2() noexcept {
  return kHaveAvx2;
}

template <class T>
Kernel<T> KernelFor(bool avx2) noexcept {
#if QUIVLET_AVX2_KERNEL
  if (avx2 && kHaveAvx2) return &RenderAvx2<T>;
#else
  (void)avx2;
#endif
  return &RenderBaseline<T>;
}

template Kernel<int16_t> KernelFor<int16_t>(bool) noexcept;
template Kernel<int32_t> KernelFor<int32_t>(bool) noexcept;
template Kernel<float> KernelFor<float>(bool) noexcept;
template Kernel<double> KernelFor<double>(bool) noexcept;

}  // namespace quivlet::dsp
