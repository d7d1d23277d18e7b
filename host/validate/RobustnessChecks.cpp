// The robustness checks: every flag mix, block sizes and splits, extreme
// input values, property values at and beyond their limits, and unknown
// property indices.
#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "host/reference/PitchRules.h"
#include "host/reference/SampleFormats.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"
#include "host/validate/Lockstep.h"
#include "host/validate/ReferenceComparison.h"

namespace qhost::validate {

namespace {

// Drives an effect module with unusual blocks, input values and property settings, and fails a
// check when a result departs from what is expected. Blocks go through a Lockstep pair or straight
// through a Block, and in most checks the output is then held to CompareToReference with a Track
// that carries the instance's rate and frequency. A Track is set up beside its instance and serves
// as long, so blocks must be compared in the order they were rendered. The pitch checks apply one
// setting to a new instance and to the reference's Pitch, then compare state and host notices.
// Noise is seeded with fixed numbers.
std::vector<double> ExtremeValues(const FormatInfo& f) {
  if (f.format == SampleFormat::kInt16) return {0, 1, -1, 32767, -32768, 12345, -20000};
  if (f.format == SampleFormat::kInt32) {
    return {0, 1, -1, 2147483647.0, -2147483648.0, 1e9, -1e9, 65536};
  }
  const double big = f.format == SampleFormat::kFloat32 ? FLT_MAX : DBL_MAX;
  // Both are subnormal: 1e-40 lies below the smallest normal float32, about 1.18e-38, and 4.9e-324
  // is the smallest positive double. Code that flushes subnormals to zero handles them differently
  // from other small numbers.
  const double tiny = f.format == SampleFormat::kFloat32 ? 1e-40 : 4.9e-324;
  return {0.0, -0.0, kNaN, kInf, -kInf, tiny, -tiny, big, -big, 1e30, -1e-30, 1.0, 0.5};
}

/// Renders one block in every format on an instance at its current state:
/// whatever the pitch, every sample is written and nothing past the count.
void RenderEveryFormat(CheckContext& ctx, const std::string& label,
                       const std::function<void(void*)>& setup) {
  for (const FormatInfo& f : kFormats) {
    Lockstep pair(ctx, f.format, 48000);
    pair.ForBoth([&](void* e) {
      // The setup comes before Reset and goes to both instances, so the pair enters the block with
      // the same pitch.
      setup(e);
      ops::Reset(e);
    });
    // 40 samples make two vectors of 16 and a tail of eight. The returned block goes unused: only
    // what Render itself checks counts here, and the samples are not compared with the reference.
    pair.Render(Msg(label, ", ", f.name), Noise(40, 1, 3), Noise(40, f.isInteger ? 30000 : 1, 4));
  }
}

}  // namespace

void CheckSampleFormats(CheckContext& ctx) {
  // Each set has to resolve to a format, because the result of FormatFromFlags is dereferenced at
  // once.
  const uint32_t flagSets[] = {0x08, 0x04, 0x20, 0x40, 0x02, 0x09, 0x105, 0x121, 0x41, 0x2C};
  uint32_t seed = 100;
  for (uint32_t flags : flagSets) {
    const SampleFormat format = *reference::FormatFromFlags(flags);
    const FormatInfo& f = Info(format);
    Lockstep pair(ctx, format, 48000);
    pair.ForBoth([](void* e) { ops::Reset(e); });
    // No frequency is set on the pair, so 440 has to be what a new instance starts with. The three
    // blocks share this track because no Reset comes between them.
    Track track{0, 48000, 440};
    const std::string label = Msg("flags 0x", std::hex, flags);
    for (std::size_t count : {64, 1, 333}) {
      const auto phase = Noise(count, f.isInteger ? 3 : 3.1, seed);
      const auto ampl = Noise(count, f.isInteger ? f.fullScale : 1.0, seed + 1);
      // A block takes two seeds, one for the phase and one for the amplitude: the first uses 100
      // and 101, the second 102 and 103.
      seed += 2;
      auto block = pair.Render(label, phase, ampl, flags);
      CompareToReference(ctx, label, format, track, block->phase, block->ampl, block->out, count);
    }
    // The silent path writes exactly the block too. (It zeroes the block
    // once per format bit present, so a mix of bits would legitimately
    // write the widest format's size: use the format's own bit.)
    pair.ForBoth([](void* e) { SetMute(e, 1); });
    // The amplitudes are 1.0, so that zeros in the output come from the mute and not from a silent
    // input.
    auto silent = pair.Render(label + " muted", std::vector<double>(50, 1.0),
                              std::vector<double>(50, 1.0), f.flag);
    for (std::size_t i = 0; i < 50; ++i) {
      ctx.Require(silent->out.Get(i) == 0, Msg(label, " muted: sample ", i, " is not zero"));
    }
  }
}

// Renders counts 1 to 16, 17 to 32 and 257 to 272 on one instance per format. These 48 blocks
// follow each other without a Reset, so a wrong phase left behind by one tail can also show in the
// next block's comparison.
void CheckOutputTails(CheckContext& ctx) {
  // Every residue of the count modulo 16, the widest vector's samples,
  // alone and after whole vectors: a kernel's tail that reads or writes a
  // sample past the count faults at the page, whichever side the pass
  // guards, though it writes back what it read.
  for (const FormatInfo& f : kFormats) {
    auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), 48000);
    void* e = in->e();
    SetFrequency(e, 1234.5);
    ops::Reset(e);
    Track track{0, 48000, 1234.5};
    uint32_t seed = 900;
    for (std::size_t whole : {0u, 16u, 256u}) {
      // Starting at 1 avoids an empty block, and ending at 16 includes a count without a tail,
      // such as 256 + 16 = 272.
      for (std::size_t residue = 1; residue <= 16; ++residue) {
        const std::size_t n = whole + residue;
        Block b(f.format, n, 0);
        b.SetInputs(Noise(n, f.isInteger ? 2 : 1.0, seed),
                    Noise(n, f.isInteger ? f.fullScale : 1.0, seed + 1));
        seed += 2;
        b.Run(e);
        CompareToReference(ctx, Msg(f.name, " block of ", n, ", the output at a page's edge"),
                           f.format, track, b.phase, b.ampl, b.out, n);
      }
    }
  }
}

