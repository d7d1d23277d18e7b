// The check of a pitch change while the oscillator runs: a new frequency,
// given in Hz or as a note position, applies from the next sample on, with
// no Reset in between.
#include <array>
#include <string>
#include <vector>

#include "host/core/AdvanceCounter.h"
#include "host/reference/PropertyImages.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"
#include "host/validate/ReferenceComparison.h"

namespace qhost::validate {

namespace {

/// One change of the pitch: a frequency (Hz) or a note position.
struct PitchChange {
  bool byNote;
  double hz;
  std::array<double, 3> note;
};

std::string Describe(const PitchChange& c) {
  return c.byNote ? Msg("note position (", c.note[0], ", ", c.note[1], ", ", c.note[2], ")")
                  : Msg("Frequency ", c.hz, " Hz");
}

void Apply(void* e, const PitchChange& c) {
  if (!c.byNote) return SetFrequency(e, c.hz);
  StackSettings::SetNote(e, c.note);
}

/// Renders a block of `count` samples of seeded random inputs and compares
/// it with the reference at the frequency the track holds.
void RenderOn(CheckContext& ctx, void* e, const FormatInfo& f, Track& track, std::size_t count,
              uint32_t seed, const std::string& label) {
  Block b(f.format, count);
  b.SetInputs(Noise(count, 3.0, seed),
              Noise(count, f.isInteger ? f.fullScale * 0.9 : 1.5, seed + 1));
  ctx.Require(b.Run(e) == 1, Msg(label, ": Process did not return 1"));
  CompareToReference(ctx, label, f.format, track, b.phase, b.ampl, b.out, count);
}

}  // namespace

void CheckPitchChange(CheckContext& ctx) {
  // Each change follows the ones before it on the same running instance;
  // the blocks after a change are short and long, so that a module that
  // keeps the old pitch for a while, or until Reset, shows.
  const PitchChange changes[] = {
      {false, 1000, {}},      {true, 0, {2, 3, 10}}, {false, 0.5, {}},  {true, 0, {7, 11, -25}},
      {false, 16267.365, {}}, {true, 0, {4, 9, 0}},  {false, 27.5, {}}, {true, 0, {-3, 0, 50}},
  };
  const std::size_t counts[] = {1, 37, 300};
  // From counter 0 and from far on, where an argument moves with the
  // frequency by many radians per sample.
  const uint32_t starts[] = {0, 0x7FFF0000u};
  uint32_t seed = 4100;
  for (const FormatInfo& f : kFormats) {
    for (uint32_t start : starts) {
      auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), 48000);
      void* e = in->e();
      ops::Reset(e);
      AdvanceCounter<Block>(e, start);
      Track track{static_cast<int32_t>(start), 48000, GetFrequency(e)};
      const std::string from = Msg(f.name, " from counter ", static_cast<int32_t>(start));
      RenderOn(ctx, e, f, track, 16, seed += 2, from + ", before any change");
      for (const PitchChange& c : changes) {
        Apply(e, c);
        track.frequency = GetFrequency(e);
        for (std::size_t count : counts) {
          RenderOn(ctx, e, f, track, count, seed += 2,
                   Msg(from, ", ", Describe(c), " set without Reset (", track.frequency,
                       " Hz), then a block of ", count));
        }
      }
    }
  }
}

}  // namespace qhost::validate
