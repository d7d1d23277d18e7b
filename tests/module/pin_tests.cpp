// The pins as a host sees them: names, reported format, the pin-format
// test, and the host's news of a new sample rate or pin data type.
#include <array>
#include <cstring>

#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

// Calls one effect through the host-side functions in ops and judges it by three things: the value
// returned, the bytes left in a prefilled buffer, and the messages the recorder logged. An answer
// the effect is to report, such as pinTypeAnswer, is set before NewEffect. The recorder is then
// cleared just before the calls under test, so that its log holds their messages alone. Buffers
// are compared byte for byte, which shows a stray write as well as a wrong value.
class PinTest : public qtest::ModuleTest {};

namespace ops = qhost::ops;
namespace ref = qhost::reference;

// No byte the tests expect the effect to write has this value, neither the ASCII names nor the
// format fields, so a byte still holding it counts as untouched.
constexpr uint8_t kFill = 0xA7;

// ---- Names ----------------------------------------------------------------

struct PinNameCase {
  int32_t pin;
  // 0 holds "phase" and "ampl", 1 holds "Out"; a pin number counts within its direction, so pin 1
  // exists in 0 but not in 1.
  int32_t direction;
  const char* name;  ///< null: no such pin
};

TEST_F(PinTest, PinNamesAndPinsThatDoNotExist) {
  const PinNameCase cases[] = {
      {0, 0, "phase"}, {1, 0, "ampl"},   {0, 1, "Out"},    {2, 0, nullptr},         {1, 1, nullptr},
      {0, 5, nullptr}, {-1, 0, nullptr}, {0, -1, nullptr}, {INT32_MIN, 1, nullptr},
  };
  auto effect = NewEffect();
  recorder.Clear();
  for (const PinNameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pin " << c.pin << " direction " << c.direction);
    std::array<char, 16> buffer;
    buffer.fill(static_cast<char>(kFill));
    const bool result = ops::GetPinName(effect->get(), c.pin, c.direction, buffer.data());
    EXPECT_EQ(result, c.name != nullptr);
    // Counts the terminator: "Out" gives 4, so bytes 4 to 15 must still be fill. With no such pin
    // it is 0 and the whole buffer must be untouched.
    const std::size_t written = c.name != nullptr ? std::strlen(c.name) + 1 : 0;
    if (c.name != nullptr) {
      EXPECT_EQ(std::memcmp(buffer.data(), c.name, written), 0);
    }
    for (std::size_t i = written; i < buffer.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t>(buffer[i]), kFill) << "byte " << i;
    }
  }
  EXPECT_EQ(recorder.CallCount(), 0u);
}

// ---- Reported format ------------------------------------------------------

/// A 24-byte PinFormatInfo area after GetPinFormat, filled with kFill first.
std::array<uint8_t, 24> PinFormatBytes(void* e, int32_t pin, int32_t direction, int32_t* result) {
  std::array<uint8_t, 24> info;
  info.fill(kFill);
  *result = ops::GetPinFormat(e, pin, direction, info.data());
  return info;
}

// The pin number is not checked by this call: 7 and -3 give the same answer as 0. Only the
// direction decides.
TEST_F(PinTest, PinFormatWritesOnlyItsFieldsForBothDirections) {
  recorder.pinTypeAnswer = 0x140;
  auto effect = NewEffect();
  recorder.Clear();
  for (int32_t direction : {0, 1}) {
    for (int32_t pin : {0, 1, 7, -3}) {
      SCOPED_TRACE(testing::Message() << "pin " << pin << " direction " << direction);
      int32_t result = -2;
      const auto info = PinFormatBytes(effect->get(), pin, direction, &result);
      EXPECT_EQ(result, direction);
      // Bytes 0 to 3, 9 to 11 and 20 to 23 keep the fill, so clearing the whole area or writing
      // byte 8 as a wider integer would fail.
      std::array<uint8_t, 24> expected;
      expected.fill(kFill);
      const int32_t two = 2, type = 0x140;
      std::memcpy(&expected[4], &two, 4);
      expected[8] = 0;
      std::memcpy(&expected[12], &type, 4);
      std::memcpy(&expected[16], &type, 4);
      EXPECT_EQ(info, expected);
    }
  }
  // Any other direction gives -1 and leaves the area alone.
  for (int32_t direction : {2, -1, 100}) {
    int32_t result = 0;
    const auto info = PinFormatBytes(effect->get(), 0, direction, &result);
    EXPECT_EQ(result, -1);
    for (uint8_t byte : info) EXPECT_EQ(byte, kFill);
  }
  EXPECT_EQ(recorder.CallCount(), 0u);
}

// ---- The pin-format test --------------------------------------------------

struct FormatCase {
  // 0x41 passes as 0x01 with 0x40, and 0x12 through 0x02 alone; 0x6C has all four sample type bits
  // but no companion, so it fails.
  uint32_t flags;
  bool accepted;
};

// Accepted: 0x02, or a companion bit (0x01, 0x100) with a sample type bit
// (0x04, 0x08, 0x20, 0x40); other bits do not matter.
const FormatCase kFormats[] = {
    {0x02, true},   {0x41, true},       {0x21, true},        {0x05, true},        {0x09, true},
    {0x140, true},  {0x120, true},      {0x104, true},       {0x108, true},       {0x12, true},
    {0x161, true},  {0xFFFFFFFF, true}, {0xFFFFFF93, true},  {0x80000009, true},  {0x00, false},
    {0x20, false},  {0x40, false},      {0x04, false},       {0x08, false},       {0x6C, false},
    {0x01, false},  {0x100, false},     {0x101, false},      {0x10, false},       {0x80, false},
    {0x200, false}, {0x11, false},      {0xFFFFFEFC, false}, {0xFFFFFF91, false},
};