void CheckBlockSizes(CheckContext& ctx) {
  // The empty block comes first: it must leave the running state as it was, or the blocks after it
  // no longer match the track.
  std::vector<std::size_t> sizes = {0, 1, 2, 17, 511, 512, 513, 4096, 8192};
  std::mt19937 gen(7);
  // The sizes are drawn once, before the loop over the formats, so the formats share them. The
  // generator's numbers are fixed by the standard but the distribution's method is not, so another
  // standard library may give other sizes.
  for (int i = 0; i < 8; ++i)
    sizes.push_back(std::uniform_int_distribution<std::size_t>(0, 3000)(gen));
  for (const FormatInfo& f : kFormats) {
    Lockstep pair(ctx, f.format, 48000);
    pair.ForBoth([](void* e) {
      SetFrequency(e, 1234.5);
      ops::Reset(e);
    });
    Track track{0, 48000, 1234.5};
    uint32_t seed = 500;
    for (std::size_t n : sizes) {
      const auto phase = Noise(n, f.isInteger ? 2 : 1.0, seed++);
      const auto ampl = Noise(n, f.isInteger ? f.fullScale : 1.0, seed++);
      const std::string label = Msg(f.name, " block of ", n);
      auto block = pair.Render(label, phase, ampl);
      CompareToReference(ctx, label, f.format, track, block->phase, block->ampl, block->out, n);
    }
  }
}

