// Building blocks of the checks: instances with their own recorder, blocks
// of pin buffers in guarded memory, and a pair of instances run in lockstep
// to tell written samples from unwritten ones.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/core/Operations.h"
#include "host/core/PinSamples.h"
#include "host/reference/Identity.h"
#include "host/reference/Oscillator.h"
#include "host/validate/Check.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/GuardedBytes.h"

namespace qhost::validate {

/// Guard samples after an output's count: written, they show a write past
/// the count as such; beyond them lies the guard page.
inline constexpr std::size_t kGuard = 16;

/// The validator's pin buffer: its bytes (samples and guard samples) flush
/// against an inaccessible page (GuardedBytes). Every check's blocks are
/// made of these.
using PinBuffer = BasicPinBuffer<GuardedBytes>;

struct Instance {
  HostRecorder recorder;
  std::unique_ptr<Effect> effect;
  void* e() const { return effect->get(); }
};

/// A new instance whose host answers `pinType` and `rate` at construction.
inline std::unique_ptr<Instance> MakeInstance(CheckContext& ctx, int32_t pinType = ta::kPinFloat64,
                                              int32_t rate = 48000) {
  auto in = std::make_unique<Instance>();
  in->recorder.pinTypeAnswer = pinType;
  in->recorder.sampleRateAnswer = rate;
  in->effect = ctx.NewEffect(in->recorder);
  return in;
}

/// Three pin buffers for one block. The inputs end at their capacity, so
/// that a module reading past an input's count faults at the guard page;
/// the output has `guard` guard samples after its count, before the page,
/// so that a write past the count is seen as one.
struct Block {
  Block(SampleFormat format, std::size_t count, std::size_t guard = kGuard)
      : phase(format, count), ampl(format, count), out(format, count, guard) {
    phase.bytes().SetLabel("the phase input's samples");
    ampl.bytes().SetLabel("the ampl input's samples");
    out.bytes().SetLabel("the output's samples");
  }

  /// Sets the first phase.size() samples of both inputs.
  void SetInputs(std::span<const double> phase, std::span<const double> ampl) {
    for (std::size_t i = 0; i < phase.size(); ++i) {
      this->phase.Set(i, phase[i]);
      this->ampl.Set(i, ampl[i]);
    }
  }
  void SetFlags(uint32_t flags) {
    phase.record()->flags = flags;
    ampl.record()->flags = flags;
    out.record()->flags = flags;
  }
  /// Process with the three records as they stand, each record and each
  /// array of record pointers in guarded memory of its own. The records are
  /// the host's: a module that changes one fails the check.
  int32_t Run(void* effect) {
    Guarded<ta::BufferRecord> p(*phase.record(), "the phase input's BufferRecord");
    Guarded<ta::BufferRecord> a(*ampl.record(), "the ampl input's BufferRecord");
    Guarded<ta::BufferRecord> o(*out.record(), "the output's BufferRecord");
    Guarded<std::array<ta::BufferRecord*, 2>> inputs({p.get(), a.get()},
                                                     "the array of the two input records");
    Guarded<std::array<ta::BufferRecord*, 1>> outputs({o.get()}, "the array of the output record");
    const int32_t result = ops::Process(effect, inputs->data(), outputs->data());
    const auto same = [](const ta::BufferRecord& x, const ta::BufferRecord& y) {
      return std::memcmp(&x, &y, sizeof(x)) == 0;
    };
    if (!same(*p, *phase.record()) || !same(*a, *ampl.record()) || !same(*o, *out.record())) {
      throw CheckFailure("Process changed a BufferRecord, which is the host's");
    }
    const bool arraysKept =
        (*inputs)[0] == p.get() && (*inputs)[1] == a.get() && (*outputs)[0] == o.get();
    if (!arraysKept)
      throw CheckFailure("Process changed the host's arrays of BufferRecord pointers");
    return result;
  }

