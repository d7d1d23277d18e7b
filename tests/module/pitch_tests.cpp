// Setting the pitch by frequency and by note position through the
// properties, as a host does: stored values, the host's array after the
// call, and the change notices.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/reference/PitchRules.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

class PitchTest : public qtest::ModuleTest {};

using qtest::Note;
using qtest::SameDouble;
namespace ops = qhost::ops;
namespace ref = qhost::reference;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using qhost::reference::kHighestFrequency;
using qhost::reference::kLowestFrequency;
using qhost::reference::PitchToFrequency;
const std::vector<int32_t> kPitchNotices = {3, 2};
const std::vector<int32_t> kNoNotices = {};

/// Pitch of a note position in cents above A4, with an exact semitone.
double TotalCents(const Note& note) {
  return 1200.0 * (note[0] - 4) + 100.0 * (note[1] - 9) + note[2];
}

void ExpectSameNote(const Note& actual, const Note& expected) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameDouble(actual[i], expected[i]))
        << "component " << i << ": " << actual[i] << " expected " << expected[i];
  }
}

// ---- By frequency ---------------------------------------------------------

struct FrequencyCase {
  double given;
  double stored;
  double octave;
  double semitone;
  double centsLow, centsHigh;  // cents within [low, high]
};

TEST_F(PitchTest, FrequencyIsLimitedAndTheNoteFollows) {
  const FrequencyCase cases[] = {
      {1000.0, 1000.0, 5, 11, 21.30, 21.32},
      {27.5, 27.5, 0, 9, -1e-9, 1e-9},
      {0.0, kLowestFrequency, -11, 0, -1e-6, 1e-6},
      {-0.0, kLowestFrequency, -11, 0, -1e-6, 1e-6},
      {-5.0, kLowestFrequency, -11, 0, -1e-6, 1e-6},
      {-kInf, kLowestFrequency, -11, 0, -1e-6, 1e-6},
      {0.007, kLowestFrequency, -11, 0, -1e-6, 1e-6},
      {20000.0, kHighestFrequency, 9, 11, 49.99, 50.0},
      {kInf, kHighestFrequency, 9, 11, 49.99, 50.0},
      {DBL_MAX, kHighestFrequency, 9, 11, 49.99, 50.0},
  };
  for (const FrequencyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "given " << c.given);
    auto effect = NewEffect();
    recorder.Clear();
    qtest::SetFrequency(effect->get(), c.given);
    EXPECT_EQ(qtest::Notices(recorder.Calls()), kPitchNotices);
    EXPECT_EQ(qtest::Messages(recorder.Calls()).size(), 2u);
    EXPECT_TRUE(SameDouble(qtest::GetFrequency(effect->get()), c.stored));
    const Note note = qtest::GetNote(effect->get());
    EXPECT_EQ(note[0], c.octave);
    EXPECT_EQ(note[1], c.semitone);
    EXPECT_GE(note[2], c.centsLow);
    EXPECT_LE(note[2], c.centsHigh);
  }
}

TEST_F(PitchTest, FrequencyNaNIsStoredWithTheZeroNote) {
  auto effect = NewEffect();
  recorder.Clear();
  qtest::SetFrequency(effect->get(), kNaN);
  EXPECT_EQ(qtest::Notices(recorder.Calls()), kPitchNotices);
  EXPECT_TRUE(std::isnan(qtest::GetFrequency(effect->get())));
  ExpectSameNote(qtest::GetNote(effect->get()), {0.0, 0.0, 0.0});
  // NaN differs from itself, so setting it again notifies again.
  recorder.Clear();
  qtest::SetFrequency(effect->get(), kNaN);
  EXPECT_EQ(qtest::Notices(recorder.Calls()), kPitchNotices);
}

// The comparison uses the value as given, before limiting.
TEST_F(PitchTest, FrequencyEqualToTheStoredOneSendsNothing) {
  auto effect = NewEffect();
  recorder.Clear();
  qtest::SetFrequency(effect->get(), 440.0);
  EXPECT_EQ(recorder.CallCount(), 0u);
  ExpectSameNote(qtest::GetNote(effect->get()), {4.0, 9.0, -0.0});

  qtest::SetFrequency(effect->get(), 20000.0);
  recorder.Clear();
  qtest::SetFrequency(effect->get(), 20000.0);  // differs from the stored highest frequency
  EXPECT_EQ(qtest::Notices(recorder.Calls()), kPitchNotices);
  recorder.Clear();
  qtest::SetFrequency(effect->get(), kHighestFrequency);
  EXPECT_EQ(recorder.CallCount(), 0u);
  EXPECT_EQ(qtest::GetFrequency(effect->get()), kHighestFrequency);
}

// ---- By note position -----------------------------------------------------

