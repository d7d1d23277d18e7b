// The built module called as a host calls it, in each floating-point
// environment a host may bring (host/validate/FpState.h): pitch by note
// position over a grid of whole octaves, semitones and every fifth cent,
// pitch by frequency over the settable range, and blocks rendered from a
// note position 12 hours in. Every environment must give the default one's
// bits, value by value (a trap ends the program), and the default one's
// must be the same on every build: the hashes below are the 64-bit Linux
// build's, whose pitch conversion tests/unit/ln_pow_accuracy_tests.cpp
// proves to be the formula rounded once a step.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/core/AdvanceCounter.h"
#include "host/reference/PitchRules.h"
#include "host/reference/PropertyImages.h"
#include "host/validate/FpState.h"
#include "plugin/dsp/Ln.h"
#include "plugin/dsp/Pow.h"
#include "tests/support/ModuleFixture.h"

namespace {

namespace v = qhost::validate;
namespace ref = qhost::reference;
using qhost::PinBuffer;
using qhost::SampleFormat;

uint64_t Fnv(const std::vector<uint64_t>& values) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint64_t w : values) {
    for (int i = 0; i < 8; ++i, w >>= 8) h = (h ^ (w & 0xFF)) * 0x100000001B3ull;
  }
  return h;
}

/// What one environment gave: the frequencies of the note grid, the note
/// positions of the frequencies, the rendered samples.
struct Seen {
  std::vector<uint64_t> noteToHz, hzToNote, samples;
};

class FpEnvironmentProbe : public qtest::ModuleTest {
 protected:
  /// Runs `call` in `env` and returns to `base`.
  template <class Call>
  void In(const v::FpState& env, Call call) {
    v::WriteFpState(env);
    call();
    v::WriteFpState(base_);
  }

  void Notes(const v::FpState& env, void* e, Seen& seen) {
    for (int octave = -11; octave <= 9; ++octave) {
      for (int semitone = 0; semitone <= 11; ++semitone) {
        for (int cents = -50; cents <= 50; cents += 5) {
          std::array<double, 3> note = {double(octave), double(semitone), double(cents)};
          std::array<double, 8> hz{};
          In(env, [&] {
            qhost::ops::SetProperty(e, ref::kPropertyPitch, note.data());
            qhost::ops::GetProperty(e, ref::kPropertyFrequency, hz.data());
          });
          seen.noteToHz.push_back(std::bit_cast<uint64_t>(hz[0]));
        }
      }
    }
  }

  void Frequencies(const v::FpState& env, void* e, Seen& seen) {
    // Spread evenly in pitch, computed with the module's own ln and pow, so
    // that every build probes the same frequencies.
    constexpr int kCount = 21554;
    const double span =
        quivlet::dsp::Ln(ref::kHighestFrequency / ref::kLowestFrequency) / quivlet::dsp::Ln(2.0);
    for (int i = 0; i < kCount; ++i) {
      double hz = ref::kLowestFrequency * quivlet::dsp::Pow(2.0, span * i / (kCount - 1));
      hz = hz < ref::kLowestFrequency    ? ref::kLowestFrequency
           : hz > ref::kHighestFrequency ? ref::kHighestFrequency
                                         : hz;
      std::array<double, 8> note{};
      In(env, [&] {
        qhost::ops::SetProperty(e, ref::kPropertyFrequency, &hz);
        qhost::ops::GetProperty(e, ref::kPropertyPitch, note.data());
      });
      for (int k = 0; k < 3; ++k) seen.hzToNote.push_back(std::bit_cast<uint64_t>(note[k]));
    }
  }

  void Render(const v::FpState& env, void* e, Seen& seen) {
    constexpr std::size_t kCount = 512;
    std::array<double, 3> note = {9, 11, 50};
    In(env, [&] { qhost::ops::SetProperty(e, ref::kPropertyPitch, note.data()); });
    for (const qhost::FormatInfo& format : qhost::kFormats) {
      const bool integers =
          format.format == SampleFormat::kInt16 || format.format == SampleFormat::kInt32;
      PinBuffer phase(format.format, kCount), ampl(format.format, kCount),
          out(format.format, kCount);
      for (std::size_t i = 0; i < kCount; ++i) {
        phase.Set(i, integers ? double(i % 13) - 6 : (i % 97) * 0.37 - 17 + (i % 5) * 1e-310);
        ampl.Set(i, format.format == SampleFormat::kInt16 ? 30000
                    : integers                            ? 2e9
                                                          : 0.8 + (i % 3) * 1e-310);
      }
      ta::BufferRecord* inputs[2] = {phase.record(), ampl.record()};
      ta::BufferRecord* outputs[1] = {out.record()};
      In(env, [&] {
        qhost::ops::Reset(e);
        EXPECT_TRUE(qhost::AdvanceCounter(e, 2073600000u));  // 12 hours at 48 kHz
        qhost::ops::Process(e, inputs, outputs);
      });
      for (std::size_t i = 0; i < kCount; ++i)
        seen.samples.push_back(std::bit_cast<uint64_t>(out.Get(i)));
    }
  }

  Seen Probe(const v::FpState& env) {
    qhost::HostRecorder host;
    host.sampleRateAnswer = 48000;
    qhost::Effect effect(module(), host);
    Seen seen;
    Notes(env, effect.get(), seen);
    Frequencies(env, effect.get(), seen);
    Render(env, effect.get(), seen);
    return seen;
  }

  v::FpState base_;
};

int Differences(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST_F(FpEnvironmentProbe, EveryEnvironmentGivesTheDefaultBitsOnEveryBuild) {
  base_ = v::ReadFpState();
  base_.mxcsr = v::kDefaultMxcsr;
  const Seen fallback = Probe(base_);
  std::printf("%-48s %10s %10s %10s\n", "environment", "note->Hz", "Hz->note", "samples");
  std::printf("%-48s %10zu %10zu %10zu  values\n", "default", fallback.noteToHz.size(),
              fallback.hzToNote.size(), fallback.samples.size());
  for (const v::FpEnvironment& env : v::HostEnvironments(base_)) {
    const Seen seen = Probe(env.state);
    const int notes = Differences(seen.noteToHz, fallback.noteToHz);
    const int hz = Differences(seen.hzToNote, fallback.hzToNote);
    const int samples = Differences(seen.samples, fallback.samples);
    std::printf("%-48s %10d %10d %10d  differ\n", env.name.c_str(), notes, hz, samples);
    EXPECT_EQ(notes + hz + samples, 0) << env.name;
  }
  EXPECT_EQ(Fnv(fallback.noteToHz), 0xf7cd463f7394b3f4u)
      << std::hex << "note->Hz 0x" << Fnv(fallback.noteToHz);
  EXPECT_EQ(Fnv(fallback.hzToNote), 0xa4a93490df6e8352u)
      << std::hex << "Hz->note 0x" << Fnv(fallback.hzToNote);
  EXPECT_EQ(Fnv(fallback.samples), 0xac5196b03e42b6a7u)
      << std::hex << "samples 0x" << Fnv(fallback.samples);
}

}  // namespace
