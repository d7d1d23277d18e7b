// The checks of rendering: every format against the reference formula and
// sine, what mute, missing pins and unknown flags write, how the argument is
// evaluated, and how the product is stored in each format.
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/AdvanceCounter.h"
#include "host/reference/Oscillator.h"
#include "host/reference/PitchRules.h"
#include "host/reference/SampleConversions.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"
#include "host/validate/ReferenceComparison.h"

namespace qhost::validate {

namespace {

/// Renders `blocks` blocks of `count` samples of seeded random phase (within
/// 6 radians for integer pins, 3.5 otherwise) and amplitude (to 0.9 of full
/// scale, or 2) on `e`, and compares each sample with the reference; each
/// block's label is `label` and its number.
void CompareNoiseBlocks(CheckContext& ctx, void* e, const FormatInfo& f, Track& track, int blocks,
                        std::size_t count, uint32_t& seed, const std::string& label) {
  for (int block = 0; block < blocks; ++block) {
    Block b(f.format, count);
    const auto phase = Noise(count, f.isInteger ? 6 : 3.5, seed++);
    const auto ampl = Noise(count, f.isInteger ? f.fullScale * 0.9 : 2.0, seed++);
    b.SetInputs(phase, ampl);
    b.Run(e);
    CompareToReference(ctx, Msg(label, block), f.format, track, b.phase, b.ampl, b.out, count);
  }
}

}  // namespace

namespace {

/// Documented corner values: the quarter-period samples of 1 Hz at rate 4
/// and their continuation, int32 samples of known phases, and int16 at the
/// most negative amplitude.
void RequireCornerValues(CheckContext& ctx) {
  {
    auto in = MakeInstance(ctx, ta::kPinFloat64, 4);
    SetFrequency(in->e(), 1.0);
    ops::Reset(in->e());
    Block b(SampleFormat::kFloat64, 4);
    b.phase.Fill(0);
    b.ampl.Fill(1);
    b.Run(in->e());
    ctx.Require(b.out.Get(0) == 0 && b.out.Get(1) == 1 && b.out.Get(2) > 0 &&
                    b.out.Get(2) < 1e-15 && b.out.Get(3) == -1,
                Msg("float64, rate 4, 1 Hz: samples ", b.out.Get(0), ", ", b.out.Get(1), ", ",
                    b.out.Get(2), ", ", b.out.Get(3), "; expected 0, 1, tiny, -1"));
    b.SetFlags(ta::kPinFloat64);
    b.Run(in->e());
    // sin(2 pi) is a rounding residue near -2.4e-16 whose digits depend on
    // the maths library; a block that restarted would give exactly 0.
    ctx.Require(b.out.Get(0) != 0 &&
                    std::fabs(b.out.Get(0) - std::sin(reference::kTwoPi)) < 1e-15 &&
                    std::fabs(b.out.Get(1) - 1) < 1e-15,
                Msg("float64, rate 4, 1 Hz: the next block starts ", b.out.Get(0), ", ",
                    b.out.Get(1), "; expected sin(2 pi), 1 (it does not continue)"));
  }
  for (auto [phase, want] : {std::pair{2.0, 909.0}, {4.0, -756.0}}) {
    auto in = MakeInstance(ctx, ta::kPinInt32, 48000);
    ops::Reset(in->e());
    Block b(SampleFormat::kInt32, 1);
    b.phase.Set(0, phase);
    b.ampl.Set(0, 1000);
    b.Run(in->e());
    ctx.Require(b.out.Get(0) == want,
                Msg("int32, ampl 1000, phase ", phase, ": ", b.out.Get(0), ", expected ", want));
  }
  auto in = MakeInstance(ctx, ta::kPinInt16, 4);
  SetFrequency(in->e(), 1.0);
  ops::Reset(in->e());
  Block b(SampleFormat::kInt16, 4);
  b.phase.Fill(0);
  b.ampl.Fill(-32768);
  b.Run(in->e());
  ctx.Require(b.out.Get(3) == -32768,
              Msg("int16, ampl -32768, sine -1: stored ", b.out.Get(3), ", expected -32768"));
}

/// Random phase and amplitude signals at several pitches, every format.
void RequireNoiseAtPitches(CheckContext& ctx, uint32_t& seed) {
  const double frequencies[] = {440, 1000, 0.5, reference::kHighestFrequency, 27.5};
  for (const FormatInfo& f : kFormats) {
    for (double frequency : frequencies) {
      auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), 44100);
      SetFrequency(in->e(), frequency);
      ops::Reset(in->e());
      Track track{0, 44100, GetFrequency(in->e())};
      CompareNoiseBlocks(ctx, in->e(), f, track, 4, 300, seed,
                         Msg(f.name, " ", frequency, " Hz block "));
    }
  }
}

