// The four properties as a host sees them: their descriptors byte for byte,
// reading and writing each by index, and the change notices.
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include "host/reference/PropertyImages.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

class PropertyTest : public qtest::ModuleTest {};

using qtest::SameDouble;
namespace ops = qhost::ops;
namespace ref = qhost::reference;

using Bytes = std::vector<uint8_t>;

// ---- Descriptors ----------------------------------------------------------

// Descriptor layout: name (280 bytes), flag byte at 280, type code at 284,
// value size at 288, index at 292, detail address at 296 (pointer-sized, so
// the record is 300 bytes in a 32-bit build and 304 in a 64-bit one).
constexpr std::size_t kDetailAt = 296;
constexpr std::size_t kDescriptorSize = kDetailAt + sizeof(void*);

/// Leaves a large patch of stack below the caller full of non-zero bytes,
/// so that a record the effect builds there without clearing shows it.
[[gnu::noinline]] void DirtyTheStack() {
  volatile uint8_t junk[32768];
  for (std::size_t i = 0; i < sizeof(junk); ++i) junk[i] = 0xC5;
}

void ExpectRegistration(const std::vector<qhost::HostCall>& calls) {
  ASSERT_EQ(calls.size(), std::size(ref::kProperties));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "descriptor " << i);
    const qhost::HostCall& call = calls[i];
    const ref::PropertyShape& shape = ref::kProperties[i];
    EXPECT_EQ(call.message, ta::kMsgAddProperty);
    EXPECT_EQ(call.a, shape.more);
    ASSERT_EQ(call.record.size(), kDescriptorSize);
    EXPECT_EQ(Bytes(call.record.begin(), call.record.begin() + kDetailAt),
              ref::DescriptorImage(shape));
    const void* detail = qhost::ReadAt<const void*>(call.record.data(), kDetailAt);
    if (shape.detailKind == 0) {
      EXPECT_EQ(detail, nullptr);
      EXPECT_TRUE(call.detail.empty());
    } else {
      EXPECT_NE(detail, nullptr);
      EXPECT_EQ(call.detail, ref::DetailImage(shape.detailKind));
    }
  }
}

TEST_F(PropertyTest, DescriptorLayoutForThisWordSize) {
  EXPECT_EQ(ta::kPropertyDescriptorSize, kDescriptorSize);
  EXPECT_EQ(kDescriptorSize, sizeof(void*) == 4 ? 300u : 304u);
}

TEST_F(PropertyTest, RegistrationSendsFourDescriptorsByteForByte) {
  auto effect = NewEffect();
  recorder.Clear();
  DirtyTheStack();
  ops::RegisterProperties(effect->get());
  ExpectRegistration(recorder.Calls());
}

// Each record lives for its message only; a second registration is the same.
TEST_F(PropertyTest, RegistrationRepeatsIdentically) {
  auto effect = NewEffect();
  ops::RegisterProperties(effect->get());
  recorder.Clear();
  DirtyTheStack();
  ops::RegisterProperties(effect->get());
  ExpectRegistration(recorder.Calls());
}

// The host copies what it keeps during the message; it may also read the
// effect's properties then.
TEST_F(PropertyTest, RegistrationMayBeInterleavedWithPropertyReads) {
  auto effect = NewEffect();
  recorder.Clear();
  std::vector<int32_t> mutes;
  recorder.onCall = [&](const qhost::HostCall& call) {
    if (call.message == ta::kMsgAddProperty)
      mutes.push_back(qtest::GetMute(const_cast<void*>(call.effect)));
  };
  ops::RegisterProperties(effect->get());
  EXPECT_EQ(mutes, (std::vector<int32_t>{0, 0, 0, 0}));
  ExpectRegistration(recorder.CallsOf(ta::kMsgAddProperty));
}

// ---- Construction values ----------------------------------------------------

TEST_F(PropertyTest, NewEffectReadsBackItsInitialValues) {
  recorder.pinTypeAnswer = 0x20;
  recorder.sampleRateAnswer = 48000;
  auto effect = NewEffect();
  void* e = effect->get();
  recorder.Clear();

  uint8_t note[24];
  EXPECT_EQ(ops::GetProperty(e, ref::kPropertyPitch, note), 1);
  const double expected[3] = {4.0, 9.0, -0.0};
  EXPECT_EQ(std::memcmp(note, expected, sizeof(expected)), 0);  // the sign of zero included
  EXPECT_EQ(qtest::GetFrequency(e), 440.0);
  EXPECT_EQ(qtest::GetMute(e), 0);
  uint8_t info[20] = {};
  EXPECT_EQ(ops::GetPinFormat(e, 0, 1, info), 1);
  EXPECT_EQ(qhost::ReadAt<int32_t>(info, 12), 0x20);
  EXPECT_EQ(qhost::ReadAt<int32_t>(info, 16), 0x20);
  EXPECT_EQ(recorder.CallCount(), 0u);
}

