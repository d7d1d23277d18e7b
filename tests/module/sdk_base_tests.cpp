// The default bodies of TAEffect, reached through the raw table by entry
// position: an effect that overrides nothing but its destructor entry.
#include <gtest/gtest.h>

#include <array>

#include "host/core/HostRecorder.h"
#include "host/core/Operations.h"
#include "sdk/TAEffect.h"

namespace {

namespace ops = qhost::ops;

// Gives each test a minimal effect with a HostRecorder as its host, drives it through a void
// pointer, and compares both the returned values and the calls the recorder logged. The fixture
// creates the effect before the test body and destroys it afterwards. A second derived class, with
// one virtual function added, measures the length of the table instead.
class BareEffect final : public ta::TAEffect {
 public:
  using TAEffect::TAEffect;
  // Passing this as a BareEffect* selects the DestroyAs instantiation befriended below, which can
  // reach the private destructor.
  void* TA_METHOD Destroy(uint32_t flags) noexcept override { return ta::DestroyAs(this, flags); }

 private:
  // Being private, it keeps code outside from declaring a local BareEffect or deleting one
  // directly; objects are made with new and end through Destroy.
  ~BareEffect() = default;
  friend void* ta::DestroyAs<BareEffect>(BareEffect*, uint32_t) noexcept;
};

class BaseBodies : public ::testing::Test {
 protected:
  void TearDown() override { ops::Destroy(effect, ta::kDestroyFree); }
  // Must stay declared before effect: members are initialized in declaration order, and the
  // effect's constructor receives this recorder's address.
  qhost::HostRecorder recorder;
  void* effect = new BareEffect(&qhost::HostRecorder::Callback, &recorder, 0);
};

// The fixture has already built the effect when the body starts, so a zero count covers the whole
// constructor.
TEST_F(BaseBodies, ConstructorFillsHeaderAndCallsNothing) {
  EXPECT_EQ(recorder.CallCount(), 0u);
  EXPECT_EQ(qhost::ReadAt<int32_t>(effect, ta::kOffsetHeaderWordC), 2);
}

TEST_F(BaseBodies, EveryEntryGivesItsBaseAnswerWithoutCallingTheHost) {
  ta::BufferRecord record{};
  ta::BufferRecord* records[2] = {&record, &record};
  std::array<char, 16> text;
  // With every byte set, even a lone terminating zero written by GetName or GetPinName would show
  // in the loop at the end.
  text.fill('x');
  ta::PinFormatInfo info{};
  ta::PinFormatRecord format{};
  int32_t value = 0;

  ops::GetName(effect, text.data());
  ops::Reset(effect);
  EXPECT_EQ(ops::Process(effect, records, records, 0), 1);
  ops::ReservedHookA(effect);
  EXPECT_FALSE(ops::GetPinName(effect, 0, 0, text.data()));
  ops::SetProperty(effect, 1, &value, 0);
  EXPECT_EQ(ops::GetProperty(effect, 1, &value), 0);
  EXPECT_EQ(ops::GetPinFormat(effect, 0, 1, &info), 0);
  EXPECT_EQ(ops::ReservedHookB(effect), 0);
  EXPECT_EQ(ops::ReservedHookC(effect, 1), 0);
  EXPECT_EQ(ops::ReservedHookD(effect, 1, 2, 3, 4, 5, 6, 7), 1);
  EXPECT_EQ(ops::ReservedHookE(effect, 1, 2), 1);
  ops::ReservedHookF(effect);
  ops::ReservedHookG(effect);
  ops::SampleRateChanged(effect, 44100, 1);
  ops::PinTypeChanged(effect, 0x40, 1);
  ops::ReservedHookH(effect, 1, 2, 3);
  EXPECT_EQ(ops::RequestPinFormat(effect, 0, 0, &format), 0);
  EXPECT_EQ(ops::ReservedHookI(effect, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
  EXPECT_EQ(ops::ReservedHookJ(effect, 1, 2, 3, 4), 0);
  ops::RegisterProperties(effect);

  // Checked after the last call, so a host call made by any entry above fails here.
  EXPECT_EQ(recorder.CallCount(), 0u);
  for (char c : text) EXPECT_EQ(c, 'x');
  EXPECT_EQ(value, 0);
}

TEST_F(BaseBodies, RelaysSendMessagesTwoAndThreeWithTheirArguments) {
  // A distinctive reply shows that the relays hand the host's answer back, and the differing
  // argument pairs would expose swapped or stale values.
  recorder.reply = -42;
  EXPECT_EQ(ops::RelayMessage2(effect, 5, 6), -42);
  EXPECT_EQ(ops::RelayMessage3(effect, 7, 8), -42);
  const auto calls = recorder.Calls();
  // Fatal on mismatch, because the indexing below needs two recorded calls.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, ta::kMsgRelay2);
  EXPECT_EQ(calls[0].a, 5);
  EXPECT_EQ(calls[0].b, 6);
  EXPECT_EQ(calls[1].message, ta::kMsgRelay3);
  EXPECT_EQ(calls[1].a, 7);
  EXPECT_EQ(calls[1].b, 8);
}

TEST_F(BaseBodies, NoticesSend129And130) {
  ops::NotifyHost129(effect);
  ops::NotifyHost130(effect);
  const auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, ta::kMsgNotify129);
  EXPECT_EQ(calls[1].message, ta::kMsgNotify130);
}

// A derived class's first new virtual function lands right after the
// interface's entries: at entry 26 exactly when the interface has 26 entries,
// the destructor taking one of them.
class ExtendedEffect final : public ta::TAEffect {
 public:
  using TAEffect::TAEffect;
  void* TA_METHOD Destroy(uint32_t flags) noexcept override { return ta::DestroyAs(this, flags); }
  // Has to remain the first virtual function this class adds. The Destroy override reuses an
  // inherited entry and so does not shift it.
  virtual int32_t TA_METHOD FirstNewEntry() noexcept { return 0x5EED; }

 private:
  ~ExtendedEffect() = default;
  friend void* ta::DestroyAs<ExtendedEffect>(ExtendedEffect*, uint32_t) noexcept;
};

TEST(TableOfOperations, HasExactlyTwentySixEntries) {
  qhost::HostRecorder recorder;
  void* effect = new ExtendedEffect(&qhost::HostRecorder::Callback, &recorder, 0);
  // With 27 interface entries, index 26 would reach an interface function rather than the one
  // returning 0x5EED.
  EXPECT_EQ(qhost::CallEntry<int32_t>(effect, ta::kEntryCount), 0x5EED);
  // No fixture cleans up here, so the test destroys the effect itself; the returned address is
  // only compared, not dereferenced.
  EXPECT_EQ(ops::Destroy(effect, ta::kDestroyFree), effect);
}

}  // namespace