struct PitchCase {
  const char* name;
  Note given;
  Note writtenBack;  ///< the host's array after the call
  Note stored;       ///< read back through the property
  bool notices;
};

TEST_F(PitchTest, NotePositionIsLimitedWrittenBackAndFloored) {
  const PitchCase cases[] = {
      {"same as stored", {4, 9, 0}, {4, 9, 0}, {4, 9, -0.0}, false},
      {"octave up, equal cents kept", {5, 0, 0}, {5, 0, 0}, {5, 0, -0.0}, true},
      {"fraction floored", {4.6, 9, 0}, {4.6, 9, 0}, {4, 9, -0.0}, true},
      {"all above", {12.7, 5.5, -70}, {9, 5.5, -50}, {9, 5, -50}, true},
      {"all below", {-20, -3, -80}, {-11, 0, -50}, {-11, 0, -50}, true},
      {"upper limits", {kInf, kInf, kInf}, {9, 11, 50}, {9, 11, 50}, true},
      {"lower limits", {-kInf, -kInf, -kInf}, {-11, 0, -50}, {-11, 0, -50}, true},
      {"negative cents floored", {4, 9, -0.5}, {4, 9, -0.5}, {4, 9, -1}, true},
      {"cents just under a limit", {4, 9, 49.99}, {4, 9, 49.99}, {4, 9, 49}, true},
      {"negative zero octave", {-0.0, 9, 0}, {-0.0, 9, 0}, {-0.0, 9, -0.0}, true},
      {"negative zero semitone", {4, -0.0, 0}, {4, -0.0, 0}, {4, -0.0, -0.0}, true},
      {"fractional lowest", {-11.5, 0.5, 0}, {-11, 0.5, 0}, {-11, 0, -0.0}, true},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto effect = NewEffect();
    recorder.Clear();
    const Note after = qtest::SetNote(effect->get(), c.given);
    ExpectSameNote(after, c.writtenBack);
    ExpectSameNote(qtest::GetNote(effect->get()), c.stored);
    EXPECT_EQ(qtest::Notices(recorder.Calls()), c.notices ? kPitchNotices : kNoNotices);
    EXPECT_EQ(recorder.CallCount(), c.notices ? 2u : 0u);
    const double hz = c.notices ? PitchToFrequency(c.stored[0], c.stored[1], c.stored[2]) : 440.0;
    EXPECT_TRUE(SameDouble(qtest::GetFrequency(effect->get()), hz))
        << qtest::GetFrequency(effect->get()) << " expected " << hz;
  }
}

struct BeyondCase {
  const char* name;
  Note stored;  ///< set first (cents that stay at zero keep the effect's -0.0)
  Note given;   ///< the same component beyond that limit
  Note writtenBack;
};

// Each component is compared as given, before it is limited: a value beyond
// a limit differs from a stored value on that limit, so the setting counts as
// a change even though nothing ends up different. It is written back
// limited, the stored note stays, and both notices go out.
TEST_F(PitchTest, NotePositionComparesBeforeLimiting) {
  const BeyondCase cases[] = {
      {"octave above", {9, 0, -0.0}, {12, 0, 0}, {9, 0, 0}},
      {"octave below", {-11, 0, -0.0}, {-20, 0, 0}, {-11, 0, 0}},
      {"semitone above", {4, 11, -0.0}, {4, 15, 0}, {4, 11, 0}},
      {"semitone below", {4, 0, -0.0}, {4, -3, 0}, {4, 0, 0}},
      {"cents above", {4, 9, 50}, {4, 9, 70}, {4, 9, 50}},
      {"cents below", {4, 9, -50}, {4, 9, -80}, {4, 9, -50}},
      {"all three above", {9, 11, 50}, {kInf, 11.5, 50.5}, {9, 11, 50}},
  };
  for (const BeyondCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto effect = NewEffect();
    qtest::SetNote(effect->get(), c.stored);
    ExpectSameNote(qtest::GetNote(effect->get()), c.stored);
    const double hz = qtest::GetFrequency(effect->get());
    recorder.Clear();
    ExpectSameNote(qtest::SetNote(effect->get(), c.given), c.writtenBack);
    ExpectSameNote(qtest::GetNote(effect->get()), c.stored);
    EXPECT_TRUE(SameDouble(qtest::GetFrequency(effect->get()), hz));
    EXPECT_EQ(qtest::Notices(recorder.Calls()), kPitchNotices);
    EXPECT_EQ(recorder.CallCount(), 2u);
  }
}

