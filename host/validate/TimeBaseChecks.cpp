// The checks of the time base: what each path of Process adds to the sample
// counter, when a new sample rate applies, and what Reset restarts.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "host/core/AdvanceCounter.h"
#include "host/core/RawTable.h"
#include "host/reference/PropertyImages.h"
#include "host/reference/SampleFormats.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/CounterProbe.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"
#include "host/validate/ReferenceComparison.h"

namespace qhost::validate {

namespace {

/// Renders one block on an instance whose sample rate is not positive:
/// Process returns 1 and writes silence, and time stands still (the caller
/// checks the counter).
void RequireNoTimeBase(CheckContext& ctx, void* e, const std::string& what) {
  Block b(SampleFormat::kFloat64, 8);
  b.phase.Fill(0.25);
  b.ampl.Fill(1);
  b.out.FillBytes(0x77);
  const int32_t r = b.Run(e);
  const Bytes& bytes = b.out.bytes();
  const std::size_t block = 8 * sizeof(double);
  ctx.Require(r == 1 && std::all_of(bytes.begin(), bytes.begin() + block,
                                    [](uint8_t byte) { return byte == 0; }),
              Msg(what, ": the block must return 1 and be silent"));
  ctx.Require(
      std::all_of(bytes.begin() + block, bytes.end(), [](uint8_t byte) { return byte == 0x77; }),
      Msg(what, ": silence was written past the count"));
}

}  // namespace

namespace {

/// A path of Process and whether it adds the block's count to the counter.
struct CounterPath {
  const char* what;
  uint32_t flags;  // of all three records
  bool mute, nullPhase, nullAmpl, nullOut;
  bool adds;  // whether the block's count is added
};

constexpr CounterPath kCounterPaths[] = {
    {"float64 rendered", ta::kPinFloat64, false, false, false, false, true},
    {"float32 rendered", ta::kPinFloat32, false, false, false, false, true},
    {"int32 rendered", ta::kPinInt32, false, false, false, false, true},
    {"int16 rendered", ta::kPinInt16, false, false, false, false, true},
    {"flags 0x02 rendered", ta::kPinFloat64Alt, false, false, false, false, true},
    {"mute", ta::kPinFloat32, true, false, false, false, true},
    {"mute, flags 0x10", 0x10, true, false, false, false, true},
    {"null phase data", ta::kPinInt16, false, true, false, false, true},
    {"null ampl data", ta::kPinFloat64, false, false, true, false, true},
    {"null phase and ampl data, flags 0x10", 0x10, false, true, true, false, true},
    {"null output data", ta::kPinFloat64, false, false, false, true, true},
    {"null output data, flags 0x10", 0x10, false, false, false, true, true},
    {"null output data, mute", ta::kPinInt32, true, false, false, true, true},
    {"flags 0x10 (no format bit)", 0x10, false, false, false, false, false},
    {"flags 0 (no format bit)", 0, false, false, false, false, false},
    {"flags 0x181 (no format bit)", 0x181, false, false, false, false, false},
};

/// The paths that need no output data, for counts up to INT32_MAX.
constexpr CounterPath kLargeCountPaths[] = {
    {"null output data", ta::kPinFloat64, false, false, false, true, true},
    {"null output data, mute", ta::kPinInt32, true, false, false, true, true},
    {"null phase and output data", ta::kPinFloat64, false, true, false, true, true}};

/// One block along `path` of `count` samples, the input records saying
/// `inputCount`, on a new probe instance: it writes nothing past the count
/// and adds the count, or nothing, to the counter.
void RequireCountAdded(CheckContext& ctx, const CounterPath& path, std::size_t count,
                       std::size_t inputCount) {
  const std::string label =
      Msg(path.what, ", count ", count,
          inputCount != count ? Msg(" (input records' count ", inputCount, ")") : "");
  auto in = MakeProbeInstance(ctx);
  void* e = in->e();
  const int32_t before = RequireCounter(ctx, e, 0, "a new instance after Reset");
  if (path.mute) SetMute(e, 1);
  const SampleFormat format =
      reference::FormatFromFlags(path.flags).value_or(SampleFormat::kFloat64);
  Block b(format, std::max(count, inputCount));
  b.phase.Fill(0.25);
  b.ampl.Fill(0.5);
  b.SetFlags(path.flags);
  b.out.FillBytes(0x77);
  b.out.SetCount(count);
  b.phase.SetCount(inputCount);
  b.ampl.SetCount(inputCount);
  if (path.nullPhase) b.phase.record()->data = nullptr;
  if (path.nullAmpl) b.ampl.record()->data = nullptr;
  if (path.nullOut) b.out.record()->data = nullptr;
  ctx.Require(b.Run(e) == 1, Msg(label, ": Process did not return 1"));
  const Bytes& bytes = b.out.bytes();
  ctx.Require(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(count * b.out.sampleBytes()),
                          bytes.end(), [](uint8_t v) { return v == 0x77; }),
              Msg(label, ": wrote past the output's count"));
  if (path.mute) SetMute(e, 0);
  const auto added = static_cast<int32_t>(path.adds ? count : 0);
  RequireCounter(ctx, e, before + added,
                 Msg(label, path.adds ? ": the count is added" : ": nothing is added"));
}

/// Blocks of `counts` along `path` without output data on a new probe
/// instance: the counts are added modulo 2^32.
void RequireLargeCountsAdded(CheckContext& ctx, const CounterPath& path,
                             const std::vector<int32_t>& counts) {
  auto in = MakeProbeInstance(ctx);
  void* e = in->e();
  int32_t expected = RequireCounter(ctx, e, 0, "a new instance after Reset");
  std::string label = path.what;
  for (int32_t count : counts) {
    label += Msg(", count ", count);
    if (path.mute) SetMute(e, 1);
    Block b(SampleFormat::kFloat64, 4);
    b.phase.Fill(0.25);
    b.ampl.Fill(0.5);
    b.SetFlags(path.flags);
    b.out.SetCount(static_cast<std::size_t>(count));
    if (path.nullPhase) b.phase.record()->data = nullptr;
    b.out.record()->data = nullptr;
    ctx.Require(b.Run(e) == 1, Msg(label, ": Process did not return 1"));
    if (path.mute) SetMute(e, 0);
    expected = static_cast<int32_t>(static_cast<uint32_t>(expected) + static_cast<uint32_t>(count));
  }
  RequireCounter(ctx, e, expected, label + ": the counts are added modulo 2^32");
}

}  // namespace

