// The signal path: Process renders one block of the oscillator, Reset
// restarts its time.
//
// There is no phase accumulator. Every sample's phase is recomputed from the
// sample counter as counter / rate * 2pi * frequency + phase[i], evaluated
// left to right in double, so a block renders the same bits however the host
// splits the stream into blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "PlugIn.h"
#include "RenderKernels.h"
#include "SampleStore.h"

namespace quivlet {

namespace {

constexpr double kTwoPi = 6.283185307179586;

/// Samples per chunk: the phases of a chunk are computed first (a loop the
/// compiler vectorises), then their sines, then the scaled samples are
/// stored (vector stores, SampleStore.h). The buffer lives on the stack.
constexpr int32_t kChunk = 64;

/// wave[k] = sin(wave[k]) for k < n. Kept out of line: inside the chunk
/// loop the compiler would keep vector values live across every call of
/// sin, saving and restoring them around each sample.
[[gnu::noinline]] void SinesInPlace(double* wave, int32_t n) noexcept {
  for (int32_t k = 0; k < n; ++k) wave[k] = std::sin(wave[k]);
}

/// Renders the `n` (1..kChunk) samples of one chunk starting at time
/// `counter` in three passes over a local buffer: every phase, then every
/// sine, then every sample scaled and stored. Called with a constant `n` for
/// whole chunks, so that the compiler can vectorise the first pass; the
/// arithmetic of each sample is the same either way.
template <class T>
[[gnu::always_inline]] inline void RenderChunk(const unsigned char* phase,
                                               const unsigned char* ampl, unsigned char* out,
                                               int32_t n, uint32_t counter, double rate, double f,
                                               double* wave) noexcept {
  using S = Sample<T>;
  for (int32_t k = 0; k < n; ++k) {
    // The counter is a 32-bit two's complement value: past 2^31 it is
    // negative, and so is the time it stands for.
    const double t = static_cast<int32_t>(counter + static_cast<uint32_t>(k));
    wave[k] = t / rate * kTwoPi * f + S::ToDouble(LoadSample<T>(phase, k));
  }
  SinesInPlace(wave, n);
  StoreScaled<T>(wave, ampl, out, n);
}

/// The chunk loop shared by both builds of the kernel.
template <class T>
[[gnu::always_inline]] inline uint32_t RenderBlock(const unsigned char* phase,
                                                   const unsigned char* ampl, unsigned char* out,
                                                   int32_t count, uint32_t counter, double rate,
                                                   const std::atomic<double>& frequency) noexcept {
  double wave[kChunk];
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min(kChunk, count - done);
    const double f = frequency.load(std::memory_order_relaxed);
    const std::size_t at = static_cast<std::size_t>(done) * sizeof(T);
    if (n == kChunk) {
      RenderChunk<T>(phase + at, ampl + at, out + at, kChunk, counter, rate, f, wave);
    } else {
      RenderChunk<T>(phase + at, ampl + at, out + at, n, counter, rate, f, wave);
    }
    counter += static_cast<uint32_t>(n);
    done += n;
  }
  return counter;
}

/// Zeroes `count` samples of the format the flags choose; nothing when they
/// choose none.
void WriteSilence(void* data, uint32_t flags, int32_t count) noexcept {
  const std::size_t bytes = BytesPerSample(FormatOf(flags));
  if (data != nullptr && bytes != 0 && count > 0) {
    std::memset(data, 0, static_cast<std::size_t>(count) * bytes);
  }
}

}  // namespace