// ---- Mute -------------------------------------------------------------------

TEST_F(PropertyTest, MuteNotifiesOnlyWhenItChanges) {
  auto effect = NewEffect();
  void* e = effect->get();
  std::vector<int32_t> seenInNotice;
  recorder.onCall = [&](const qhost::HostCall& call) {
    if (call.message == ta::kMsgPropertyChanged) seenInNotice.push_back(qtest::GetMute(e));
  };
  struct Step {
    int32_t value;
    bool notice;
  };
  const Step steps[] = {{1, true},         {1, false}, {7, true}, {-1, true},
                        {INT32_MIN, true}, {0, true},  {0, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    recorder.Clear();
    seenInNotice.clear();
    int32_t value = s.value;
    ops::SetProperty(e, ref::kPropertyMute, &value, 0);
    EXPECT_EQ(value, s.value);
    EXPECT_EQ(qtest::GetMute(e), s.value);
    EXPECT_EQ(qtest::Notices(recorder.Calls()),
              s.notice ? std::vector<int32_t>{ref::kPropertyMute} : std::vector<int32_t>{});
    EXPECT_EQ(recorder.CallCount(), s.notice ? 1u : 0u);
    if (s.notice) {
      EXPECT_EQ(seenInNotice, std::vector<int32_t>{s.value});
    }
  }
  // Mute leaves the pitch alone.
  EXPECT_EQ(qtest::GetFrequency(e), 440.0);
}

// ---- Reset ---------------------------------------------------------------------

// Reset restarts the oscillator's time and nothing else: mute, frequency,
// note position (fractional cents, NaN and the sign of zero included) and pin
// data type read back as they were, and the host hears nothing.
TEST_F(PropertyTest, ResetLeavesEveryPropertyAsItWas) {
  struct Setting {
    const char* name;
    int32_t mute;
    double hz;         ///< set first; NaN: leave the new effect's pitch
    qtest::Note note;  ///< then set, unless its octave is NaN
    int32_t pinType;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Setting settings[] = {
      {"new effect", 0, kNaN, {kNaN, 0, 0}, 0x20},
      {"by frequency, muted", 1, 1000.0, {kNaN, 0, 0}, 0x40},
      {"by note, muted", -7, kNaN, {-3, 7, 12.5}, 0x08},
      {"NaN note", INT32_MIN, 20000.0, {4, kNaN, 0}, 0x04},
  };
  recorder.pinTypeAnswer = 0x20;
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    auto effect = NewEffect();
    void* e = effect->get();
    int32_t mute = setting.mute;
    ops::SetProperty(e, ref::kPropertyMute, &mute);
    if (!std::isnan(setting.hz)) qtest::SetFrequency(e, setting.hz);
    if (!std::isnan(setting.note[0])) qtest::SetNote(e, setting.note);
    ops::PinTypeChanged(e, setting.pinType, 1);
    const double hz = qtest::GetFrequency(e);
    const qtest::Note note = qtest::GetNote(e);
    recorder.Clear();

    ops::Reset(e);
    EXPECT_EQ(recorder.CallCount(), 0u);
    EXPECT_EQ(qtest::GetMute(e), setting.mute);
    EXPECT_TRUE(SameDouble(qtest::GetFrequency(e), hz)) << qtest::GetFrequency(e);
    const qtest::Note after = qtest::GetNote(e);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(std::memcmp(&after[i], &note[i], sizeof(double)) == 0)
          << "component " << i << ": " << after[i] << " was " << note[i];
    }
    uint8_t info[20] = {};
    EXPECT_EQ(ops::GetPinFormat(e, 0, 1, info), 1);
    EXPECT_EQ(qhost::ReadAt<int32_t>(info, 12), setting.pinType);
  }
}

// ---- Pin type read ------------------------------------------------------------

