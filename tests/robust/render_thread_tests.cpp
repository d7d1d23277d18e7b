// Rendering on one thread while another changes the settings through the
// table of operations, as a host with a separate control thread does. Under
// ThreadSanitizer any unsynchronised access between the two is reported and
// fails the run; in every build each block must stay a well-formed output.
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/support/Block.h"
#include "tests/support/ExpectedSamples.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

class RenderThread : public qtest::ModuleTest {};

namespace ops = qhost::ops;
using qtest::Block;
using qtest::Expected;

constexpr int32_t kCount = 256;

TEST_F(RenderThread, RenderingWhileAnotherThreadChangesSettings) {
  auto effect = NewEffect();
  void* e = effect->get();
  std::vector<double> phase(kCount, 0.3), ampl(kCount, 1.0), out(kCount);
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};

  std::thread control([&] {
    const double frequencies[] = {110.0, 440.0, 1000.0, 5000.0};
    const int32_t rates[] = {48000, 44100, 0, 96000, -1};
    for (int i = 0; !stop.load(); ++i) {
      qtest::SetFrequency(e, frequencies[i % 4]);
      qtest::SetMute(e, i % 3 == 0 ? 1 : 0);
      qtest::SetSampleRate(e, rates[i % 5]);
      if (i % 7 == 0) ops::Reset(e);
      changes.fetch_add(1);
    }
  });

  Block block;
  block.phase = {phase.data(), ta::kPinFloat64, 0, kCount};
  block.ampl = {ampl.data(), ta::kPinFloat64, 0, kCount};
  block.out = {out.data(), ta::kPinFloat64, 0, kCount};
  int blocks = 0;
  bool wellFormed = true;
  // Until the control thread has made enough changes to interleave with
  // many blocks, with a bound so that a stalled thread cannot hang the test.
  while ((changes.load() < 2000 || blocks < 2000) && blocks < 200000) {
    std::fill(out.begin(), out.end(), 7.0);
    wellFormed &= block.Process(e) == 1;
    // Every path writes the block: silence or samples of amplitude 1.
    for (const double v : out) wellFormed &= std::fabs(v) <= 1.0;
    ++blocks;
  }
  stop.store(true);
  control.join();
  EXPECT_TRUE(wellFormed);
  EXPECT_GE(changes.load(), 1);

  // Once the settings are still, rendering follows them exactly again.
  qtest::SetSampleRate(e, 48000);
  qtest::SetMute(e, 0);
  qtest::SetFrequency(e, 440.0);
  ops::Reset(e);
  ASSERT_EQ(block.Process(e), 1);
  for (int32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(out[i], Expected<double>(static_cast<uint32_t>(i), 48000, 440.0, 0.3, 1.0)) << i;
  }
}

}  // namespace
