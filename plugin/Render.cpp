// The signal path: Process renders one block of the oscillator, Reset
// restarts its time.
//
// There is no phase accumulator. Every sample's phase is recomputed from the
// sample counter as counter / rate * 2pi * frequency + phase[i], evaluated
// left to right in double, and its sine is the module's own (plugin/dsp/),
// so a block renders the same bits however the host splits the stream into
// blocks, and on every build.
#include "plugin/dsp/Render.h"

#include <cstring>

#include "plugin/PlugIn.h"
#include "plugin/dsp/SampleFormat.h"

namespace quivlet {

namespace {

using dsp::BytesPerSample;
using dsp::FormatOf;
using dsp::SampleFormat;

/// Zeroes `count` samples of the format the flags choose; nothing when they
/// choose none.
void WriteSilence(void* data, uint32_t flags, int32_t count) noexcept {
  const std::size_t bytes = BytesPerSample(FormatOf(flags));
  if (data != nullptr && bytes != 0 && count > 0) {
    std::memset(data, 0, static_cast<std::size_t>(count) * bytes);
  }
}

}  // namespace

void TA_METHOD PlugIn::Reset() noexcept {
  const FpGuard env;
  sampleCounter.store(0, std::memory_order_relaxed);
}

int32_t TA_METHOD PlugIn::Process(ta::BufferRecord** inputs, ta::BufferRecord** outputs,
                                  int32_t) noexcept {
  const FpGuard env;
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
      advance(dsp::Render<int16_t>(in0, in1, dst, count, counter, r, frequency));
      break;
    case SampleFormat::kInt32:
      advance(dsp::Render<int32_t>(in0, in1, dst, count, counter, r, frequency));
      break;
    case SampleFormat::kFloat32:
      advance(dsp::Render<float>(in0, in1, dst, count, counter, r, frequency));
      break;
    case SampleFormat::kFloat64:
      advance(dsp::Render<double>(in0, in1, dst, count, counter, r, frequency));
      break;
    case SampleFormat::kNone:
      // Unrecognised format: nothing rendered, so time does not advance.
      break;
  }
  return 1;
}

}  // namespace quivlet
