// Each chunk of 64 samples is rendered in three passes over buffers on the
// stack: the argument of every sample, then its sine (SineKernel.h), then
// every sample scaled by its amplitude and stored in the buffer's format
// (SampleStore.h). The chunk's inputs are read before any of its outputs are
// written, so the output may be an input buffer.
#include "plugin/dsp/RenderKernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "plugin/dsp/Argument.h"
#include "plugin/dsp/Lanes.h"
#include "plugin/dsp/SampleLoad.h"
#include "plugin/dsp/SampleStore.h"
#include "plugin/dsp/SampleStoreAvx512.h"
#include "plugin/dsp/SineKernel.h"

namespace quivlet::dsp {

namespace {

constexpr int32_t kChunk = 64;

/// N samples of T at any address, as doubles (where SampleLoad.h has no
/// instructions for it).
template <class T, int N>
QUIVLET_LANE Doubles<N> LoadLanes(const unsigned char* p) noexcept {
  typename VectorOf<T, N>::V samples;
  std::memcpy(&samples, p, sizeof samples);
  return {{__builtin_convertvector(samples, typename Doubles<N>::V)}};
}

/// In 64-bit mode there are 16 vector registers (32 with AVX-512), in 32-bit
/// mode 8.
constexpr bool kManyRegisters = sizeof(void*) == 8;

/// What differs between the builds: lanes per register, registers the sine
/// runs side by side, whether the arguments of the next registers are
/// computed beside the present ones' sines (else in a pass of their own
/// first), the load of the phase input and the store. Chosen by measurement
/// (docs/numerics.md, "Benchmarks"): with 8 registers, four at a time or the arguments
/// alongside spill more than they gain.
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
  static constexpr int kParts = kManyRegisters ? 4 : 2;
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
  static constexpr int kParts = 2;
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

/// The arguments of a chunk's samples into `args`, one register of build B
/// at a time, in order. Not a lambda: a lambda is a function of its own,
/// compiled for the default instruction set where it is not inlined (as in
/// an unoptimised build), and vectors wider than that set's registers do not
/// pass correctly between it and the wider build's functions.
template <class T, class B, bool kWraps>
struct Arguments {
  using D = Doubles<B::kLanes>;
  const unsigned char* phase;
  uint32_t counter;
  double rate;
  double frequency;
  double* args;
  D time;  ///< of the next register's lanes

  QUIVLET_LANE Arguments(const unsigned char* p, uint32_t c, double r, double f, double* a) noexcept
      : phase(p), counter(c), rate(r), frequency(f), args(a) {
    double first[B::kLanes];
    for (int i = 0; i < B::kLanes; ++i) {
      first[i] = static_cast<double>(static_cast<int32_t>(counter)) + i;
    }
    time = D::Load(first);
  }

  /// Lanes at to at + B::kLanes - 1, `at` following the previous call's.
  QUIVLET_LANE void Register(int32_t at) noexcept {
    if constexpr (kWraps) {
      for (int i = 0; i < B::kLanes; ++i) {
        time.SetLane(i, static_cast<int32_t>(counter + static_cast<uint32_t>(at + i)));
      }
    }
    Argument(time, D::Splat(rate), D::Splat(frequency), B::template Load<T>(phase + at * sizeof(T)))
        .Store(args + at);
    time = time + static_cast<double>(B::kLanes);
  }