TEST_F(PitchTest, NotePositionFrequenciesAtTheEnds) {
  auto effect = NewEffect();
  qtest::SetNote(effect->get(), {5, 0, 0});
  EXPECT_EQ(qtest::GetFrequency(effect->get()), PitchToFrequency(5, 0, 0));
  EXPECT_NEAR(qtest::GetFrequency(effect->get()), 523.25, 0.01);

  qtest::SetNote(effect->get(), {6, 2, 10});
  EXPECT_DOUBLE_EQ(qtest::GetFrequency(effect->get()), PitchToFrequency(6, 2, 10));

  // The note position is not clamped to the frequency limits.
  qtest::SetNote(effect->get(), {-11, 0, 0});
  EXPECT_NEAR(qtest::GetFrequency(effect->get()), kLowestFrequency, 1e-15);
  qtest::SetNote(effect->get(), {-11, 0, -50});
  EXPECT_NEAR(1200 * std::log2(qtest::GetFrequency(effect->get()) / kLowestFrequency), -50, 1e-6);
  qtest::SetNote(effect->get(), {9, 11, 50});
  EXPECT_GT(qtest::GetFrequency(effect->get()), kHighestFrequency);
  EXPECT_LT(qtest::GetFrequency(effect->get()), kHighestFrequency + 0.002);
}

TEST_F(PitchTest, NotePositionNaNIsStoredAndMakesTheFrequencyNaN) {
  auto effect = NewEffect();
  recorder.Clear();
  const Note after = qtest::SetNote(effect->get(), {kNaN, 9, 0});
  EXPECT_TRUE(std::isnan(after[0]));
  const Note stored = qtest::GetNote(effect->get());
  EXPECT_TRUE(std::isnan(stored[0]));
  EXPECT_EQ(stored[1], 9);
  EXPECT_TRUE(std::isnan(qtest::GetFrequency(effect->get())));
  EXPECT_EQ(qtest::Notices(recorder.Calls()), kPitchNotices);
  // A stored NaN differs from every value, itself included.
  recorder.Clear();
  qtest::SetNote(effect->get(), stored);
  EXPECT_EQ(qtest::Notices(recorder.Calls()), kPitchNotices);
}

// A fractional cents value survives a note setting that passes it back.
TEST_F(PitchTest, FractionalCentsSurviveWhenPassedBack) {
  auto effect = NewEffect();
  qtest::SetFrequency(effect->get(), 1000.0);
  const Note note = qtest::GetNote(effect->get());
  ASSERT_EQ(note[0], 5);
  qtest::SetNote(effect->get(), {6, note[1], note[2]});
  const Note after = qtest::GetNote(effect->get());
  EXPECT_EQ(after[0], 6);
  EXPECT_TRUE(SameDouble(after[2], note[2]));
  const double hz = qtest::GetFrequency(effect->get());
  EXPECT_GT(hz, 2000.0);
  EXPECT_LT(hz, 2000.0 * (1 + 1e-9));
}

// The host's value may sit at any address; reading and writing it must not
// assume alignment (UBSan checks this in the sanitizer build).
TEST_F(PitchTest, ValuesAtUnalignedAddresses) {
  auto effect = NewEffect();
  alignas(8) unsigned char buffer[1 + 3 * sizeof(double)] = {};
  const double given[3] = {12.5, 3.0, 20.0};
  std::memcpy(buffer + 1, given, sizeof(given));
  ops::SetProperty(effect->get(), ref::kPropertyPitch, buffer + 1);
  double back[3];
  std::memcpy(back, buffer + 1, sizeof(back));
  EXPECT_EQ(back[0], 9.0);

  alignas(8) unsigned char out[1 + 3 * sizeof(double)] = {};
  EXPECT_EQ(ops::GetProperty(effect->get(), ref::kPropertyPitch, out + 1), 1);
  double note[3];
  std::memcpy(note, out + 1, sizeof(note));
  EXPECT_EQ(note[0], 9.0);
  EXPECT_EQ(note[1], 3.0);
  EXPECT_EQ(note[2], 20.0);

  const double hz = 1000.0;
  std::memcpy(buffer + 1, &hz, sizeof(hz));
  ops::SetProperty(effect->get(), ref::kPropertyFrequency, buffer + 1);
  EXPECT_EQ(ops::GetProperty(effect->get(), ref::kPropertyFrequency, out + 1), 1);
  double read;
  std::memcpy(&read, out + 1, sizeof(read));
  EXPECT_EQ(read, 1000.0);
}

// ---- Notices and read-back from inside them -------------------------------