namespace render {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUIVLET_AVX2_KERNEL 1
#else
#define QUIVLET_AVX2_KERNEL 0
#endif

template <class T>
uint32_t RenderBaseline(const unsigned char* phase, const unsigned char* ampl, unsigned char* out,
                        int32_t count, uint32_t counter, double rate,
                        const std::atomic<double>& frequency) noexcept {
  return RenderBlock<T>(phase, ampl, out, count, counter, rate, frequency);
}

#if QUIVLET_AVX2_KERNEL
template <class T>
__attribute__((target("avx2"))) uint32_t RenderAvx2(const unsigned char* phase,
                                                    const unsigned char* ampl, unsigned char* out,
                                                    int32_t count, uint32_t counter, double rate,
                                                    const std::atomic<double>& frequency) noexcept {
  return RenderBlock<T>(phase, ampl, out, count, counter, rate, frequency);
}

namespace {
// Decided while the module loads, so that Process only reads a constant.
const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
}  // namespace

bool HaveAvx2() noexcept {
  return kHaveAvx2;
}
#else
bool HaveAvx2() noexcept {
  return false;
}
#endif

template <class T>
Kernel<T> KernelFor(bool avx2) noexcept {
#if QUIVLET_AVX2_KERNEL
  if (avx2 && HaveAvx2()) return &RenderAvx2<T>;
#else
  (void)avx2;
#endif
  return &RenderBaseline<T>;
}

#define QUIVLET_INSTANTIATE(T) template Kernel<T> KernelFor<T>(bool) noexcept;
QUIVLET_INSTANTIATE(int16_t)
QUIVLET_INSTANTIATE(int32_t)
QUIVLET_INSTANTIATE(float)
QUIVLET_INSTANTIATE(double)
#undef QUIVLET_INSTANTIATE

}  // namespace render

namespace {

/// Renders with the fastest kernel this processor runs.
template <class T>
uint32_t Render(const unsigned char* phase, const unsigned char* ampl, unsigned char* out,
                int32_t count, uint32_t counter, double rate,
                const std::atomic<double>& frequency) noexcept {
  return render::KernelFor<T>(true)(phase, ampl, out, count, counter, rate, frequency);
}

}  // namespace

void TA_METHOD PlugIn::Reset() noexcept {
  sampleCounter.store(0, std::memory_order_relaxed);
}

int32_t TA_METHOD PlugIn::Process(ta::BufferRecord** inputs, ta::BufferRecord** outputs,
                                  int32_t) noexcept {
  ta::BufferRecord& out = *outputs[0];
  const int32_t count = out.count;
  // A negative count is outside the host's contract: touch nothing.
  if (count < 0) return 1;

  const uint32_t flags = out.flags;
  const void* const phase = inputs[0]->data;
  const void* const ampl = inputs[1]->data;
  // Read once: the rate tested here is the rate every sample of the block
  // divides by, so a concurrent change to 0 cannot reach the division.
  const int32_t rate = sampleRate.load(std::memory_order_relaxed);

  if (rate <= 0) {
    // No time base: silence, and time stands still.
    WriteSilence(out.data, flags, count);
    return 1;
  }

  // Only Process and Reset write the counter; it wraps modulo 2^32.
  const uint32_t counter = static_cast<uint32_t>(sampleCounter.load(std::memory_order_relaxed));
  const auto advance = [&](uint32_t to) {
    sampleCounter.store(static_cast<int32_t>(to), std::memory_order_relaxed);
  };

  if (phase == nullptr || ampl == nullptr || mute.load(std::memory_order_relaxed) != 0) {
    WriteSilence(out.data, flags, count);
    advance(counter + static_cast<uint32_t>(count));
    return 1;
  }
  if (out.data == nullptr) {
    advance(counter + static_cast<uint32_t>(count));
    return 1;
  }
  if (count == 0) return 1;

  const auto* in0 = static_cast<const unsigned char*>(phase);
  const auto* in1 = static_cast<const unsigned char*>(ampl);
  auto* dst = static_cast<unsigned char*>(out.data);
  const double r = rate;
  switch (FormatOf(flags)) {
    case SampleFormat::kInt16:
      advance(Render<int16_t>(in0, in1, dst, count, counter, r, frequency));
      break;
    case SampleFormat::kInt32:
      advance(Render<int32_t>(in0, in1, dst, count, counter, r, frequency));
      break;
    case SampleFormat::kFloat32:
      advance(Render<float>(in0, in1, dst, count, counter, r, frequency));
      break;
    case SampleFormat::kFloat64:
      advance(Render<double>(in0, in1, dst, count, counter, r, frequency));
      break;
    case SampleFormat::kNone:
      // Unrecognised format: nothing rendered, so time does not advance.
      break;
  }
  return 1;
}

}  // namespace quivlet