TEST_F(PropertyTest, PinTypeReadAsksTheHostOnceIntoItsOwnArea) {
  auto effect = NewEffect();
  for (std::size_t i = 0; i < recorder.pinFormatAnswer.size(); ++i) {
    recorder.pinFormatAnswer[i] = static_cast<uint8_t>(0x30 + i);
  }
  std::array<uint8_t, 64> destination;
  destination.fill(0xEE);
  recorder.Clear();
  EXPECT_EQ(ops::GetProperty(effect->get(), ref::kPropertyPinType, destination.data()), 1);
  const auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, ta::kMsgReadPinFormat);
  EXPECT_EQ(calls[0].a, 0);
  EXPECT_NE(calls[0].b, 0);
  EXPECT_NE(calls[0].b, reinterpret_cast<intptr_t>(destination.data()));
  EXPECT_TRUE(std::equal(recorder.pinFormatAnswer.begin(), recorder.pinFormatAnswer.end(),
                         destination.begin()));
  EXPECT_EQ(destination[60], 0xEE);
  EXPECT_EQ(destination[63], 0xEE);
}

// A host that fills only part of the area: the rest reads as zero, not as
// whatever was on the stack.
TEST_F(PropertyTest, PinTypeReadClearsWhatTheHostLeavesUnfilled) {
  auto effect = NewEffect();
  recorder.pinFormatAnswer.fill(0x5A);
  for (std::size_t filled : {0u, 10u, 59u}) {
    SCOPED_TRACE(filled);
    recorder.pinFormatFillBytes = filled;
    std::array<uint8_t, 60> destination;
    destination.fill(0xEE);
    DirtyTheStack();
    EXPECT_EQ(ops::GetProperty(effect->get(), ref::kPropertyPinType, destination.data()), 1);
    for (std::size_t i = 0; i < destination.size(); ++i) {
      EXPECT_EQ(destination[i], i < filled ? 0x5A : 0x00) << "byte " << i;
    }
  }
}

// ---- Unknown indices -----------------------------------------------------------

TEST_F(PropertyTest, UnknownIndicesDoNothing) {
  auto effect = NewEffect();
  void* e = effect->get();
  qtest::SetFrequency(e, 1000.0);
  int32_t mute = 3;
  ops::SetProperty(e, ref::kPropertyMute, &mute);
  const qtest::Note note = qtest::GetNote(e);
  recorder.Clear();

  for (int32_t index : {4, 5, 9, 100, 1 << 20, INT32_MAX, -1, -4, INT32_MIN}) {
    SCOPED_TRACE(index);
    // A value every known property would act on: an accepted pin format
    // (flags 0x21 at offset 4), and otherwise non-zero doubles.
    std::array<uint8_t, 64> value;
    value.fill(0x21);
    const auto before = value;
    ops::SetProperty(e, index, value.data(), 0);
    EXPECT_EQ(value, before);
    EXPECT_EQ(ops::GetProperty(e, index, value.data()), 0);
    EXPECT_EQ(value, before);
  }
  EXPECT_EQ(recorder.CallCount(), 0u);
  EXPECT_EQ(qtest::GetFrequency(e), 1000.0);
  EXPECT_EQ(qtest::GetMute(e), 3);
  const qtest::Note after = qtest::GetNote(e);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameDouble(after[i], note[i]));
}

// ---- Threads ------------------------------------------------------------------

// A host may set properties on one thread while another reads them (as
// rendering does); every value read is one that was set, never a torn one.
// The ThreadSanitizer build checks the accesses themselves.
TEST_F(PropertyTest, PropertiesSetOnOneThreadWhileAnotherReads) {
  auto effect = NewEffect();
  void* e = effect->get();
  constexpr int kRounds = 5000;
  std::thread writer([e] {
    for (int i = 0; i < kRounds; ++i) {
      qtest::SetFrequency(e, i % 2 == 0 ? 1000.0 : 250.0);
      int32_t mute = i % 2;
      ops::SetProperty(e, ref::kPropertyMute, &mute);
      ops::SampleRateChanged(e, i % 2 == 0 ? 44100 : 48000, 1);
      ops::PinTypeChanged(e, i % 2 == 0 ? 0x40 : 0x20, 1);
    }
  });
  int unexpected = 0;
  for (int i = 0; i < kRounds; ++i) {
    const double hz = qtest::GetFrequency(e);
    if (hz != 440.0 && hz != 1000.0 && hz != 250.0) ++unexpected;
    const int32_t mute = qtest::GetMute(e);
    if (mute != 0 && mute != 1) ++unexpected;
    uint8_t info[20];
    ops::GetPinFormat(e, 0, 0, info);
    const int32_t type = qhost::ReadAt<int32_t>(info, 12);
    if (type != 0x20 && type != 0x40) ++unexpected;
  }
  writer.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(qtest::GetFrequency(e), 250.0);
  EXPECT_EQ(qtest::GetMute(e), 1);
}

}  // namespace
