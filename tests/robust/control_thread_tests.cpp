// One effect used from two threads at once, as a host with a separate
// control thread uses it: one thread renders or reads the settings while the
// other changes them through the table of operations. Under ThreadSanitizer
// any unsynchronised access between the two is reported and fails the run;
// in every build each block stays well formed and each value read is one
// that was set.
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "host/core/Block.h"
#include "tests/support/ExpectedSamples.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

class ControlThread : public qtest::ModuleTest {};

namespace ops = qhost::ops;
using qhost::Block;
using qtest::Expected;

constexpr int32_t kCount = 256;

TEST_F(ControlThread, RenderingWhileAnotherThreadChangesSettings) {
  auto effect = NewEffect();
  void* e = effect->get();
  std::vector<double> phase(kCount, 0.3), ampl(kCount, 1.0), out(kCount);
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};

  std::thread control([&] {
    const double frequencies[] = {110.0, 440.0, 1000.0, 5000.0};
    const int32_t rates[] = {48000, 44100, 0, 96000, -1};
    for (int i = 0; !stop.load(); ++i) {
      qtest::Settings::SetFrequency(e, frequencies[i % 4]);
      qtest::Settings::SetMute(e, i % 3 == 0 ? 1 : 0);
      qtest::Settings::SetSampleRate(e, rates[i % 5]);
      if (i % 7 == 0) ops::Reset(e);
      changes.fetch_add(1);
    }
  });

  Block block;
  *block.phase.record() = {phase.data(), ta::kPinFloat64, 0, kCount};
  *block.ampl.record() = {ampl.data(), ta::kPinFloat64, 0, kCount};
  *block.out.record() = {out.data(), ta::kPinFloat64, 0, kCount};
  int blocks = 0;
  bool wellFormed = true;
  // Until the control thread has made enough changes to interleave with
  // many blocks, with a bound so that a stalled thread cannot hang the test.
  while ((changes.load() < 2000 || blocks < 2000) && blocks < 200000) {
    std::fill(out.begin(), out.end(), 7.0);
    wellFormed &= block.Run(e) == 1;
    // Every path writes the block: silence or samples of amplitude 1.
    for (const double v : out) wellFormed &= std::fabs(v) <= 1.0;
    ++blocks;
  }
  stop.store(true);
  control.join();
  EXPECT_TRUE(wellFormed);
  EXPECT_GE(changes.load(), 1);

  // Once the settings are still, rendering follows them exactly again.
  qtest::Settings::SetSampleRate(e, 48000);
  qtest::Settings::SetMute(e, 0);
  qtest::Settings::SetFrequency(e, 440.0);
  ops::Reset(e);
  ASSERT_EQ(block.Run(e), 1);
  for (int32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(out[i], Expected<double>(static_cast<uint32_t>(i), 48000, 440.0, 0.3, 1.0)) << i;
  }
}

// Every value read is one that was set, never a torn one.
TEST_F(ControlThread, PropertiesSetOnOneThreadWhileAnotherReads) {
  auto effect = NewEffect();
  void* e = effect->get();
  constexpr int kRounds = 5000;
  std::thread writer([e] {
    for (int i = 0; i < kRounds; ++i) {
      qtest::Settings::SetFrequency(e, i % 2 == 0 ? 1000.0 : 250.0);
      qtest::Settings::SetMute(e, i % 2);
      qtest::Settings::SetSampleRate(e, i % 2 == 0 ? 44100 : 48000);
      ops::PinTypeChanged(e, i % 2 == 0 ? ta::kPinFloat64 : ta::kPinFloat32, 1);
    }
  });
  int unexpected = 0;
  for (int i = 0; i < kRounds; ++i) {
    const double hz = qtest::Settings::GetFrequency(e);
    if (hz != 440.0 && hz != 1000.0 && hz != 250.0) ++unexpected;
    const int32_t mute = qtest::Settings::GetMute(e);
    if (mute != 0 && mute != 1) ++unexpected;
    ta::PinFormatInfo info{};
    ops::GetPinFormat(e, 0, ta::kDirectionInput, &info);
    if (info.pinType != ta::kPinFloat32 && info.pinType != ta::kPinFloat64) ++unexpected;
  }
  writer.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(qtest::Settings::GetFrequency(e), 250.0);
  EXPECT_EQ(qtest::Settings::GetMute(e), 1);
}

}  // namespace