/// Far from the start, where one unit in the last place of the argument
/// moves the sine by many units in the last place of the sample: arguments
/// up to 2^47 (rate 1), and counters past 2^31, which are negative, and so
/// is the time they stand for.
void RequireNoiseFarOn(CheckContext& ctx, uint32_t& seed) {
  struct Far {
    int32_t rate;
    double frequency;
    uint32_t start;
  };
  const Far far[] = {{1, reference::kHighestFrequency, 0x7FFFFF80u},
                     {1000, 12345.678, 1500000000u},
                     {44100, 440, 0x7FFFFFC0u},
                     {48000, 1000.1234, 0xC0000000u},
                     {7, 0.5, 0x40000000u}};
  for (const FormatInfo& f : kFormats) {
    for (const Far& c : far) {
      auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), c.rate);
      SetFrequency(in->e(), c.frequency);
      ops::Reset(in->e());
      AdvanceCounter<Block>(in->e(), c.start);
      Track track{static_cast<int32_t>(c.start), c.rate, GetFrequency(in->e())};
      CompareNoiseBlocks(ctx, in->e(), f, track, 2, 256, seed,
                         Msg(f.name, " at rate ", c.rate, ", ", c.frequency, " Hz from counter ",
                             static_cast<int32_t>(c.start), ", block "));
    }
  }
}

}  // namespace

void CheckRenderFormula(CheckContext& ctx) {
  RequireCornerValues(ctx);
  uint32_t seed = 1;
  RequireNoiseAtPitches(ctx, seed);
  RequireNoiseFarOn(ctx, seed);
}