void CheckSampleCounter(CheckContext& ctx) {
  for (const CounterPath& path : kCounterPaths) {
    for (std::size_t count : {0, 1, 6, 64, 1000}) {
      // The input records' counts are not consulted: the output's is.
      for (std::size_t inputCount : {count, std::size_t{3}, 2 * count + 5}) {
        RequireCountAdded(ctx, path, count, inputCount);
      }
    }
  }
  // Counts up to INT32_MAX on the paths that need no output data, and the
  // counter wrapping modulo 2^32.
  for (const CounterPath& path : kLargeCountPaths) {
    for (const auto& counts :
         {std::vector<int32_t>{INT32_MAX - 64}, std::vector<int32_t>{INT32_MAX, INT32_MAX, 3}}) {
      RequireLargeCountsAdded(ctx, path, counts);
    }
  }
}

namespace {

constexpr double kRateCheckFrequency = 1000.25;

/// One block on `e`, judged against the reference at the rate `track`
/// holds.
void RenderAtTrack(CheckContext& ctx, void* e, Track& track, uint32_t& seed,
                   const std::string& what) {
  Block b(SampleFormat::kFloat64, 16);
  const auto phase = Noise(16, 3, seed++);
  const auto ampl = Noise(16, 1, seed++);
  b.SetInputs(phase, ampl);
  ctx.Require(b.Run(e) == 1, Msg(what, ": Process did not return 1"));
  CompareToReference(ctx, Msg(what, " (rendering at ", track.rate, " Hz expected)"),
                     SampleFormat::kFloat64, track, b.phase, b.ampl, b.out, 16);
}

/// SampleRateChanged with every kind of flag: only a flag of 1 applies, and
/// the host is not called.
void RequireRateChanges(CheckContext& ctx, Instance& in, Track& track, uint32_t& seed) {
  struct Change {
    int32_t rate, apply;
    bool applies;
  };
  const Change changes[] = {
      {96000, 1, true},      {96000, 1, true},          {22050, 0, false},
      {22050, 2, false},     {22050, -1, false},        {22050, 3, false},
      {22050, 0x101, false}, {22050, INT32_MIN, false}, {22050, INT32_MAX, false},
      {7, 1, true},          {INT32_MAX, 1, true},      {192000, 1, true}};
  for (const Change& c : changes) {
    in.recorder.Clear();
    ops::SampleRateChanged(in.e(), c.rate, c.apply);
    const std::string what = Msg("SampleRateChanged(", c.rate, ", ", c.apply, ")");
    ctx.Require(in.recorder.CallCount() == 0,
                Msg(what, " called the host: ", MessagesOf(in.recorder)));
    if (c.applies) track.rate = c.rate;
    RenderAtTrack(ctx, in.e(), track, seed,
                  what + (c.applies ? ", which applies" : ", which applies only with a flag of 1"));
  }
}

/// A rate of 0 or less, given at any time, stops the time base until a
/// positive rate arrives; the counter does not move meanwhile.
void RequireTimeStopsWithoutRate(CheckContext& ctx, void* e, Track& track, uint32_t& seed) {
  for (int32_t rate : {0, -1, -44100, INT32_MIN}) {
    const std::string what = Msg("SampleRateChanged(", rate, ", 1)");
    ops::SampleRateChanged(e, rate, 1);
    RequireNoTimeBase(ctx, e, what);
    ops::SampleRateChanged(e, 48000, 1);
    track.rate = 48000;
    RenderAtTrack(ctx, e, track, seed,
                  what + ", a block, then SampleRateChanged(48000, 1): time stood still");
  }
}

/// The same for a rate of 0 or less given at construction.
void RequireNoTimeBaseFromConstruction(CheckContext& ctx, int32_t rate) {
  auto fresh = MakeInstance(ctx, ta::kPinFloat64, rate);
  SetFrequency(fresh->e(), kRateCheckFrequency);
  ops::Reset(fresh->e());
  const std::string what = Msg("sample rate ", rate, " from construction");
  RequireNoTimeBase(ctx, fresh->e(), what);
  ops::SampleRateChanged(fresh->e(), 48000, 1);
  Track fromZero{0, 48000, kRateCheckFrequency};
  Block b(SampleFormat::kFloat64, 16);
  b.phase.Fill(0.5);
  b.ampl.Fill(1);
  b.Run(fresh->e());
  CompareToReference(ctx, what + ", a block, then SampleRateChanged(48000, 1): time stood still",
                     SampleFormat::kFloat64, fromZero, b.phase, b.ampl, b.out, 16);
}

}  // namespace