/// A 60-byte record with `flags` at offset 4 and a pattern elsewhere.
std::array<uint8_t, 60> FormatRecord(uint32_t flags) {
  std::array<uint8_t, 60> record;
  // The step of 7 gives 60 different bytes (1, 8, 15 and so on), so a shifted or swapped copy
  // shows.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
  std::memcpy(&record[4], &flags, sizeof(flags));
  return record;
}

// The record must come by reference, because its address is compared with the one the host
// received.
void ExpectOfferOutcome(const qhost::HostRecorder& recorder, const std::array<uint8_t, 60>& record,
                        bool accepted) {
  const auto calls = recorder.Calls();
  if (!accepted) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  // The order matters: the host is asked to apply the format first, then told that the property
  // changed.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, ta::kMsgApplyPinFormat);
  EXPECT_EQ(calls[0].a, 0);
  EXPECT_EQ(calls[0].b, reinterpret_cast<intptr_t>(record.data()));
  EXPECT_EQ(calls[0].record, std::vector<uint8_t>(record.begin(), record.end()));
  EXPECT_EQ(calls[1].message, ta::kMsgPropertyChanged);
  EXPECT_EQ(calls[1].a, ref::kPropertyPinType);
  EXPECT_EQ(calls[1].b, 0);
}

TEST_F(PinTest, PinFormatTestThroughThePropertyAndTheRequest) {
  recorder.pinTypeAnswer = 0x20;
  auto effect = NewEffect();
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
    auto record = FormatRecord(c.flags);
    const auto original = record;

    recorder.Clear();
    ops::SetProperty(effect->get(), ref::kPropertyPinType, record.data(), 12345);
    ExpectOfferOutcome(recorder, record, c.accepted);

    recorder.Clear();
    // Returns 0 for accepted and rejected formats alike, so only the log tells them apart; -1 and
    // 99 do not affect the outcome.
    EXPECT_EQ(ops::RequestPinFormat(effect->get(), -1, 99, record.data()), 0);
    ExpectOfferOutcome(recorder, record, c.accepted);

    // Nothing is kept or changed: the record, and the reported type.
    EXPECT_EQ(record, original);
    int32_t result;
    const auto info = PinFormatBytes(effect->get(), 0, 1, &result);
    int32_t type;
    std::memcpy(&type, &info[12], 4);
    EXPECT_EQ(type, 0x20);
  }
}

// ---- Sample rate and pin data type from the host ---------------------------

TEST_F(PinTest, PinTypeChangeAppliesOnlyWithFlagOneAndOnlyWhenNew) {
  recorder.pinTypeAnswer = 0x20;
  auto effect = NewEffect();
  void* e = effect->get();
  int32_t typeSeenInNotice = 0;
  // Reads the format back from inside the notice, which proves that the new type is stored before
  // the host hears of it.
  recorder.onCall = [&](const qhost::HostCall& call) {
    int32_t result;
    const auto info = PinFormatBytes(const_cast<void*>(call.effect), 0, 0, &result);
    std::memcpy(&typeSeenInNotice, &info[12], 4);
  };
  const auto reportedType = [&] {
    int32_t result;
    const auto info = PinFormatBytes(e, 0, 0, &result);
    int32_t type;
    std::memcpy(&type, &info[12], 4);
    return type;
  };

  // The steps share one effect, so each expected type builds on the step before: after {0x40, 1} a
  // repeat is silent, and {0x20, 0} still reads 0x40. Reordering them changes the expectations.
  struct Step {
    int32_t type, flag;
    int32_t expectedType;
    bool notice;
  };
  const Step steps[] = {
      {0x40, 0, 0x20, false}, {0x40, 2, 0x20, false}, {0x40, -1, 0x20, false},
      {0x40, 1, 0x40, true},  {0x40, 1, 0x40, false}, {0x20, 0, 0x40, false},
      {0x08, 1, 0x08, true},  {0, 1, 0, true},        {-1, 1, -1, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "type " << s.type << " flag " << s.flag);
    recorder.Clear();
    ops::PinTypeChanged(e, s.type, s.flag);
    EXPECT_EQ(reportedType(), s.expectedType);
    const auto calls = recorder.Calls();
    if (s.notice) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].message, ta::kMsgPropertyChanged);
      EXPECT_EQ(calls[0].a, ref::kPropertyPinType);
      EXPECT_EQ(calls[0].b, 0);
      // Checked only when a notice is due, since the variable otherwise keeps the value from an
      // earlier step.
      EXPECT_EQ(typeSeenInNotice, s.expectedType);
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

TEST_F(PinTest, SampleRateChangeNeverCallsTheHost) {
  auto effect = NewEffect();
  recorder.Clear();
  for (int32_t flag : {0, 1, 2, -1}) {
    for (int32_t rate : {44100, 48000, 0, -1, INT32_MAX})
      ops::SampleRateChanged(effect->get(), rate, flag);
  }
  // Covers all 20 combinations at once, as the log is cleared only before the loops.
  EXPECT_EQ(recorder.CallCount(), 0u);
}

}  // namespace