namespace {

/// A block that renders silence, and what of its output it must zero.
struct SilentBlock {
  const char* what;
  bool nullPhase, nullAmpl, mute;
  uint32_t flags;
  std::size_t count;
  std::size_t zeroBytes;  // count x the width of the format rendering would choose
};

constexpr SilentBlock kSilentBlocks[] = {
    {"mute, float32", false, false, true, ta::kPinFloat32, 4, 4 * 4},
    {"null phase, int16", true, false, false, ta::kPinInt16, 10, 10 * 2},
    {"null ampl, float64", false, true, false, ta::kPinFloat64, 10, 10 * 8},
    {"mute, flags 0x48 (int16 chosen)", false, false, true, 0x48, 10, 10 * 2},
    {"mute, flags 0x10 only", false, false, true, 0x10, 64, 0},
    {"null phase, flags 0x2C (int16 chosen)", true, false, false, 0x2C, 10, 10 * 2},
    {"null ampl, flags 0x60 (float32 chosen)", false, true, false, 0x60, 10, 10 * 4},
};

/// Block `s` on a new instance zeroes exactly its bytes of the output.
void RequireSilence(CheckContext& ctx, const SilentBlock& s) {
  auto in = MakeInstance(ctx, ta::kPinFloat64, 4);
  SetFrequency(in->e(), 1.0);
  ops::Reset(in->e());
  const std::size_t count = s.count;
  if (s.mute) SetMute(in->e(), 1);
  Block b(SampleFormat::kFloat64, count);
  b.phase.Fill(0.5);
  b.ampl.Fill(1);
  b.SetFlags(s.flags);
  b.out.FillBytes(0x77);
  b.out.SetCount(count);
  if (s.nullPhase) b.phase.record()->data = nullptr;
  if (s.nullAmpl) b.ampl.record()->data = nullptr;
  ctx.Require(b.Run(in->e()) == 1, Msg(s.what, ": Process did not return 1"));
  for (std::size_t i = 0; i < b.out.bytes().size(); ++i) {
    const uint8_t want = i < s.zeroBytes ? 0 : 0x77;
    ctx.Require(b.out.bytes()[i] == want,
                Msg(s.what, ": output byte ", i, " is ", int(b.out.bytes()[i]), ", expected ",
                    int(want), " (", s.zeroBytes, " bytes of zero)"));
  }
}

/// Output flags without a format bit: Process returns 1 and writes nothing.
void RequireNothingWritten(CheckContext& ctx, uint32_t flags) {
  auto in = MakeInstance(ctx, ta::kPinFloat64, 48000);
  Block b(SampleFormat::kFloat64, 6);
  b.phase.Fill(0.25);
  b.ampl.Fill(1);
  b.SetFlags(flags);
  b.out.FillBytes(0x77);
  const Bytes before = b.out.bytes();
  ctx.Require(b.Run(in->e()) == 1,
              Msg("output flags 0x", std::hex, flags, ": Process did not return 1"));
  ctx.Require(b.out.bytes() == before,
              Msg("output flags 0x", std::hex, flags, " (no format bit): something was written"));
}

/// The output's flags pick the format, the first group present winning
/// over every later one (0x02 among them); the inputs' flags are not
/// consulted.
void RequireFormatPrecedence(CheckContext& ctx) {
  struct Precedence {
    uint32_t outFlags;
    SampleFormat format;
  };
  for (const Precedence& p :
       {Precedence{0x2C, SampleFormat::kInt16}, Precedence{0x6E, SampleFormat::kInt16},
        Precedence{0x64, SampleFormat::kInt32}, Precedence{0x66, SampleFormat::kInt32},
        Precedence{0x60, SampleFormat::kFloat32}, Precedence{0x62, SampleFormat::kFloat32},
        Precedence{0x02, SampleFormat::kFloat64}, Precedence{0x141, SampleFormat::kFloat64}}) {
    auto in = MakeInstance(ctx, 0, 48000);
    ops::Reset(in->e());
    Block b(p.format, 32);
    for (std::size_t i = 0; i < 32; ++i) {
      b.phase.Set(i, static_cast<double>(i % 5));
      b.ampl.Set(i, Info(p.format).isInteger ? 20000 : 0.75);
    }
    b.phase.record()->flags = 0x10;
    b.ampl.record()->flags = 0x10;
    b.out.record()->flags = p.outFlags;
    b.Run(in->e());
    Track track{0, 48000, 440};
    CompareToReference(ctx, Msg("output flags 0x", std::hex, p.outFlags), p.format, track, b.phase,
                       b.ampl, b.out, 32);
  }
}

}  // namespace

void CheckRenderRules(CheckContext& ctx) {
  // What each path writes; how far each moves the counter is
  // sample-counter's part.
  for (const SilentBlock& s : kSilentBlocks) RequireSilence(ctx, s);
  for (uint32_t flags : {0x10u, 0x0u, 0x181u}) RequireNothingWritten(ctx, flags);
  RequireFormatPrecedence(ctx);
}

namespace {

// Each block's phases are chosen so that, evaluated as
// counter / rate x 2pi x frequency + phase left to right in double, every
// sample of a run has the very same argument X: phase = X - t with t the
// counter's part, exact where t lies within a factor of 2 of X. A module
// that evaluates the argument any other way rounds differently from
// sample to sample and its run is not constant. This compares a module's
// samples with each other, so it needs no reference sine; each run's
// value is then judged against sin(X).

/// Where a block of equal arguments starts, at what rate and frequency.
struct ArgumentCase {
  int32_t rate;
  double frequency;
  uint32_t start;
};

constexpr ArgumentCase kArgumentCases[] = {
    {44100, 440, 0},               // from 0: every argument is exactly 0
    {48000, 1000.1234, 1000},      // small arguments, any rate
    {96000, 12345.678, 1u << 20},  //
    {7, 0.5, 12345678},            //
    {44100, 440, 0x7FFFFFD0u},     // across 2^31, where the counter turns negative
    {1, reference::kHighestFrequency, 0x7FFFFFE0u},  // the largest arguments, across 2^31
    {48000, 2000.5, 0xC0000000u},                    // -2^30
    {1, reference::kLowestFrequency, 1000000},       // the lowest frequency
};

constexpr std::size_t kArgumentBlock = 96;

/// The runs of equal arguments of a block: for each sample the first of
/// its run and the run's argument.
struct ArgumentRuns {
  std::vector<std::size_t> start = std::vector<std::size_t>(kArgumentBlock);
  std::vector<double> argument = std::vector<double>(kArgumentBlock);
  std::size_t count = 0;
};

/// Sets `b`'s inputs for case `c` at `frequency` (ampl 1): a new run starts
/// where X - t would not be exact (the first sample, and where the counter
/// wraps to negative).
ArgumentRuns SetEqualArguments(Block& b, const ArgumentCase& c, double frequency) {
  ArgumentRuns runs;
  double x = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < kArgumentBlock; ++i) {
    const auto counter = static_cast<int32_t>(c.start + static_cast<uint32_t>(i));
    const double t = reference::Argument(counter, c.rate, frequency, 0);
    if (i == 0 || reference::Argument(counter, c.rate, frequency, x - t) != x) {
      x = t;
      first = i;
      ++runs.count;
    }
    runs.start[i] = first;
    runs.argument[i] = x;
    b.phase.Set(i, x - t);
    b.ampl.Set(i, 1);
  }
  return runs;
}