void CheckSampleRate(CheckContext& ctx) {
  auto in = MakeInstance(ctx, ta::kPinFloat64, 44100);
  SetFrequency(in->e(), kRateCheckFrequency);
  ops::Reset(in->e());
  Track track{0, 44100, kRateCheckFrequency};
  uint32_t seed = 900;
  RenderAtTrack(ctx, in->e(), track, seed, "the rate the host gave at construction");
  RequireRateChanges(ctx, *in, track, seed);
  RequireTimeStopsWithoutRate(ctx, in->e(), track, seed);
  for (int32_t rate : {0, -1}) RequireNoTimeBaseFromConstruction(ctx, rate);
}

namespace {

/// The settings Reset must keep.
struct ResetSettings {
  int32_t mute = 0;
  Note pitch{};
  double frequency = 0;
  int32_t pinType = 0;
  bool operator==(const ResetSettings&) const = default;
};

ResetSettings ReadResetSettings(void* e) {
  ResetSettings s;
  s.mute = GetMute(e);
  s.pitch = GetNote(e);
  s.frequency = GetFrequency(e);
  GuardedBytes info(ta::kPinFormatInfoWrittenSize, "GetPinFormat's record");
  ops::GetPinFormat(e, 0, 1, info.data());
  s.pinType = ReadAt<int32_t>(info.data(), offsetof(ta::PinFormatInfo, pinType));
  return s;
}

/// Reset on an instance with every setting away from its default (muted,
/// the lowest frequency and its note position, another pin type) calls
/// nothing and keeps them all: the next block is still silent.
void RequireSettingsKept(CheckContext& ctx, Instance& in) {
  void* e = in.e();
  const ResetSettings before = ReadResetSettings(e);
  in.recorder.Clear();
  ops::Reset(e);
  ctx.Require(in.recorder.CallCount() == 0,
              Msg("Reset called the host: ", MessagesOf(in.recorder)));
  const ResetSettings after = ReadResetSettings(e);
  ctx.Require(after.mute == before.mute,
              Msg("Reset changed Mute from ", before.mute, " to ", after.mute));
  ctx.Require(after.pitch == before.pitch && after.frequency == before.frequency,
              Msg("Reset changed the pitch from ", before.frequency, " Hz (", before.pitch[0], ", ",
                  before.pitch[1], ", ", before.pitch[2], ") to ", after.frequency, " Hz (",
                  after.pitch[0], ", ", after.pitch[1], ", ", after.pitch[2], ")"));
  ctx.Require(after.pinType == before.pinType, Msg("Reset changed the pin type from 0x", std::hex,
                                                   before.pinType, " to 0x", after.pinType));
  Block b(SampleFormat::kFloat64, 10);
  b.phase.Fill(0.25);
  b.ampl.Fill(1);
  b.out.FillBytes(0x77);
  b.Run(e);
  for (std::size_t i = 0; i < 10; ++i) {
    ctx.Require(b.out.Get(i) == 0, Msg("after Reset, muted: sample ", i, " is ", b.out.Get(i),
                                       ", not silence (Reset must keep Mute)"));
  }
}

/// A note position set as such, NaN and the sign of zero included, comes
/// through a Reset bit for bit: Reset does not derive it again.
void RequireNoteKept(CheckContext& ctx, const Note& note) {
  auto other = MakeInstance(ctx);
  SetNote(other->e(), note);
  const auto pitch = GetNote(other->e());
  const double frequency = GetFrequency(other->e());
  ops::Reset(other->e());
  const auto p = GetNote(other->e());
  ctx.Require(Same(p[0], pitch[0]) && Same(p[1], pitch[1]) && Same(p[2], pitch[2]) &&
                  Same(GetFrequency(other->e()), frequency),
              Msg("Reset changed the pitch set as note position (", note[0], ", ", note[1], ", ",
                  note[2], ") from (", pitch[0], ", ", pitch[1], ", ", pitch[2], ") to (", p[0],
                  ", ", p[1], ", ", p[2], ")"));
}

}  // namespace

void CheckReset(CheckContext& ctx) {
  auto in = MakeProbeInstance(ctx);
  void* e = in->e();
  RequireCounter(ctx, e, 0, "a new instance after Reset");
  // Some time passes; then every setting away from its default.
  AdvanceCounter<Block>(e, 12345);
  SetMute(e, 1);
  ops::PinTypeChanged(e, 0x21, 1);
  RequireSettingsKept(ctx, *in);
  // Time restarts at 0, from anywhere: after a few samples, past 2^31, and
  // with two Resets in a row.
  SetMute(e, 0);
  ops::Reset(e);
  RequireCounter(ctx, e, 0, "Reset after 12359 samples");
  AdvanceCounter<Block>(e, 0x80001234u);
  ops::Reset(e);
  ops::Reset(e);
  RequireCounter(ctx, e, 0, "Reset past 2^31, twice");
  const Note notes[] = {{-3, 7, 12.5}, {4, kNaN, 0}, {-0.0, 9, -0.0}};
  for (const Note& note : notes) RequireNoteKept(ctx, note);
}

}  // namespace qhost::validate