// Renders the same input whole and in random pieces and compares the two outputs byte for byte,
// without the reference. State that is not carried exactly over the end of a block shows up as a
// difference.
void CheckSplitInvariance(CheckContext& ctx) {
  constexpr std::size_t kTotal = 12000;
  for (const FormatInfo& f : kFormats) {
    for (uint32_t seed : {11u, 12u, 13u}) {
      const auto phase = Noise(kTotal, f.isInteger ? 3 : 2.0, seed);
      const auto ampl = Noise(kTotal, f.isInteger ? f.fullScale : 1.0, seed + 50);
      auto render = [&](const std::vector<std::size_t>& splits) {
        // Each render gets its own instance, so the split run starts from the same state as the
        // whole one.
        auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), 48000);
        SetFrequency(in->e(), 777.7);
        ops::Reset(in->e());
        Bytes out;
        std::size_t pos = 0;
        for (std::size_t n : splits) {
          Block b(f.format, n);
          b.SetInputs(std::span(phase).subspan(pos, n), std::span(ampl).subspan(pos, n));
          b.Run(in->e());
          // Only the first n * f.bytes bytes are taken, so both outputs end up kTotal * f.bytes
          // long however the input is split. The search for the first difference indexes both by
          // one position and relies on that.
          out.insert(out.end(), b.out.bytes().begin(),
                     b.out.bytes().begin() + static_cast<std::ptrdiff_t>(n * f.bytes));
          pos += n;
        }
        return out;
      };
      const Bytes whole = render({kTotal});
      std::mt19937 gen(seed);
      std::vector<std::size_t> splits;
      std::size_t left = kTotal;
      while (left > 0) {
        // A draw may be 0, which puts empty blocks between the others. The minimum trims the last
        // piece, so the sizes add up to exactly kTotal: with 250 samples left, a draw of 600
        // becomes 250.
        const std::size_t n =
            std::min(left, std::uniform_int_distribution<std::size_t>(0, 900)(gen));
        splits.push_back(n);
        left -= n;
      }
      const Bytes pieces = render(splits);
      if (whole != pieces) {
        std::size_t i = 0;
        while (i < whole.size() && whole[i] == pieces[i]) ++i;
        // The position is in bytes: with 4-byte samples, a first difference at byte 4002 is
        // reported as sample 1000.
        ctx.Fail(Msg(f.name, ": one block of ", kTotal, " and ", splits.size(),
                     " random blocks (seed ", seed, ") differ first at sample ", i / f.bytes));
      }
    }
  }
}

void CheckExtremeInputs(CheckContext& ctx) {
  for (const FormatInfo& f : kFormats) {
    const auto values = ExtremeValues(f);
    // Every value in either input against every value in the other.
    std::vector<double> phase, ampl;
    // The amplitude varies fastest, so with n values sample i has phase value i / n and amplitude
    // value i % n. In float32 the 13 values give 169 samples, and sample 15 pairs a phase of -0.0
    // with an amplitude of NaN.
    for (double p : values) {
      for (double a : values) {
        phase.push_back(p);
        ampl.push_back(a);
      }
    }
    for (int32_t rate : {48000, 4}) {
      Lockstep pair(ctx, f.format, rate);
      pair.ForBoth([&](void* e) {
        // Frequency 1 at rate 4 advances a quarter cycle per sample, which binary floating point
        // holds exactly. At 48000 the instance keeps its initial frequency. The track below
        // repeats this choice and must change along with it.
        if (rate == 4) SetFrequency(e, 1.0);
        ops::Reset(e);
      });
      Track track{0, rate, rate == 4 ? 1.0 : 440.0};
      const std::string label = Msg(f.name, " extreme inputs at rate ", rate);
      auto block = pair.Render(label, phase, ampl);
      CompareToReference(ctx, label, f.format, track, block->phase, block->ampl, block->out,
                         phase.size());
    }
  }
}