/// Every sample equal to the first of its run, and that one the run's sine.
void RequireRunsEqual(CheckContext& ctx, const Block& b, const ArgumentRuns& runs,
                      const std::string& label) {
  for (std::size_t i = 0; i < kArgumentBlock; ++i) {
    const std::size_t head = runs.start[i];
    const double got = b.out.Get(i), want = b.out.Get(head);
    ctx.Require(
        Same(got, want),
        Msg(label, ": samples ", head, " and ", i, " have the same argument ", runs.argument[i],
            " (counter / rate x 2pi x frequency + phase, left to right in double) but read ", want,
            " and ", got, ": the argument is evaluated otherwise"));
    if (head == i) {
      ctx.Require(reference::SampleAcceptable(SampleFormat::kFloat64, got, runs.argument[i], 1),
                  Msg(label, ": sample ", i, " (argument ", runs.argument[i], ") reads ", got,
                      ", expected sin = ",
                      reference::RoundedSineSample(SampleFormat::kFloat64, runs.argument[i], 1)));
    }
  }
}

void RequireEqualArguments(CheckContext& ctx, const ArgumentCase& c) {
  auto in = MakeInstance(ctx, ta::kPinFloat64, c.rate);
  void* e = in->e();
  SetFrequency(e, c.frequency);
  ops::Reset(e);
  const double frequency = GetFrequency(e);
  AdvanceCounter<Block>(e, c.start);
  const std::string label = Msg("float64 at rate ", c.rate, ", ", frequency, " Hz, counter ",
                                static_cast<int32_t>(c.start));
  Block b(SampleFormat::kFloat64, kArgumentBlock);
  const ArgumentRuns runs = SetEqualArguments(b, c, frequency);
  // The validator's own construction: most samples share their run.
  ctx.Require(runs.count <= 3,
              Msg(label, ": internal error: ", runs.count, " runs of equal arguments"));
  b.Run(e);
  RequireRunsEqual(ctx, b, runs, label);
}

}  // namespace

void CheckRenderArgument(CheckContext& ctx) {
  for (const ArgumentCase& c : kArgumentCases) RequireEqualArguments(ctx, c);
}

