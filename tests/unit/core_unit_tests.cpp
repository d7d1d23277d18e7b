// In-process checks of what a host cannot reach or see: FrequencyToPitch on
// its own, bit for bit and on inputs that the frequency limits keep out, and
// the destructor entry with the effect's own allocator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ios>
#include <limits>
#include <new>
#include <utility>

#include "host/core/HostRecorder.h"
#include "host/core/Operations.h"
#include "host/reference/PitchRules.h"
#include "plugin/Pitch.h"
#include "plugin/PlugIn.h"

namespace {

namespace ref = qhost::reference;

/// Bit-exact equality of doubles: tells -0.0 from +0.0 and matches NaNs.
bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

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

struct ExactNote {
  double hz;
  double octave;
  double semitone;
  double cents;  ///< bit for bit
};

// Notes and cents over the settable range, limits included. The expected
// values were worked out apart from this code: every step of the conversion
// rounded to a double in the order the effect documents, with correctly
// rounded logarithms and powers. The cents are ln(nearest / hz) times 1200,
// then divided by ln 2: dividing first rounds differently in the last bit
// on most of these rows, so the table holds the order of the operations.
TEST(FrequencyToPitch, BitExactOverTheSettableRange) {
  const ExactNote cases[] = {
      {ref::kLowestFrequency, -11, 0, 0x1.7cb7111d7b216p-30},
      {0.01111, -11, 6, -0x1.c074c07d7cdbap+4},
      {0.02150, -10, 5, 0x1.de3caf52f1373p+3},
      {0.04163, -9, 5, -0x1.48e2f2565b2f5p+5},
      {0.08051, -8, 4, 0x1.7c294ff665d7cp-1},
      {0.1657, -7, 5, -0x1.8d41a1de80489p+5},
      {0.3015, -6, 3, -0x1.ab62729d48a75p+3},
      {0.5838, -5, 2, 0x1.e9fa9aef99a55p+4},
      {1.130, -4, 2, -0x1.a0b5926380273p+4},
      {2.188, -3, 1, 0x1.1e75443c515b6p+4},
      {4.233, -2, 1, -0x1.3ceba9bcabbbbp+5},
      {8.193, -1, 0, 0x1.d1bb131159fb0p+1},
      {13.75, -1, 9, 0x1.fb9ec17ca397ap-32},
      {15.86, -1, 11, 0x1.793a20ce77af6p+5},
      {20.6, 0, 4, -0x1.286c1ef00c9c5p-3},
      {27.5, 0, 9, 0x1.962e3ebd0b464p-32},
      {30.69, 0, 11, -0x1.3fdbb0298698fp+3},
      {59.35, 1, 10, 0x1.fc799fddce32ep+4},
      {114.9, 2, 10, -0x1.88cb73bbc4b5ep+4},
      {222.8, 3, 9, 0x1.5e514efb6293dp+4},
      {430.5, 4, 9, -0x1.2e4e86f5c63f7p+5},
      {440.5, 4, 9, 0x1.f75885674ad61p+0},
      {833.4, 5, 8, 0x1.73a0d596be2abp+2},
      {1000.0, 5, 11, 0x1.54f3a6ed06dedp+4},
      {1613.0, 6, 7, 0x1.880aac5b57604p+5},
      {3119.0, 7, 7, -0x1.2c7cf076c1de2p+3},
      {6041.0, 8, 6, 0x1.186f4ea961a2cp+5},
      {11660.0, 9, 6, -0x1.a7ed61b93cf40p+4},
      {ref::kHighestFrequency, 9, 11, 0x1.8fffc9c47b295p+5},
  };
  for (const ExactNote& c : cases) {
    SCOPED_TRACE(testing::Message() << "hz=" << c.hz);
    const quivlet::NotePosition note = quivlet::FrequencyToPitch(c.hz);
    EXPECT_TRUE(SameDouble(note.octave, c.octave)) << note.octave;
    EXPECT_TRUE(SameDouble(note.semitone, c.semitone)) << note.semitone;
    EXPECT_TRUE(SameDouble(note.cents, c.cents))
        << std::hexfloat << note.cents << " expected " << c.cents;
  }
}

struct NoteAt {
  double hz;
  double octave;
  double semitone;
};

struct Boundary {
  NoteAt below;  ///< the last double on the lower note, about +50 cents
  NoteAt above;  ///< the next double, on the upper note, about -50 cents
};

// Neighbouring doubles on either side of half-semitone boundaries, where
// floor(ln(440 / hz) / 0.0577622650466622 + 0.5) steps from one note to the
// next; found by bisection over the doubles. The semitone constant is
// fourteen units in the last place above ln 2 / 12, which moves every
// boundary away from 440 Hz: with ln 2 / 12 the upper double of a pair below
// 440 Hz, or the lower one of a pair above it, lands on the other note.
TEST(FrequencyToPitch, NoteStepsAtTheSemitoneConstantsBoundaries) {
  const Boundary cases[] = {
      {{0x1.0d4ab21026315p-7, -11, 0}, {0x1.0d4ab21026316p-7, -11, 1}},
      {{0x1.403e632351979p-4, -8, 3}, {0x1.403e63235197ap-4, -8, 4}},
      {{0x1.67761e4aa5e2ap+0, -4, 5}, {0x1.67761e4aa5e2bp+0, -4, 6}},
      {{0x1.c4e49a9b84b53p+3, -1, 9}, {0x1.c4e49a9b84b54p+3, -1, 10}},
      {{0x1.403e6323519b6p+6, 2, 3}, {0x1.403e6323519b7p+6, 2, 4}},
      {{0x1.fc5aed82b5323p+7, 3, 11}, {0x1.fc5aed82b5324p+7, 4, 0}},
      {{0x1.937b55de8416bp+9, 5, 7}, {0x1.937b55de8416cp+9, 5, 8}},
      {{0x1.403e6323519d5p+11, 7, 3}, {0x1.403e6323519d6p+11, 7, 4}},
      {{0x1.fc5aed82b5358p+12, 8, 11}, {0x1.fc5aed82b5359p+12, 9, 0}},
      {{0x1.dfd2ca7f7643bp+13, 9, 10}, {0x1.dfd2ca7f7643cp+13, 9, 11}},
  };
  for (const Boundary& c : cases) {
    for (const auto& [side, sign] : {std::pair{c.below, 1.0}, std::pair{c.above, -1.0}}) {
      SCOPED_TRACE(testing::Message() << std::hexfloat << "hz=" << side.hz);
      const quivlet::NotePosition note = quivlet::FrequencyToPitch(side.hz);
      EXPECT_EQ(note.octave, side.octave);
      EXPECT_EQ(note.semitone, side.semitone);
      EXPECT_NEAR(note.cents, sign * 50.0, 1e-6);
    }
  }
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

// ---- Destructor entry -----------------------------------------------------

// Entry 0 with bit 0 of its flags clear destroys the object but leaves its
// storage to the caller, who frees it here with the allocator the effect was
// made with. A Destroy that freed it anyway makes this a double free, which
// the allocator (or AddressSanitizer) reports.
TEST(Destroy, WithoutTheFreeBitLeavesTheStorageToTheCaller) {
  for (uint32_t flags : {0u, 2u, 0x80000000u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << flags);
    qhost::HostRecorder recorder;
    auto* effect = new quivlet::PlugIn(&qhost::HostRecorder::Callback, &recorder, 0);
    void* const storage = effect;
    recorder.Clear();
    EXPECT_EQ(qhost::ops::Destroy(effect, flags), storage);
    EXPECT_EQ(recorder.CallCount(), 0u);
    quivlet::PlugIn::operator delete(storage);
  }
}

}  // namespace