TEST_F(PitchTest, EveryFieldIsUpdatedBeforeTheFirstNotice) {
  auto effect = NewEffect();
  struct Seen {
    int32_t index;
    double hz;
    Note note;
  };
  std::vector<Seen> seen;
  recorder.onCall = [&](const qhost::HostCall& call) {
    if (call.message != ta::kMsgPropertyChanged) return;
    EXPECT_EQ(call.b, 0);
    void* e = const_cast<void*>(call.effect);
    seen.push_back({call.a, qtest::GetFrequency(e), qtest::GetNote(e)});
  };

  qtest::SetFrequency(effect->get(), 1000.0);
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.hz, 1000.0);
    EXPECT_EQ(s.note[0], 5);
    EXPECT_EQ(s.note[1], 11);
    EXPECT_NEAR(s.note[2], 21.31, 0.01);
  }
  EXPECT_EQ(seen[0].index, 3);
  EXPECT_EQ(seen[1].index, 2);

  seen.clear();
  qtest::SetNote(effect->get(), {2, 7, -3});
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.hz, PitchToFrequency(2, 7, -3));
    ExpectSameNote(s.note, {2, 7, -3});
  }
  EXPECT_EQ(seen[0].index, 3);
  EXPECT_EQ(seen[1].index, 2);
}

// ---- Round trips over the whole range ------------------------------------

// Every whole-cent note position to a frequency and back: the whole-number
// fields return exactly, the pitch within the tolerance.
TEST_F(PitchTest, NoteToFrequencyToNoteRoundTrip) {
  qhost::HostRecorder other;
  qhost::Effect byNote(module(), recorder);
  qhost::Effect byHz(module(), other);
  double worst = 0;
  int checked = 0;
  for (int octave = -11; octave <= 9; ++octave) {
    for (int semitone = 0; semitone <= 11; ++semitone) {
      for (int cents = -50; cents <= 50; ++cents) {
        const Note note = {double(octave), double(semitone), double(cents)};
        qtest::SetNote(byNote.get(), note);
        const double hz = qtest::GetFrequency(byNote.get());
        if (hz < kLowestFrequency || hz > kHighestFrequency)
          continue;  // limited, checked elsewhere
        qtest::SetFrequency(byHz.get(), hz);
        const Note back = qtest::GetNote(byHz.get());
        const double error = std::fabs(TotalCents(back) - TotalCents(note));
        worst = std::max(worst, error);
        ++checked;
        if (std::abs(cents) < 50) {
          ASSERT_EQ(back[0], octave) << hz;
          ASSERT_EQ(back[1], semitone) << hz;
        }
        ASSERT_LT(error, 1e-6) << octave << " " << semitone << " " << cents;
      }
      recorder.Clear();
      other.Clear();
    }
  }
  EXPECT_GT(checked, 25000);
  RecordProperty("worst_cents_error", testing::PrintToString(worst));
  std::printf("note -> Hz -> note: %d positions, worst error %.3g cents\n", checked, worst);
}

// Frequencies spread evenly in pitch over the whole settable range: the note
// position stays in its ranges and gives the frequency back, one octave
// moved, through a note setting that keeps the fractional cents.
TEST_F(PitchTest, FrequencyToNoteToFrequencyRoundTrip) {
  auto effect = NewEffect();
  constexpr int kSteps = 20000;
  const double span = std::log2(kHighestFrequency / kLowestFrequency);
  double worstPitch = 0;  // note position against an exact twelfth root
  double worstBack = 0;   // frequency back against the frequency given
  for (int i = 0; i <= kSteps; ++i) {
    double hz = kLowestFrequency * std::exp2(span * i / kSteps);
    hz = std::clamp(hz, kLowestFrequency, kHighestFrequency);
    qtest::SetFrequency(effect->get(), hz);
    const Note note = qtest::GetNote(effect->get());
    ASSERT_EQ(note[0], std::floor(note[0])) << hz;
    ASSERT_EQ(note[1], std::floor(note[1])) << hz;
    ASSERT_GE(note[0], -11) << hz;
    ASSERT_LE(note[0], 9) << hz;
    ASSERT_GE(note[1], 0) << hz;
    ASSERT_LE(note[1], 11) << hz;
    ASSERT_GE(note[2], -50) << hz;
    ASSERT_LE(note[2], 50) << hz;
    worstPitch = std::max(worstPitch, std::fabs(TotalCents(note) - 1200 * std::log2(hz / 440)));

    const double shift = note[0] < 9 ? 1 : -1;
    qtest::SetNote(effect->get(), {note[0] + shift, note[1], note[2]});
    const double back = qtest::GetFrequency(effect->get());
    worstBack = std::max(worstBack, std::fabs(1200 * std::log2(back / (hz * std::exp2(shift)))));
    if (i % 1000 == 0) recorder.Clear();
  }
  EXPECT_LT(worstPitch, 1e-6);
  EXPECT_LT(worstBack, 1e-6);
  std::printf("Hz -> note: worst %.3g cents; Hz -> note -> Hz: worst %.3g cents\n", worstPitch,
              worstBack);
}

}  // namespace