namespace {

// The same inputs rendered in a format and in float64 by two instances in
// the same state: both compute the same product v, so the format's
// sample must be exactly reference::StoredValue(format, the float64 sample):
// truncated toward zero, saturated beyond the 32-bit range, NaN as 0, the
// low 16 bits for int16, rounded to nearest for float32. Blocks are long
// enough for a module's vector paths, start at several offsets into the
// buffer and at several counters, so that each special value meets every
// lane.

struct StoreCase {
  const char* what;
  int32_t rate;
  double frequency;
  uint32_t start;
  bool extremeAmplitude;  // ampl the format's most negative value, phase 0
};

constexpr StoreCase kStoreCases[] = {
    {"sine exactly 1 and -1", 4, 1.0, 0, true},
    {"sine exactly 1 and -1", 4, 1.0, 1, true},
    {"sine exactly 1 and -1", 4, 1.0, 2, true},
    {"sine exactly 1 and -1", 4, 1.0, 3, true},
    {"random inputs", 48000, 1000.1234, 12345, false},
    {"random inputs, large arguments", 1, reference::kHighestFrequency, 0x7FFFFF00u, false},
    {"random inputs, counters past 2^31", 44100, 440, 0xC0000000u, false},
    {"NaN frequency", 48000, kNaN, 0, false},
    {"NaN frequency", 48000, kNaN, 0, true},
};

/// A block of `count` samples starting `offset` samples into its buffers.
struct StoreShape {
  std::size_t count, offset;
};

/// An instance on `pins` in case `c`'s state.
std::unique_ptr<Instance> MakeStoreInstance(CheckContext& ctx, SampleFormat pins,
                                            const StoreCase& c) {
  auto in = MakeInstance(ctx, static_cast<int32_t>(Info(pins).flag), c.rate);
  SetFrequency(in->e(), c.frequency);
  ops::Reset(in->e());
  AdvanceCounter<Block>(in->e(), c.start);
  return in;
}

/// The same inputs, exact in `bF`'s format, in both blocks; `bF`'s records
/// point `shape.offset` samples into its buffers.
void SetStoreInputs(Block& bF, Block& b64, const StoreCase& c, StoreShape shape, uint32_t& seed) {
  const SampleFormat format = bF.out.format();
  const FormatInfo& f = Info(format);
  const double lowest = format == SampleFormat::kInt16   ? -32768.0
                        : format == SampleFormat::kInt32 ? -2147483648.0
                                                         : -FLT_MAX;
  const auto [count, offset] = shape;
  const auto phase = Noise(count, f.isInteger ? 6 : 3.5, seed++);
  const auto ampl = Noise(count, f.isInteger ? f.fullScale : 1e30, seed++);
  for (std::size_t i = 0; i < count; ++i) {
    bF.phase.Set(offset + i, c.extremeAmplitude ? 0.0 : phase[i]);
    bF.ampl.Set(offset + i, c.extremeAmplitude ? lowest : ampl[i] * (i % 3 == 0 ? 1.0 : 0.5));
    if (!c.extremeAmplitude && i % 5 == 0) bF.ampl.Set(offset + i, i % 2 ? lowest : -lowest);
    b64.phase.Set(i, bF.phase.Get(offset + i));
    b64.ampl.Set(i, bF.ampl.Get(offset + i));
  }
  for (PinBuffer* pin : {&bF.phase, &bF.ampl, &bF.out}) {
    pin->record()->data = pin->bytes().data() + offset * f.bytes;
    pin->SetCount(count);
  }
}

/// Case `c` in `format` and `shape`: each sample the store of the float64
/// instance's sample.
void RequireStores(CheckContext& ctx, SampleFormat format, const StoreCase& c, StoreShape shape,
                   uint32_t& seed) {
  const FormatInfo& f = Info(format);
  const auto [count, offset] = shape;
  auto inF = MakeStoreInstance(ctx, format, c);
  auto in64 = MakeStoreInstance(ctx, SampleFormat::kFloat64, c);
  Block bF(format, count + offset);
  Block b64(SampleFormat::kFloat64, count);
  SetStoreInputs(bF, b64, c, shape, seed);
  bF.Run(inF->e());
  b64.Run(in64->e());
  for (std::size_t i = 0; i < count; ++i) {
    const double v = b64.out.Get(i);
    const double got = bF.out.Get(offset + i);
    const double want = reference::StoredValue(format, v);
    if (!Same(got, want)) {
      ctx.Fail(Msg(f.name, ", ", c.what, ", block of ", count, " at offset ", offset,
                   " from counter ", static_cast<int32_t>(c.start), ": sample ", i, " (phase ",
                   b64.phase.Get(i), ", ampl ", b64.ampl.Get(i), ") stores ", got,
                   ", but the float64 product of the same inputs is ", v, ", which stores as ",
                   want));
    }
  }
}

}  // namespace

void CheckSampleStores(CheckContext& ctx) {
  const StoreShape shapes[] = {{64, 0}, {100, 1}, {257, 3}};
  uint32_t seed = 7000;
  for (SampleFormat format : {SampleFormat::kInt16, SampleFormat::kInt32, SampleFormat::kFloat32}) {
    for (const StoreCase& c : kStoreCases) {
      for (const StoreShape shape : shapes) RequireStores(ctx, format, c, shape, seed);
    }
  }
}

}  // namespace qhost::validate
