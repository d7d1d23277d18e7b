// The builds of the render kernel, in process: which of them a processor
// runs, from what it reports; the choice made when the module loads; every
// wider build rendering the baseline's bits; and the AVX-512 build's layout
// run with AVX2 instructions, so that its chunk loop is proven on processors
// without AVX-512 too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "plugin/dsp/KernelIsa.h"
#include "plugin/dsp/RenderKernels.h"
#include "tests/support/Avx512LayoutOnAvx2.h"
#include "tests/support/KernelBuilds.h"

namespace {

using quivlet::dsp::CpuReport;
using quivlet::dsp::KernelIsa;

// CPUID and XCR0 bits the choice rests on.
constexpr uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28;  // leaf 1 ECX
constexpr uint32_t kAvx2 = 1u << 5, kAvx512F = 1u << 16;  // leaf 7 EBX
constexpr uint64_t kSse = 1u << 1, kYmm = 1u << 2;        // XCR0
constexpr uint64_t kOpmask = 1u << 5, kZmmHigh256 = 1u << 6, kZmm16To31 = 1u << 7;
constexpr uint64_t kAvxState = kSse | kYmm;
constexpr uint64_t kAvx512State = kAvxState | kOpmask | kZmmHigh256 | kZmm16To31;

TEST(KernelIsa, RunsWhereTheProcessorHasItAndTheSystemSavesItsState) {
  const uint32_t leaf1 = kOsxsave | kAvx;
  const uint32_t leaf7 = kAvx2 | kAvx512F;
  const struct {
    const char* what;
    CpuReport report;
    bool avx2, avx512;
  } cases[] = {
      {"nothing reported", {}, false, false},
      {"everything", {leaf1, leaf7, kAvx512State}, true, true},
      {"AVX2 only", {leaf1, kAvx2, kAvx512State}, true, false},
      {"AVX2, the system saves the AVX state only", {leaf1, leaf7, kAvxState}, true, false},
      {"no OSXSAVE: XCR0 cannot be read", {kAvx, leaf7, kAvx512State}, false, false},
      {"no AVX", {kOsxsave, leaf7, kAvx512State}, false, false},
      {"AVX state not saved", {leaf1, leaf7, kSse}, false, false},
      {"upper halves of YMM not saved", {leaf1, leaf7, kAvx512State & ~kYmm}, false, false},
      {"AVX-512F without AVX2", {leaf1, kAvx512F, kAvx512State}, false, false},
      {"mask registers not saved", {leaf1, leaf7, kAvx512State & ~kOpmask}, true, false},
      {"upper halves of ZMM not saved", {leaf1, leaf7, kAvx512State & ~kZmmHigh256}, true, false},
      {"ZMM16-31 not saved", {leaf1, leaf7, kAvx512State & ~kZmm16To31}, true, false},
      {"other bits beside", {~0u, ~0u, ~uint64_t{0}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(quivlet::dsp::Runs(KernelIsa::kSse2, c.report));
    EXPECT_EQ(quivlet::dsp::Runs(KernelIsa::kAvx2, c.report), c.avx2);
    EXPECT_EQ(quivlet::dsp::Runs(KernelIsa::kAvx512, c.report), c.avx512);
  }
}

template <class T>
void ExpectFastestIsTheWidest() {
  EXPECT_EQ(quivlet::dsp::FastestKernel<T>(),
            quivlet::dsp::KernelFor<T>(quivlet::dsp::WidestIsa()));
}

// What the module chose when it loaded is the widest build this processor's
// own report allows, and a build it cannot run is never handed out.
TEST(KernelIsa, TheChoiceAtLoadIsTheWidestBuildThatRuns) {
  const CpuReport here = quivlet::dsp::ReadCpuReport();
  std::printf("CPUID leaf 1 ECX 0x%08x, leaf 7 EBX 0x%08x, XCR0 0x%llx; kernels:",
              static_cast<unsigned>(here.leaf1Ecx), static_cast<unsigned>(here.leaf7Ebx),
              static_cast<unsigned long long>(here.xcr0));
  KernelIsa widest = KernelIsa::kSse2;
  for (const KernelIsa isa : quivlet::dsp::kKernelIsas) {
    EXPECT_EQ(quivlet::dsp::Runs(isa), quivlet::dsp::Runs(isa, here)) << NameOf(isa);
    if (quivlet::dsp::Runs(isa)) {
      widest = isa;
      std::printf(" %s", NameOf(isa));
    } else {
      EXPECT_EQ(quivlet::dsp::KernelFor<double>(isa), quivlet::dsp::KernelFor<double>(widest))
          << NameOf(isa) << " does not run here: the widest that does stands in";
    }
  }
  std::printf("\n");
  EXPECT_EQ(quivlet::dsp::WidestIsa(), widest);
  ExpectFastestIsTheWidest<int16_t>();
  ExpectFastestIsTheWidest<int32_t>();
  ExpectFastestIsTheWidest<float>();
  ExpectFastestIsTheWidest<double>();
}

// ---- Every wider build against the baseline ----------------------------------

template <class T>
void ExpectSameBitsAsTheBaseline(quivlet::dsp::Kernel<T> kernel, uint32_t start, int32_t count) {
  std::vector<T> phase(count), ampl(count), baseline(count), wide(count);
  for (int32_t i = 0; i < count; ++i) {
    phase[i] = static_cast<T>((i * 37) % 13 - 6);
    ampl[i] = std::is_floating_point_v<T> ? static_cast<T>(1.5)
                                          : std::numeric_limits<T>::max() - static_cast<T>(i);
  }
  if constexpr (std::is_floating_point_v<T>) {
    if (count > 7) {
      phase[5] = std::numeric_limits<T>::quiet_NaN();
      ampl[6] = std::numeric_limits<T>::infinity();
      ampl[7] = std::numeric_limits<T>::max();
    }
  }
  const std::atomic<double> frequency{1234.5};
  const auto run = [&](quivlet::dsp::Kernel<T> k, std::vector<T>& out) {
    return k(reinterpret_cast<const unsigned char*>(phase.data()),
             reinterpret_cast<const unsigned char*>(ampl.data()),
             reinterpret_cast<unsigned char*>(out.data()), count, start, 44100.0, frequency);
  };
  EXPECT_EQ(run(quivlet::dsp::KernelFor<T>(KernelIsa::kSse2), baseline),
            start + static_cast<uint32_t>(count));
  EXPECT_EQ(run(kernel, wide), start + static_cast<uint32_t>(count));
  EXPECT_EQ(std::memcmp(baseline.data(), wide.data(), count * sizeof(T)), 0);
}

/// Every format from the counter regimes that matter: just after Reset, 12
/// hours in, and wrapping past 2^32 within the block; a long block (whole
/// chunks and a short last one) and one shorter than a register group.
/// `kernelOf(T{})` is the build under test for samples of T.
template <class KernelOf>
void ExpectEveryFormatAsTheBaseline(KernelOf kernelOf) {
  for (const uint32_t start : {0u, 2073600000u, 0xFFFFFF00u}) {
    for (const int32_t count : {1000, 5}) {
      SCOPED_TRACE(testing::Message() << "start " << start << ", count " << count);
      ExpectSameBitsAsTheBaseline<int16_t>(kernelOf(int16_t{}), start, count);
      ExpectSameBitsAsTheBaseline<int32_t>(kernelOf(int32_t{}), start, count);
      ExpectSameBitsAsTheBaseline<float>(kernelOf(float{}), start, count);
      ExpectSameBitsAsTheBaseline<double>(kernelOf(double{}), start, count);
    }
  }
}

class WideKernel : public ::testing::TestWithParam<KernelIsa> {};

TEST_P(WideKernel, RendersTheBaselineBits) {
  QTEST_SKIP_UNLESS_RUNS(GetParam());
  ExpectEveryFormatAsTheBaseline(
      [isa = GetParam()](auto sample) { return quivlet::dsp::KernelFor<decltype(sample)>(isa); });
}

INSTANTIATE_TEST_SUITE_P(Builds, WideKernel,
                         ::testing::Values(KernelIsa::kAvx2, KernelIsa::kAvx512),
                         qtest::IsaTestName);

// ---- The AVX-512 build's layout with AVX2 instructions -----------------------

#if QUIVLET_WIDE_KERNELS

TEST(Avx512Layout, RendersTheBaselineBitsWithAvx2Instructions) {
  QTEST_SKIP_UNLESS_RUNS(KernelIsa::kAvx2);
  ExpectEveryFormatAsTheBaseline([](auto sample) -> quivlet::dsp::Kernel<decltype(sample)> {
    return &qtest::RenderAvx512LayoutOnAvx2<decltype(sample)>;
  });
}

#endif

}  // namespace