namespace {

/// The notices a pitch setting that changes something sends: 29(3), 29(2).
std::vector<int32_t> PitchNotices(bool changed) {
  // Callers compare the whole list, so order and number matter: a change sends 3 and then 2, and a
  // setting that changes nothing must send neither.
  return changed ? std::vector<int32_t>{3, 2} : std::vector<int32_t>{};
}

/// Frequency `f` on a new instance: the pitch and notices of the reference,
/// then rendering in every format.
void RequireFrequencyLimit(CheckContext& ctx, double f) {
  auto in = MakeInstance(ctx);
  // Drops anything recorded while the instance was made, so that only the setting's own notices
  // are compared.
  in->recorder.Clear();
  SetFrequency(in->e(), f);
  // The default state has to match a new instance, because the pitch before the setting decides
  // whether it counts as a change.
  reference::Pitch state;
  const bool notices = reference::SetFrequency(state, f);
  const std::string label = Msg("Frequency ", f);
  RequirePitch(ctx, in->e(), state, label);
  ctx.Require(Notices(in->recorder) == PitchNotices(notices),
              Msg(label, ": sent ", MessagesOf(in->recorder)));
  RenderEveryFormat(ctx, label, [f](void* e) { SetFrequency(e, f); });
}

/// Note position `p` on a new instance: the values written back, the
/// state, the frequency and the notices of the reference, then rendering
/// in every format.
void RequireNoteLimit(CheckContext& ctx, const Note& p) {
  auto in = MakeInstance(ctx);
  in->recorder.Clear();
  const Note values = SetNote(in->e(), p);
  reference::Pitch state;
  // The reference writes its limited values into its argument, so it works on a copy, and p keeps
  // the requested values for the label and the rendering.
  Note limited = p;
  const bool notices = reference::SetPitch(state, limited);
  const std::string label = Msg("note position (", p[0], ", ", p[1], ", ", p[2], ")");
  for (int i = 0; i < 3; ++i) {
    // NaN is among the inputs, and with == a NaN on both sides would count as a difference.
    ctx.Require(Same(values[i], limited[i]), Msg(label, ": the caller's value ", i, " became ",
                                                 values[i], ", expected ", limited[i]));
  }
  // The stored state is read back separately, since an effect could limit the caller's values
  // correctly and still store others.
  const auto got = GetNote(in->e());
  ctx.Require(
      Same(got[0], state.octave) && Same(got[1], state.semitone) && Same(got[2], state.cents),
      Msg(label, ": state (", got[0], ", ", got[1], ", ", got[2], "), expected (", state.octave,
          ", ", state.semitone, ", ", state.cents, ")"));
  // Hexadecimal output shows a difference in the last bit, and the setting stays in force for the
  // expected value too.
  ctx.Require(Same(GetFrequency(in->e()), state.frequency),
              Msg(label, ": frequency ", std::hexfloat, GetFrequency(in->e()), ", expected ",
                  state.frequency));
  ctx.Require(Notices(in->recorder) == PitchNotices(notices),
              Msg(label, ": sent ", MessagesOf(in->recorder)));
  RenderEveryFormat(ctx, label, [p](void* e) { SetNote(e, p); });
}

/// Mute `m` silences a float32 block.
void RequireMuteSilences(CheckContext& ctx, int32_t m) {
  auto in = MakeInstance(ctx, ta::kPinFloat32);
  SetMute(in->e(), m);
  Block b(SampleFormat::kFloat32, 16);
  b.phase.Fill(0.3);
  b.ampl.Fill(1);
  // The output starts at 5, so a block the effect leaves untouched fails as well.
  b.out.Fill(5);
  b.Run(in->e());
  for (std::size_t i = 0; i < 16; ++i) {
    ctx.Require(b.out.Get(i) == 0, Msg("Mute ", m, ": output sample ", i, " is not silent"));
  }
}

}  // namespace

