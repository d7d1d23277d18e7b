// Pitch through the properties as a host sets it, beyond what the
// validator samples: round trips over the whole settable range, and values
// at addresses of any alignment.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/reference/PitchRules.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

class PitchTest : public qtest::ModuleTest {};

using qtest::Note;
namespace ops = qhost::ops;
namespace ref = qhost::reference;
using ref::kHighestFrequency;
using ref::kLowestFrequency;

/// Pitch of a note position in cents above A4, with an exact semitone.
double TotalCents(const Note& note) {
  return 1200.0 * (note[0] - 4) + 100.0 * (note[1] - 9) + note[2];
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
        qtest::Settings::SetNote(byNote.get(), note);
        const double hz = qtest::Settings::GetFrequency(byNote.get());
        if (hz < kLowestFrequency || hz > kHighestFrequency)
          continue;  // limited, checked elsewhere
        qtest::Settings::SetFrequency(byHz.get(), hz);
        const Note back = qtest::Settings::GetNote(byHz.get());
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
    qtest::Settings::SetFrequency(effect->get(), hz);
    const Note note = qtest::Settings::GetNote(effect->get());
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
    qtest::Settings::SetNote(effect->get(), {note[0] + shift, note[1], note[2]});
    const double back = qtest::Settings::GetFrequency(effect->get());
    worstBack = std::max(worstBack, std::fabs(1200 * std::log2(back / (hz * std::exp2(shift)))));
    if (i % 1000 == 0) recorder.Clear();
  }
  EXPECT_LT(worstPitch, 1e-6);
  EXPECT_LT(worstBack, 1e-6);
  std::printf("Hz -> note: worst %.3g cents; Hz -> note -> Hz: worst %.3g cents\n", worstPitch,
              worstBack);
}

}  // namespace
