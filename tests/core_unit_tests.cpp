// In-process checks of what a host cannot reach or see: FrequencyToPitch on
// inputs that the frequency limits keep out, and the stored sample rate
// (which only rendering uses).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HostRecorder.h"
#include "Operations.h"
#include "Pitch.h"
#include "PlugIn.h"
#include "PropertyAccess.h"

namespace {

using qtest::SameDouble;

constexpr double kR = quivlet::kSemitoneRatio;
constexpr double kCentsTolerance = 1e-6;

/// Cents of `hz` above the given note, from an exact twelfth root of two in
/// long double: an independent check of the effect's cents.
double ExactCents(double hz, double octave, double semitone) {
  const long double semitones = 12.0L * (octave - 4) + (semitone - 9);
  const long double note = 440.0L * std::exp2(semitones / 12.0L);
  return static_cast<double>(1200.0L * std::log2(static_cast<long double>(hz) / note));
}

struct PitchCase {
  double hz;
  double octave;
  double semitone;
  bool centsNegativeZero;  ///< the cents come out exactly -0.0
};

// Inputs with exact -0.0 cents are the nearest-note frequencies as the effect
// computes them, 440 over the ratio to the power of the steps up to A4.
TEST(FrequencyToPitch, NotesAroundTheReference) {
  const PitchCase cases[] = {
      {440.0, 4, 9, true},
      {440.0 * std::pow(kR, -9), 4, 0, true},
      {440.0 * kR, 4, 10, true},
      {440.0 * kR * kR, 4, 11, true},
      {440.0 * std::pow(kR, 3), 5, 0, true},
      {440.0 / std::pow(kR, -12), 5, 9, true},
      {440.0 * std::pow(kR, -10), 3, 11, true},
      {440.0 / std::pow(kR, 21), 3, 0, true},
      {220.0, 3, 9, false},
      {880.0, 5, 9, false},
      {1760.0, 6, 9, false},
      {27.5, 0, 9, false},
      {1000.0, 5, 11, false},
      {100.0, 2, 7, false},
      {1.0, -4, 0, false},
      {261.6255653005986, 4, 0, false},   // C4
      {493.8833012561241, 4, 11, false},  // B4
      {quivlet::kLowestHz, -11, 0, false},
      {quivlet::kHighestHz, 9, 11, false},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "hz=" << c.hz);
    const quivlet::NotePosition note = quivlet::FrequencyToPitch(c.hz);
    EXPECT_EQ(note.octave, c.octave);
    EXPECT_EQ(note.semitone, c.semitone);
    EXPECT_NEAR(note.cents, ExactCents(c.hz, c.octave, c.semitone), kCentsTolerance);
    if (c.centsNegativeZero) {
      EXPECT_TRUE(SameDouble(note.cents, -0.0)) << note.cents;
    }
  }
}

TEST(FrequencyToPitch, CentsNearTheirKnownValues) {
  EXPECT_NEAR(quivlet::FrequencyToPitch(1000.0).cents, 21.309, 1e-3);
  EXPECT_NEAR(quivlet::FrequencyToPitch(100.0).cents, 34.996, 1e-3);
  EXPECT_NEAR(quivlet::FrequencyToPitch(1.0).cents, -37.631, 1e-3);
  EXPECT_GT(quivlet::FrequencyToPitch(quivlet::kHighestHz).cents, 49.99);
  EXPECT_LT(quivlet::FrequencyToPitch(quivlet::kHighestHz).cents, 50.0);
}

// The semitone ratio is a little above the twelfth root of two, so exact
// equal-tempered notes are a few 1e-11 cents off: the value tells that the
// effect's own constants are in use.
TEST(FrequencyToPitch, ExactOctavesShowTheRatioConstant) {
  const double below = quivlet::FrequencyToPitch(220.0).cents;
  const double above = quivlet::FrequencyToPitch(880.0).cents;
  EXPECT_GT(below, 8e-11);
  EXPECT_LT(below, 1.1e-10);
  EXPECT_LT(above, -8e-11);
  EXPECT_GT(above, -1.1e-10);
}

TEST(FrequencyToPitch, NothingAboveZeroGivesPositiveZeros) {
  const double inputs[] = {0.0, -0.0, -5.0, -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double hz : inputs) {
    SCOPED_TRACE(hz);
    const quivlet::NotePosition note = quivlet::FrequencyToPitch(hz);
    EXPECT_TRUE(SameDouble(note.octave, 0.0));
    EXPECT_TRUE(SameDouble(note.semitone, 0.0));
    EXPECT_TRUE(SameDouble(note.cents, 0.0));
  }
}

// Far outside the settable range the arithmetic still runs on doubles only:
// no integer conversion of an infinity (UBSan would flag one).
TEST(FrequencyToPitch, ExtremeInputsStayInDoubles) {
  const quivlet::NotePosition huge = quivlet::FrequencyToPitch(1e300);
  EXPECT_GT(huge.octave, 900);
  const quivlet::NotePosition tiny = quivlet::FrequencyToPitch(5e-324);
  EXPECT_FALSE(tiny.octave > 0);
  const quivlet::NotePosition inf =
      quivlet::FrequencyToPitch(std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isinf(inf.octave));
  EXPECT_TRUE(std::isnan(inf.cents));
}

// ---- Sample rate --------------------------------------------------------

TEST(SampleRateChanged, StoresOnlyWithFlagOne) {
  qhost::HostRecorder recorder;
  recorder.sampleRateAnswer = 48000;
  auto* effect = new quivlet::PlugIn(&qhost::HostRecorder::Callback, &recorder, 0);
  EXPECT_EQ(effect->sampleRate.load(), 48000);
  recorder.Clear();
  struct Step {
    int32_t rate, flag, expected;
  };
  const Step steps[] = {
      {44100, 0, 48000},   {44100, 2, 48000},  {44100, -1, 48000},
      {44100, 1, 44100},   {44100, 1, 44100},  {0, 1, 0},
      {-96000, 1, -96000}, {96000, 0, -96000}, {INT32_MAX, 1, INT32_MAX},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "rate " << s.rate << " flag " << s.flag);
    // Through the table, as a host calls it.
    qhost::ops::SampleRateChanged(effect, s.rate, s.flag);
    EXPECT_EQ(effect->sampleRate.load(), s.expected);
  }
  EXPECT_EQ(recorder.CallCount(), 0u);
  qhost::ops::Destroy(effect, ta::kDestroyFree);
}

}  // namespace