  /// The B::kParts registers from lane k.
  QUIVLET_LANE void Group(int32_t k) noexcept {
    QUIVLET_EACH_PART for (int p = 0; p < B::kParts; ++p) Register(k + p * B::kLanes);
  }
};

/// wave[k] = sin(phase of sample k) for k < n (a multiple of two registers'
/// lanes, 2 B::kLanes); `phase` holds n samples. The sines are
/// computed B::kParts registers at a time: every operation of the sine is
/// issued for those registers side by side. The chain of dependent
/// operations from a sample to its sine is long, and the processor can only
/// look so far ahead; independent chains interleaved keep its arithmetic
/// units busy. The arguments go into `args` first, in a pass of their own,
/// or (B::kArgumentsAhead) those of the next registers' lanes while the
/// present ones' sines are computed, so that the argument's division runs
/// beside the sine; never at the head of the sine's chain. The rare lanes
/// that need the exact reduction are redone once for the whole chunk, from
/// `args`.
///
/// The time of sample k is the signed 32-bit value of counter + k. Where it
/// does not wrap within the chunk it is counted in doubles (exact: integers
/// below 2^32), else converted lane by lane from the 32-bit values (kWraps).
template <class T, class B, bool kWraps>
QUIVLET_LANE void SinesFrom(const unsigned char* phase, int32_t n, uint32_t counter, double rate,
                            double f, double* wave, double* args) noexcept {
  constexpr int N = B::kLanes;
  using Wide = Doubles<B::kParts * N, B::kParts>;
  Arguments<T, B, kWraps> arguments(phase, counter, rate, f, args);
  const int32_t whole = n / Wide::kLanes * Wide::kLanes;
  typename Wide::Mask slow = Wide::Mask::Splat(0);
  if constexpr (B::kArgumentsAhead) {
    if (whole > 0) arguments.Group(0);
    for (int32_t k = 0; k < whole; k += Wide::kLanes) {
      if (k + Wide::kLanes < whole) arguments.Group(k + Wide::kLanes);
      sine::SinFast(Wide::Load(args + k), slow).Store(wave + k);
    }
  } else {
    for (int32_t k = 0; k < whole; k += Wide::kLanes) arguments.Group(k);
    for (int32_t k = 0; k < whole; k += Wide::kLanes) {
      sine::SinFast(Wide::Load(args + k), slow).Store(wave + k);
    }
  }
  // The lanes of a short chunk beyond the whole groups, two registers at a
  // time: a short block pays for the pairs it needs, not for a group.
  using Two = Doubles<2 * N, 2>;
  typename Two::Mask slowRest = Two::Mask::Splat(0);
  for (int32_t k = whole; k < n; k += Two::kLanes) {
    arguments.Register(k);
    arguments.Register(k + N);
    sine::SinFast(Two::Load(args + k), slowRest).Store(wave + k);
  }
  if (sine::AnySlow(slow) || sine::AnySlow(slowRest)) sine::FixSlowLanes(args, wave, n);
}

template <class T, class B>
QUIVLET_LANE void Sines(const unsigned char* phase, int32_t n, uint32_t counter, double rate,
                        double f, double* wave, double* args) noexcept {
  const auto first = static_cast<int32_t>(counter);
  const auto last = static_cast<int32_t>(counter + static_cast<uint32_t>(n - 1));
  if (last < first) {
    SinesFrom<T, B, true>(phase, n, counter, rate, f, wave, args);
  } else {
    SinesFrom<T, B, false>(phase, n, counter, rate, f, wave, args);
  }
}

/// The chunk loop of build B.
template <class T, class B>
QUIVLET_LANE uint32_t RenderBlock(const unsigned char* phase, const unsigned char* ampl,
                                  unsigned char* out, int32_t count, uint32_t counter, double rate,
                                  const std::atomic<double>& frequency) noexcept {
  static_assert(kChunk % (B::kParts * B::kLanes) == 0);
  double wave[kChunk];
  double args[kChunk];
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min(kChunk, count - done);
    const double f = frequency.load(std::memory_order_relaxed);
    const std::size_t at = static_cast<std::size_t>(done) * sizeof(T);
    if (n == kChunk) {
      Sines<T, B>(phase + at, kChunk, counter, rate, f, wave, args);
    } else {
      // The last lanes of a short chunk see phase 0: computed, never stored.
      const int32_t lanes = (n + 2 * B::kLanes - 1) / (2 * B::kLanes) * (2 * B::kLanes);
      unsigned char padded[kChunk * sizeof(T)];
      std::memcpy(padded, phase + at, static_cast<std::size_t>(n) * sizeof(T));
      std::memset(padded + static_cast<std::size_t>(n) * sizeof(T), 0,
                  static_cast<std::size_t>(lanes - n) * sizeof(T));
      Sines<T, B>(padded, lanes, counter, rate, f, wave, args);
    }
    B::template Store<T>(wave, ampl + at, out + at, n);
    counter += static_cast<uint32_t>(n);
    done += n;
  }
  return counter;
}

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
