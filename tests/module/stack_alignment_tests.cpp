// A 32-bit Windows host keeps the stack aligned to 4 bytes only. Process,
// whose AVX2 and AVX-512 kernels keep 32- and 64-byte vectors on the stack,
// renders the same bits from every stack offset modulo 64 as the in-order
// reference does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/core/Block.h"
#include "plugin/dsp/RenderInOrder.h"
#include "plugin/dsp/RenderKernels.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/StackOffset.h"

namespace {

// Renders 203 frames once with RenderInOrder, then sixteen times through the module with the stack
// moved 4 bytes further each time, and compares the output bytes. Call packs the effect and block
// into the single void* that CallWithStackOffset passes on to ProcessThrough.
struct Call {
  void* effect;
  qhost::Block* block;
};

int32_t ProcessThrough(void* context) {
  auto* call = static_cast<Call*>(context);
  return call->block->Run(call->effect);
}

class StackAlignment : public qtest::ModuleTest {};

TEST_F(StackAlignment, ProcessRendersTheSameBitsFromEveryStackOffset) {
  // Not a multiple of 4 or 8: groups of eight doubles leave 203 - 25 * 8 = 3 frames over.
  constexpr int32_t kCount = 203;
  std::vector<double> phase(kCount), ampl(kCount), want(kCount);
  for (int32_t i = 0; i < kCount; ++i) {
    phase[i] = (i % 17) * 0.37 - 3.0;
    ampl[i] = 1.0 - i * 0.004;
  }
  // No property is set on the effect, so the comparison relies on it starting at this same
  // frequency.
  const std::atomic<double> frequency{440.0};
  quivlet::dsp::RenderInOrder<double>(reinterpret_cast<const unsigned char*>(phase.data()),
                                      reinterpret_cast<const unsigned char*>(ampl.data()),
                                      reinterpret_cast<unsigned char*>(want.data()), kCount, 0,
                                      static_cast<double>(recorder.sampleRateAnswer), frequency);

  auto effect = NewEffect();
  // Offsets 0, 4, ... 60 bytes cover all 4-byte positions within 64 bytes.
  for (int words = 0; words < 16; ++words) {
    SCOPED_TRACE(testing::Message() << "stack moved by " << 4 * words << " bytes");
    // A fresh, prefilled buffer keeps an earlier pass's correct output from hiding frames that
    // this pass did not write.
    std::vector<double> out(kCount, 9.0);
    qhost::Block block;
    *block.phase.record() = {phase.data(), 0, 0, kCount};
    *block.ampl.record() = {ampl.data(), 0, 0, kCount};
    *block.out.record() = {out.data(), ta::kPinFloat64, 0, kCount};
    // One effect serves all passes while the reference was rendered once from its start, so each
    // pass must begin from reset state.
    qhost::ops::Reset(effect->get());
    Call call{effect->get(), &block};
    ASSERT_EQ(qtest::CallWithStackOffset(words, &ProcessThrough, &call), 1);
    // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different.
    EXPECT_EQ(std::memcmp(out.data(), want.data(), sizeof(double) * kCount), 0);
  }
  std::printf("kernel under test: %s\n", quivlet::dsp::NameOf(quivlet::dsp::WidestIsa()));
}

}  // namespace
