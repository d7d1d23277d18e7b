// The chunk loop every build of the render kernel runs (RenderKernels.cpp),
// written once over a build's traits B (RenderBuilds.h). Each chunk of 64
// samples is rendered in three passes over buffers on the stack: the
// argument of every sample, then its sine (SineKernel.h), then every sample
// scaled by its amplitude and stored in the buffer's format (B::Store). The
// chunk's inputs are read before any of its outputs are written, so the
// output may be an input buffer.
//
// Everything here is inlined into the function that instantiates it, which
// is compiled for the build's instruction set.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/dsp/Argument.h"
#include "plugin/dsp/Lanes.h"
#include "plugin/dsp/SineKernel.h"

namespace quivlet::dsp {

/// Samples per chunk: every build's register group divides it.
inline constexpr int32_t kChunk = 64;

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

/// The chunk loop of build B: renders `count` (> 0) samples of T from time
/// `counter` and returns the counter after the last one.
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

}  // namespace quivlet::dsp