  PinBuffer phase, ampl, out;
};

/// Adds `samples` to an instance's sample counter the quickest way: blocks
/// without output data, each of at most INT32_MAX samples.
inline void AdvanceCounter(void* effect, uint32_t samples) {
  while (samples > 0) {
    const uint32_t n = std::min<uint32_t>(samples, INT32_MAX);
    Block b(SampleFormat::kFloat64, 1);
    b.phase.Fill(0);
    b.ampl.Fill(1);
    b.out.record()->data = nullptr;
    for (PinBuffer* pin : {&b.phase, &b.ampl, &b.out}) pin->SetCount(n);
    b.Run(effect);
    samples -= n;
  }
}

/// Where the reference oscillator stands.
struct Track {
  int32_t counter = 0;
  int32_t rate = 48000;
  double frequency = 440.0;
};

/// Requires that each of `out`'s first `count` samples is one a module may
/// store for `track` (SampleAcceptable); advances the track by `count`.
inline void CompareToReference(CheckContext& ctx, const std::string& label, SampleFormat format,
                               Track& track, const PinBuffer& phase, const PinBuffer& ampl,
                               const PinBuffer& out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto counter = static_cast<int32_t>(static_cast<uint32_t>(track.counter) + i);
    const double p = phase.Get(i);
    const double a = ampl.Get(i);
    const double got = out.Get(i);
    const double arg = reference::Argument(counter, track.rate, track.frequency, p);
    if (!reference::SampleAcceptable(format, got, arg, a)) {
      ctx.Fail(Msg(label, ": sample ", i, " (counter ", counter, ", phase ", p, ", ampl ", a,
                   ", argument ", arg, ") is ", got, ", expected ",
                   reference::ExpectedSample(format, arg, a)));
    }
  }
  track.counter = static_cast<int32_t>(static_cast<uint32_t>(track.counter) + count);
}

/// An instance's sample counter, read off the next block it renders. At a
/// rate of 2^30 Hz and the lowest frequency, counter c renders
/// sin(c / 2^30 x 2 pi x 0.00798...), which rises strictly over the whole
/// 32-bit range of c (its magnitude stays below 0.11) in steps of about
/// 5e-11: every counter value gives its own sample, far more than a sine's
/// last-bit error apart, so no count can be added wrongly unseen.
inline constexpr int32_t kProbeRate = 1 << 30;

/// A float64 instance at the probe's rate and frequency, its counter 0.
inline std::unique_ptr<Instance> MakeProbeInstance(CheckContext& ctx) {
  auto in = MakeInstance(ctx, ta::kPinFloat64, kProbeRate);
  SetFrequency(in->e(), 0.0);  // limited to the lowest frequency
  ops::Reset(in->e());
  return in;
}

/// Renders a block of 4 samples (phase 0, ampl 1) on an instance in the
/// probe's state and requires its counter to have been `expected`; returns
/// the counter after the block.
inline int32_t RequireCounter(CheckContext& ctx, void* effect, int32_t expected,
                              const std::string& what) {
  constexpr std::size_t kCount = 4;
  const double frequency = GetFrequency(effect);
  Block b(SampleFormat::kFloat64, kCount);
  b.phase.Fill(0);
  b.ampl.Fill(1);
  b.out.FillBytes(0xFF);
  b.Run(effect);
  for (std::size_t i = 0; i < kCount; ++i) {
    const auto counter = static_cast<int32_t>(static_cast<uint32_t>(expected) + i);
    const double arg = reference::Argument(counter, kProbeRate, frequency, 0);
    const double got = b.out.Get(i);
    if (reference::SampleAcceptable(SampleFormat::kFloat64, got, arg, 1)) continue;
    const double read =
        std::asin(got) / (reference::kTwoPi * frequency) * kProbeRate - static_cast<double>(i);
    if (std::isfinite(read) && std::llround(read) != expected) {
      ctx.Fail(Msg(what, ": the next block shows the sample counter at ", std::llround(read),
                   ", expected ", expected));
    }
    ctx.Fail(Msg(what, ": the counter is ", expected, " as expected, but the next block's sample ",
                 i, " reads ", got, ", expected ",
                 reference::ExpectedSample(SampleFormat::kFloat64, arg, 1)));
  }
  return static_cast<int32_t>(static_cast<uint32_t>(expected) + kCount);
}

