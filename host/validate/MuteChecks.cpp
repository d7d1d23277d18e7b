// The check that Mute silences every sample format: with inputs whose
// unmuted samples are all nonzero in that format, a muted block is all
// zeros, exactly the block's bytes.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "host/reference/PitchRules.h"
#include "host/reference/SampleFormats.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

namespace {

constexpr std::size_t kCount = 64;

/// A block whose every sample renders nonzero: at the lowest frequency the
/// argument hardly moves from its phase of 1 or 2 radians (|sin| > 0.84), so
/// any amplitude of at least 1.2 stores nonzero in every format.
std::unique_ptr<Block> NonzeroBlock(SampleFormat format, uint32_t flags, double ampl) {
  auto b = std::make_unique<Block>(format, kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    b->phase.Set(i, i % 2 ? 1.0 : 2.0);
    b->ampl.Set(i, i % 3 ? ampl : -ampl);
  }
  b->SetFlags(flags);
  b->out.FillBytes(0x5A);
  return b;
}

/// An instance rendering `format` at the lowest frequency, muted with `mute`.
std::unique_ptr<Instance> MakeMuted(CheckContext& ctx, SampleFormat format, int32_t mute) {
  auto in = MakeInstance(ctx, static_cast<int32_t>(Info(format).flag), 48000);
  SetFrequency(in->e(), reference::kLowestFrequency);
  ops::Reset(in->e());
  SetMute(in->e(), mute);
  return in;
}

}  // namespace

void CheckMuteFormats(CheckContext& ctx) {
  // Each format by its own bit and by the other bits that choose it.
  const uint32_t flagSets[] = {0x08, 0x04, 0x20, 0x40, 0x02, 0x09, 0x105, 0x121, 0x41};
  for (uint32_t flags : flagSets) {
    const SampleFormat format = *reference::FormatFromFlags(flags);
    const FormatInfo& f = Info(format);
    const std::vector<double> amplitudes =
        f.isInteger ? std::vector<double>{1000, f.fullScale * 0.9} : std::vector<double>{1, 1e-30};
    for (double ampl : amplitudes) {
      const std::string inputs =
          Msg(f.name, " (flags 0x", std::hex, flags, std::dec, "), phase 1 and 2, ampl +-", ampl);
      // The inputs make every sample nonzero when not muted.
      auto loud = NonzeroBlock(format, flags, ampl);
      loud->Run(MakeMuted(ctx, format, 0)->e());
      for (std::size_t i = 0; i < kCount; ++i) {
        ctx.Require(loud->out.Get(i) != 0,
                    Msg(inputs, ", not muted: sample ", i, " is 0 (the inputs must sound)"));
      }
      for (int32_t mute : {1, -1, 7, INT32_MIN, INT32_MAX}) {
        auto in = MakeMuted(ctx, format, mute);
        auto b = NonzeroBlock(format, flags, ampl);
        ctx.Require(b->Run(in->e()) == 1,
                    Msg(inputs, ", Mute ", mute, ": Process did not return 1"));
        const Bytes& bytes = b->out.bytes();
        const std::size_t block = kCount * f.bytes;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          const uint8_t want = i < block ? 0 : 0x5A;
          ctx.Require(bytes[i] == want,
                      Msg(inputs, ", Mute ", mute, ": output byte ", i, " (sample ", i / f.bytes,
                          ") is ", int(bytes[i]), ", expected ", int(want),
                          i < block ? " (muted: silence)" : " (past the count: untouched)"));
        }
      }
    }
  }
}

}  // namespace qhost::validate
