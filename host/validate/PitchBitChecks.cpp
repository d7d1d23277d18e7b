// The checks of the exact pitch: frequencies at and next to every
// half-semitone boundary of the settable range, where the note steps, and a
// grid of note positions, each compared with the reference bit for bit
// (every step of the conversions is a correctly rounded double).
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/reference/PitchRules.h"
#include "host/reference/PropertyImages.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

namespace {

/// The neighbouring doubles a < b between which the reference's note steps
/// from n + 1 semitones below 440 Hz (a, about 50 cents above that note) to
/// n (b, about 50 cents below the next), found by bisection over the
/// doubles; {0, 0} when the bracket around the estimate does not hold.
std::pair<double, double> HalfSemitoneBoundary(double n) {
  const double guess = 440 * std::exp2(-(n + 0.5) / 12);
  uint64_t lo = std::bit_cast<uint64_t>(guess * (1 - 1e-9)),
           hi = std::bit_cast<uint64_t>(guess * (1 + 1e-9));
  const auto lower = [n](uint64_t b) {
    return reference::SemitonesToReference(std::bit_cast<double>(b)) > n;
  };
  if (!lower(lo) || lower(hi)) return {0, 0};
  // Positive doubles order as their bit patterns do.
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (lower(mid) ? lo : hi) = mid;
  }
  return {std::bit_cast<double>(lo), std::bit_cast<double>(hi)};
}

}  // namespace

void CheckNoteBoundaries(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  void* e = in->e();
  reference::Pitch state;
  const double first = reference::SemitonesToReference(reference::kHighestFrequency);
  const double last = reference::SemitonesToReference(reference::kLowestFrequency);
  int boundaries = 0;
  for (double n = first; n < last; ++n) {
    const auto [a, b] = HalfSemitoneBoundary(n);
    ctx.Require(a > 0, Msg("internal error: no half-semitone boundary found for note ", -n));
    // Two doubles on either side, each set on its own.
    for (double f : {std::nextafter(a, 0.0), a, b, std::nextafter(b, kInf)}) {
      SetFrequency(e, f);
      reference::SetFrequency(state, f);
      RequirePitch(ctx, e, state,
                   Msg("Frequency ", std::hexfloat, f, std::defaultfloat, " (", f,
                       " Hz, at the half-semitone boundary ", std::fabs(n + 0.5),
                       n + 0.5 < 0 ? " semitones above" : " semitones below", " 440 Hz)"));
    }
    ++boundaries;
  }
  ctx.Require(boundaries > 240, Msg("internal error: only ", boundaries, " boundaries"));
}

void CheckNoteFrequencies(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  void* e = in->e();
  reference::Pitch state;
  const auto set = [&](std::array<double, 3> note, const std::string& label) {
    StackSettings::SetNote(e, note);
    reference::SetPitch(state, note);
    RequirePitch(ctx, e, state, label);
  };
  // Every octave and semitone with cents across their range.
  for (double octave = -11; octave <= 9; ++octave) {
    for (double semitone = 0; semitone <= 11; ++semitone) {
      for (double cents : {-50.0, -49.0, -13.0, -1.0, 0.0, 1.0, 7.0, 50.0}) {
        set({octave, semitone, cents},
            Msg("note position (", octave, ", ", semitone, ", ", cents, ")"));
      }
    }
  }
  // Fractional cents, as a setting by frequency leaves them, kept by a
  // note position that passes them back with another octave and semitone.
  for (double f = 0.01; f < reference::kHighestFrequency; f *= 1.37) {
    SetFrequency(e, f);
    reference::SetFrequency(state, f);
    RequirePitch(ctx, e, state, Msg("Frequency ", f));
    const double cents = state.cents;
    for (std::array<double, 2> note : {std::array<double, 2>{-7, 2}, {8, 10}}) {
      set({note[0], note[1], cents}, Msg("Frequency ", f, ", then note position (", note[0], ", ",
                                         note[1], ", its cents ", cents, ")"));
    }
  }
}

}  // namespace qhost::validate