/// Two instances driven identically. Their outputs are pre-filled with two
/// different byte patterns (0xFF, a NaN for the float formats, and 0x5A), so
/// a sample left unwritten keeps its pattern in both and is caught.
class Lockstep {
 public:
  Lockstep(CheckContext& ctx, SampleFormat format, int32_t rate = 48000)
      : ctx_(ctx), format_(format) {
    a_ = MakeInstance(ctx, static_cast<int32_t>(Info(format).flag), rate);
    b_ = MakeInstance(ctx, static_cast<int32_t>(Info(format).flag), rate);
  }

  template <class Fn>
  void ForBoth(Fn fn) {
    fn(a_->e());
    fn(b_->e());
  }
  Instance& a() { return *a_; }

  /// Renders one block with these inputs on both. Requires every output
  /// sample below the count written, every guard sample untouched and the
  /// inputs unchanged. Returns instance a's block. `flags` replaces the
  /// format's own flag on all three records when nonzero.
  std::unique_ptr<Block> Render(const std::string& label, const std::vector<double>& phase,
                                const std::vector<double>& ampl, uint32_t flags = 0) {
    const std::size_t count = phase.size();
    auto make = [&](uint8_t pattern) {
      auto block = std::make_unique<Block>(format_, count);
      if (flags != 0) block->SetFlags(flags);
      block->phase.FillBytes(0xC3);
      block->ampl.FillBytes(0xC3);
      for (std::size_t i = 0; i < count; ++i) {
        block->phase.Set(i, phase[i]);
        block->ampl.Set(i, ampl[i]);
      }
      block->out.FillBytes(pattern);
      return block;
    };
    auto first = make(0xFF);
    auto second = make(0x5A);
    const std::vector<uint8_t> phaseBefore = first->phase.bytes();
    const std::vector<uint8_t> amplBefore = first->ampl.bytes();
    const int32_t r1 = first->Run(a_->e());
    const int32_t r2 = second->Run(b_->e());
    ctx_.Require(r1 == 1 && r2 == 1, Msg(label, ": Process returned ", r1, ", not 1"));
    const std::size_t width = first->out.sampleBytes();
    for (std::size_t i = 0; i < count + kGuard; ++i) {
      const uint8_t* x = first->out.bytes().data() + i * width;
      const uint8_t* y = second->out.bytes().data() + i * width;
      const bool keptX = std::all_of(x, x + width, [](uint8_t v) { return v == 0xFF; });
      const bool keptY = std::all_of(y, y + width, [](uint8_t v) { return v == 0x5A; });
      if (i < count) {
        ctx_.Require(!(keptX && keptY), Msg(label, ": output sample ", i, " of ", count,
                                            " left unwritten (", Info(format_).name, ")"));
      } else {
        ctx_.Require(keptX && keptY,
                     Msg(label, ": wrote past the count: guard sample ", i - count, " after ",
                         count, " samples changed (", Info(format_).name, ")"));
      }
    }
    ctx_.Require(first->phase.bytes() == phaseBefore, Msg(label, ": the phase input changed"));
    ctx_.Require(first->ampl.bytes() == amplBefore, Msg(label, ": the ampl input changed"));
    ctx_.Require(
        std::memcmp(first->out.bytes().data(), second->out.bytes().data(), count * width) == 0,
        Msg(label, ": two identical instances rendered different samples"));
    return first;
  }

 private:
  CheckContext& ctx_;
  SampleFormat format_;
  std::unique_ptr<Instance> a_;
  std::unique_ptr<Instance> b_;
};

}  // namespace qhost::validate
