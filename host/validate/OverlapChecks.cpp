// The check of outputs that share memory with an input: an output that is
// an input, or overlaps one at an offset, renders as if sample by sample in
// order, each sample's inputs read before its output is written. Where the
// output runs ahead of an input, later samples then read earlier outputs.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/reference/Oscillator.h"
#include "host/reference/SampleConversions.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"
#include "host/validate/ReferenceComparison.h"

namespace qhost::validate {

namespace {

enum class Shared { kPhase, kAmpl, kBoth };

const char* Name(Shared s) {
  return s == Shared::kPhase ? "phase" : s == Shared::kAmpl ? "ampl" : "phase and ampl";
}

/// One block whose output starts `offset` samples after the start of the
/// `shared` input (before it, for a negative offset) in the same buffer.
struct Layout {
  Shared shared;
  int offset;
  std::size_t count;
};

/// Renders one such block on `e`, whose counter and pitch `track` holds,
/// and judges every sample by the inputs an in-order rendering reads:
/// sample i of a shared input is the output written there before, where the
/// output runs `offset` > 0 samples ahead and i >= offset, else as the host
/// set it.
void RenderOverlapping(CheckContext& ctx, void* e, const FormatInfo& f, Track& track,
                       const Layout& l, uint32_t seed, const std::string& label) {
  const std::size_t k = static_cast<std::size_t>(std::abs(l.offset));
  const std::size_t in0 = l.offset < 0 ? k : 0;  // the shared input's start
  const std::size_t out0 = l.offset < 0 ? 0 : k;
  Block b(f.format, l.count + k);
  const bool phaseShared = l.shared != Shared::kAmpl;
  PinBuffer& shared = phaseShared ? b.phase : b.ampl;
  const double amplRange = f.isInteger ? f.fullScale * 0.9 : 1.5;
  const auto values = Noise(l.count + k, phaseShared ? 3.0 : amplRange, seed);
  for (std::size_t i = 0; i < values.size(); ++i) shared.Set(i, values[i]);
  PinBuffer& own = phaseShared ? b.ampl : b.phase;
  const auto ownValues = Noise(l.count, phaseShared ? amplRange : 3.0, seed + 1);
  for (std::size_t i = 0; i < l.count; ++i) own.Set(i, ownValues[i]);
  uint8_t* base = shared.bytes().data();
  shared.record()->data = base + in0 * f.bytes;
  if (l.shared == Shared::kBoth) b.ampl.record()->data = base + in0 * f.bytes;
  b.out.record()->data = base + out0 * f.bytes;
  for (PinBuffer* pin : {&b.phase, &b.ampl, &b.out}) pin->SetCount(l.count);
  const Bytes before = shared.bytes();
  const Bytes ownBefore = own.bytes();
  ctx.Require(b.Run(e) == 1, Msg(label, ": Process did not return 1"));
  for (std::size_t i = 0; i < l.count; ++i) {
    const bool readsOutput = l.offset > 0 && i >= k;
    const double s =
        readsOutput ? shared.Get(in0 + i) : reference::LoadSample(f.format, before.data(), in0 + i);
    const double phase = phaseShared ? s : own.Get(i);
    const double ampl = l.shared == Shared::kPhase ? own.Get(i) : s;
    const auto counter = static_cast<int32_t>(static_cast<uint32_t>(track.counter) + i);
    const double arg = reference::Argument(counter, track.rate, track.frequency, phase);
    const double got = shared.Get(out0 + i);
    ctx.Require(reference::SampleAcceptable(f.format, got, arg, ampl),
                Msg(label, ": sample ", i, " reads ", got, ", expected ",
                    reference::RoundedSineSample(f.format, arg, ampl), " from phase ", phase,
                    " and ampl ", ampl,
                    readsOutput ? " (the output written at its place before)"
                                : " (the input as the host set it)",
                    ": inputs must be read sample by sample, in order, before each output"));
  }
  track.counter = static_cast<int32_t>(static_cast<uint32_t>(track.counter) + l.count);
  for (std::size_t i = 0; i < shared.bytes().size(); ++i) {
    const bool output = i >= out0 * f.bytes && i < (out0 + l.count) * f.bytes;
    ctx.Require(output || shared.bytes()[i] == before[i],
                Msg(label, ": wrote byte ", i, " of the shared buffer, outside the output"));
  }
  ctx.Require(own.bytes() == ownBefore, Msg(label, ": the other input changed"));
}

}  // namespace

void CheckOverlappingOutput(CheckContext& ctx) {
  const int offsets[] = {-5, -3, -1, 0, 1, 2, 3, 5};
  const std::size_t counts[] = {1, 7, 64, 333};
  uint32_t seed = 8100;
  for (const FormatInfo& f : kFormats) {
    for (Shared shared : {Shared::kPhase, Shared::kAmpl, Shared::kBoth}) {
      auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), 48000);
      SetFrequency(in->e(), 777.7);
      ops::Reset(in->e());
      Track track{0, 48000, GetFrequency(in->e())};
      for (int offset : offsets) {
        for (std::size_t count : counts) {
          const std::string where =
              offset == 0
                  ? Msg("the output is the ", Name(shared), " input")
                  : Msg("the output starts ", std::abs(offset),
                        std::abs(offset) == 1 ? " sample " : " samples ",
                        offset > 0 ? "after" : "before", " the ", Name(shared), " input's start");
          RenderOverlapping(ctx, in->e(), f, track, {shared, offset, count}, seed += 2,
                            Msg(f.name, ", block of ", count, ", ", where));
        }
      }
    }
  }
}

}  // namespace qhost::validate