void CheckPropertyLimits(CheckContext& ctx) {
  // Besides both limits, the list has the nearest double outside each, so a bound that is off by a
  // single step is noticed.
  const double frequencies[] = {reference::kLowestFrequency,
                                reference::kHighestFrequency,
                                std::nextafter(reference::kLowestFrequency, 0.0),
                                std::nextafter(reference::kHighestFrequency, kInf),
                                0,
                                -0.0,
                                -5,
                                20000,
                                1e308,
                                DBL_MAX,
                                -DBL_MAX,
                                kInf,
                                -kInf,
                                4.9e-324,
                                kNaN};
  for (double f : frequencies) RequireFrequencyLimit(ctx, f);
  // NaN and -0.0 each appear in one field at a time, so that the handling of each field is seen
  // apart from the others.
  const Note notes[] = {{9, 11, 50},        {-11, 0, -50},
                        {12.7, 5.5, -70},   {-100, -3, 51},
                        {kInf, kInf, kInf}, {-kInf, -kInf, -kInf},
                        {kNaN, 9, 0},       {4, kNaN, 0},
                        {4, 9, kNaN},       {1e308, -1e308, 1e-320},
                        {4, 9, -0.0},       {9.999, 11.999, 49.999},
                        {-0.0, 9, 0},       {4, -0.0, 0},
                        {4, 9, -0.5},       {-11.5, 0.5, 0}};
  for (const Note& p : notes) RequireNoteLimit(ctx, p);
  // None of these is 1, the value used to mute elsewhere here. A test for exactly 1 would let them
  // all sound, and a test for more than 0 would let the negative ones sound.
  for (int32_t m : {INT32_MIN, INT32_MAX, -1, 2}) RequireMuteSilences(ctx, m);
}

void CheckUnknownProperties(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  void* e = in->e();
  // Moves the pitch away from its initial value, so that an unknown index that resets it shows as
  // a change.
  SetFrequency(e, 1000);
  // Indexed by property number, 1 to 3; slot 0 stays empty.
  Bytes known[4];
  auto snapshot = [&](Bytes* into) {
    for (int32_t i = 1; i <= 3; ++i) {
      GuardedBytes value(64, "GetProperty's destination");
      ops::GetProperty(e, i, value.data());
      into[i] = value;
    }
  };
  snapshot(known);
  for (int32_t index : {-1, 4, 5, 9, 26, 100, 0x10000, INT32_MIN, INT32_MAX}) {
    in->recorder.Clear();
    // A value every known index would act on: a pin format offer that is
    // accepted (flags 0x21212121 at offset 4), and a Mute, frequency and
    // note position other than the stored ones.
    GuardedBytes value(64, "SetProperty's value");
    std::memset(value.data(), 0x21, value.size());
    ops::SetProperty(e, index, value.data());
    GuardedBytes dest(64, "GetProperty's destination");
    // The fill is not zero, so a GetProperty that clears the destination is caught too.
    std::memset(dest.data(), 0xEE, dest.size());
    const int32_t r = ops::GetProperty(e, index, dest.data());
    Bytes now[4];
    // Taken after both calls, so a change made by the GetProperty call is found as well as one
    // made by SetProperty.
    snapshot(now);
    ctx.Require(r == 0, Msg("GetProperty(", index, ") returned ", r, ", expected 0"));
    ctx.Require(std::all_of(dest.begin(), dest.end(), [](uint8_t b) { return b == 0xEE; }),
                Msg("GetProperty(", index, ") wrote into the destination"));
    ctx.Require(std::all_of(value.begin(), value.end(), [](uint8_t b) { return b == 0x21; }),
                Msg("SetProperty(", index, ") wrote into the value"));
    for (int i = 1; i <= 3; ++i) {
      ctx.Require(now[i] == known[i], Msg("SetProperty(", index, ") changed property ", i));
    }
    // The count also covers the snapshot's reads, so reading the known properties must not call
    // the host either.
    ctx.Require(in->recorder.CallCount() == 0,
                Msg("unknown index ", index, " called the host: ", MessagesOf(in->recorder)));
  }
}

}  // namespace qhost::validate
