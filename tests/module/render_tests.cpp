// Rendering through the raw table of the loaded module where the validator
// does not look: buffers at addresses that do not suit the sample type or
// that share memory, streams split at random across 2^31 and 2^32, a
// frequency change between blocks, and silence without a time base or with
// a negative count. Output is checked bit for bit against the module's own
// sine and byte by byte around the samples.
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/core/AdvanceCounter.h"
#include "host/core/Block.h"
#include "tests/support/ExpectedSamples.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

class RenderTest : public qtest::ModuleTest {};

namespace ops = qhost::ops;
using qhost::Block;
using qtest::Expected;
using qtest::GuardedBuffer;
using qtest::SameSample;

constexpr int32_t kRate = 48000;
constexpr double kDefaultFrequency = 440.0;
constexpr uint32_t k2Pow31 = 0x80000000u;

// ---- Formats ----------------------------------------------------------------

template <class T>
struct Format;

template <>
struct Format<int16_t> {
  static constexpr uint32_t kFlags = ta::kPinInt16 | ta::kPinCompanionA;
  static int16_t Phase(std::mt19937& g) { return static_cast<int16_t>(Uniform(g, -20, 20)); }
  static int16_t Ampl(std::mt19937& g) { return static_cast<int16_t>(Uniform(g, -32768, 32767)); }
  static int32_t Uniform(std::mt19937& g, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(g);
  }
};

template <>
struct Format<int32_t> {
  static constexpr uint32_t kFlags = ta::kPinInt32 | ta::kPinCompanionB;
  static int32_t Phase(std::mt19937& g) {
    return std::uniform_int_distribution<int32_t>(-20, 20)(g);
  }
  static int32_t Ampl(std::mt19937& g) {
    return std::uniform_int_distribution<int32_t>(std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max())(g);
  }
};

template <>
struct Format<float> {
  static constexpr uint32_t kFlags = ta::kPinFloat32 | ta::kPinCompanionA;
  static float Phase(std::mt19937& g) { return std::uniform_real_distribution<float>(-10, 10)(g); }
  static float Ampl(std::mt19937& g) { return std::uniform_real_distribution<float>(-4, 4)(g); }
};

template <>
struct Format<double> {
  static constexpr uint32_t kFlags = ta::kPinFloat64;
  static double Phase(std::mt19937& g) {
    return std::uniform_real_distribution<double>(-10, 10)(g);
  }
  static double Ampl(std::mt19937& g) { return std::uniform_real_distribution<double>(-4, 4)(g); }
};

/// Input signals of one format. Inputs carry flags of another format and a
/// count of 1 in their own records: the output record alone decides both.
template <class T>
struct Inputs {
  std::vector<T> phase;
  std::vector<T> ampl;

  Inputs(std::size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    for (std::size_t i = 0; i < n; ++i) {
      phase.push_back(Format<T>::Phase(g));
      ampl.push_back(Format<T>::Ampl(g));
    }
    // The extremes of each format's range, and non-finite values for floats.
    if (n >= 8) {
      ampl[0] = std::numeric_limits<T>::lowest();
      ampl[1] = std::numeric_limits<T>::max();
      if constexpr (std::is_floating_point_v<T>) {
        phase[2] = std::numeric_limits<T>::quiet_NaN();
        phase[3] = std::numeric_limits<T>::infinity();
        ampl[4] = std::numeric_limits<T>::infinity();
        ampl[5] = -std::numeric_limits<T>::infinity();
        ampl[6] = 0;
      }
    }
  }

  /// Points `block` at samples [from, from + count) and at `out`.
  void Into(Block& block, std::size_t from, int32_t count, void* out) {
    constexpr uint32_t kWrongFlags =
        Format<T>::kFlags == ta::kPinFloat64 ? ta::kPinInt16 : ta::kPinFloat64;
    *block.phase.record() = {phase.data() + from, kWrongFlags, 0, 1};
    *block.ampl.record() = {ampl.data() + from, kWrongFlags, 0, 1};
    *block.out.record() = {out, Format<T>::kFlags, 0, count};
  }
};

/// Succeeds when the first `count` samples of `got` have the bits of those
/// of `want`, and `got` was not written outside them.
template <class T>
::testing::AssertionResult SameBlock(const GuardedBuffer& got, const GuardedBuffer& want,
                                     int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    auto same = SameSample(got.At<T>(i), want.At<T>(i));
    if (!same) return same << " at sample " << i;
  }
  return got.UntouchedOutside(static_cast<std::size_t>(count) * sizeof(T));
}

template <class T>
class RenderFormat : public qtest::ModuleTest {
 protected:
  /// Renders all of `in` as one block into `out`, from counter `start`
  /// after a Reset.
  static void RenderFrom(void* effect, uint32_t start, Inputs<T>& in, void* out) {
    ops::Reset(effect);
    ASSERT_TRUE(qhost::AdvanceCounter(effect, start));
    Block block;
    in.Into(block, 0, static_cast<int32_t>(in.phase.size()), out);
    ASSERT_EQ(block.Run(effect), 1);
  }
};

using SampleTypes = ::testing::Types<int16_t, int32_t, float, double>;
TYPED_TEST_SUITE(RenderFormat, SampleTypes);

// Buffers at addresses that do not suit the sample type render the same.
TYPED_TEST(RenderFormat, MisalignedBuffersRenderTheSame) {
  using T = TypeParam;
  if constexpr (sizeof(T) > 1) {
    constexpr int32_t kCount = 100;
    auto effect = this->NewEffect();
    Inputs<T> in(kCount, 12);
    GuardedBuffer aligned(kCount * sizeof(T));
    this->RenderFrom(effect->get(), 0, in, aligned.data());

    std::vector<uint8_t> phase(kCount * sizeof(T) + 1), ampl(kCount * sizeof(T) + 3);
    std::memcpy(phase.data() + 1, in.phase.data(), kCount * sizeof(T));
    std::memcpy(ampl.data() + 3, in.ampl.data(), kCount * sizeof(T));
    GuardedBuffer odd(kCount * sizeof(T), 1);
    Block block;
    in.Into(block, 0, kCount, odd.data());
    block.phase.record()->data = phase.data() + 1;
    block.ampl.record()->data = ampl.data() + 3;
    ops::Reset(effect->get());
    ASSERT_EQ(block.Run(effect->get()), 1);

    EXPECT_TRUE(SameBlock<T>(odd, aligned, kCount));
  }
}

// The phase comes from the counter alone, so a stream split into blocks of
// any size, empty ones included, renders the same bits as one long block;
// also where the counter passes 2^31 and where it wraps at 2^32.
TYPED_TEST(RenderFormat, RandomSplitsRenderTheSameBitsAsOneBlock) {
  using T = TypeParam;
  constexpr int32_t kCount = 1500;
  for (const uint32_t start : {0u, k2Pow31 - 700u, 0u - 700u}) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    auto effect = this->NewEffect();
    Inputs<T> in(kCount, start ^ 13u);

    GuardedBuffer whole(kCount * sizeof(T));
    this->RenderFrom(effect->get(), start, in, whole.data());

    GuardedBuffer split(kCount * sizeof(T));
    ops::Reset(effect->get());
    ASSERT_TRUE(qhost::AdvanceCounter(effect->get(), start));
    Block block;
    std::mt19937 g(start + 1);
    for (int32_t done = 0; done < kCount;) {
      const int32_t n = std::min(kCount - done, std::uniform_int_distribution<int32_t>(0, 150)(g));
      in.Into(block, done, n, static_cast<T*>(split.data()) + done);
      ASSERT_EQ(block.Run(effect->get()), 1);
      done += n;
    }

    EXPECT_TRUE(SameBlock<T>(split, whole, kCount));
  }
}

// Past 2^31 the counter is a negative time; after 2^32 samples the
// oscillator is back at time 0 and renders what it rendered after Reset.
TYPED_TEST(RenderFormat, CounterIsSignedAndWrapsAt2Pow32) {
  using T = TypeParam;
  constexpr int32_t kCount = 8;
  auto effect = this->NewEffect();
  Inputs<T> in(kCount, 14);

  GuardedBuffer fresh(kCount * sizeof(T));
  this->RenderFrom(effect->get(), 0, in, fresh.data());

  GuardedBuffer at31(kCount * sizeof(T));
  this->RenderFrom(effect->get(), k2Pow31 - 4, in, at31.data());
  for (int32_t i = 0; i < kCount; ++i) {
    const uint32_t counter = k2Pow31 - 4 + static_cast<uint32_t>(i);
    EXPECT_TRUE(SameSample(at31.At<T>(i),
                           Expected<T>(counter, kRate, kDefaultFrequency, in.phase[i], in.ampl[i])))
        << "sample " << i;
  }

  // The inputs shifted, so that sample i + 3 of this block (counter i) sees
  // the inputs sample i saw after Reset.
  Inputs<T> shifted = in;
  std::rotate(shifted.phase.begin(), shifted.phase.end() - 3, shifted.phase.end());
  std::rotate(shifted.ampl.begin(), shifted.ampl.end() - 3, shifted.ampl.end());
  GuardedBuffer wrap(kCount * sizeof(T));
  this->RenderFrom(effect->get(), 0u - 3u, shifted, wrap.data());
  for (int32_t i = 0; i + 3 < kCount; ++i) {
    EXPECT_TRUE(SameSample(wrap.At<T>(i + 3), fresh.At<T>(i))) << "counter " << i;
  }
}

// ---- Buffers that share memory ----------------------------------------------

// The output may be an input buffer, or overlap one at an offset of a few
// samples either way. Whatever the layout, the result is that of rendering
// sample by sample in order: read phase[i] and ampl[i], write out[i], go on
// to i + 1. The test runs that order on a copy of the memory as the model.
TYPED_TEST(RenderFormat, OutputSharingAnInputRendersAsSampleBySampleInOrder) {
  using T = TypeParam;
  constexpr int32_t kCount = 101;
  constexpr int32_t kSlack = 8;  // samples of room before and after each input
  struct Sharing {
    const char* name;
    int input;       ///< 0: out shares the phase buffer, 1: the ampl buffer
    int32_t offset;  ///< out = input + offset samples
  };
  const Sharing layouts[] = {{"out = phase", 0, 0},     {"out = ampl", 1, 0},
                             {"out = phase + 1", 0, 1}, {"out = phase - 1", 0, -1},
                             {"out = phase + 5", 0, 5}, {"out = ampl + 3", 1, 3},
                             {"out = ampl - 3", 1, -3}, {"out = ampl - 7", 1, -7}};
  for (const uint32_t start : {0u, 2073600000u}) {
    for (const Sharing& layout : layouts) {
      SCOPED_TRACE(testing::Message() << layout.name << ", counter " << start);
      Inputs<T> in(kCount, 21);
      // [slack][phase][slack][slack][ampl][slack]
      const int32_t phaseAt = kSlack;
      const int32_t amplAt = kCount + 3 * kSlack;
      std::vector<T> memory(2 * kCount + 4 * kSlack, T{});
      std::copy(in.phase.begin(), in.phase.end(), memory.begin() + phaseAt);
      std::copy(in.ampl.begin(), in.ampl.end(), memory.begin() + amplAt);
      const int32_t outAt = (layout.input == 0 ? phaseAt : amplAt) + layout.offset;

      std::vector<T> model = memory;
      for (int32_t i = 0; i < kCount; ++i) {
        model[outAt + i] = Expected<T>(start + static_cast<uint32_t>(i), kRate, kDefaultFrequency,
                                       model[phaseAt + i], model[amplAt + i]);
      }

      auto effect = this->NewEffect();
      ops::Reset(effect->get());
      ASSERT_TRUE(qhost::AdvanceCounter(effect->get(), start));
      Block block;
      *block.phase.record() = {memory.data() + phaseAt, 0, 0, kCount};
      *block.ampl.record() = {memory.data() + amplAt, 0, 0, kCount};
      *block.out.record() = {memory.data() + outAt, Format<T>::kFlags, 0, kCount};
      ASSERT_EQ(block.Run(effect->get()), 1);
      for (std::size_t i = 0; i < memory.size(); ++i) {
        ASSERT_TRUE(SameSample(memory[i], model[i])) << "memory sample " << i;
      }
    }
  }
}

// ---- Changes between blocks ------------------------------------------------

// There is no phase accumulator: after a change of frequency the next block
// is the formula with the new frequency at the running counter.
TEST_F(RenderTest, FrequencyChangeAppliesFromTheNextBlockWithoutContinuity) {
  auto effect = NewEffect();
  ops::Reset(effect->get());
  double phase[64] = {}, ampl[64], out[64];
  std::fill(std::begin(ampl), std::end(ampl), 1.0);
  Block block;
  *block.phase.record() = {phase, ta::kPinFloat64, 0, 64};
  *block.ampl.record() = {ampl, ta::kPinFloat64, 0, 64};
  *block.out.record() = {out, ta::kPinFloat64, 0, 64};
  ASSERT_EQ(block.Run(effect->get()), 1);
  qtest::Settings::SetFrequency(effect->get(), 1000.0);
  ASSERT_EQ(block.Run(effect->get()), 1);
  for (int32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(out[i], Expected<double>(64u + static_cast<uint32_t>(i), kRate, 1000.0, 0.0, 1.0))
        << i;
  }
}

// ---- Silence without a time base, negative counts ----------------------------
//
// What mute, missing buffers and unknown flags write and add to the counter
// with a time base is the validator's (render-rules, sample-counter).

struct SilentCase {
  const char* name;
  int32_t rate;
  int32_t mute;
  bool phase, ampl, out;  ///< which data pointers are set
  uint32_t flags;
  int32_t count;
  std::size_t zeroBytes;  ///< bytes of the output that become zero
  uint32_t advance;       ///< how far the counter moves
};

void PrintTo(const SilentCase& c, std::ostream* os) {
  *os << c.name;
}

class SilentPaths : public qtest::ModuleTest, public ::testing::WithParamInterface<SilentCase> {};

// Checks the bytes around the output and then where the counter went, by
// rendering a few samples and comparing them with the formula.
TEST_P(SilentPaths, WriteOnlyZerosOfTheChosenFormatAndMoveTheCounterAsDefined) {
  const SilentCase c = GetParam();
  constexpr uint32_t kStart = 1000;
  auto effect = NewEffect();
  ops::Reset(effect->get());
  ASSERT_TRUE(qhost::AdvanceCounter(effect->get(), kStart));
  qtest::Settings::SetSampleRate(effect->get(), c.rate);
  qtest::Settings::SetMute(effect->get(), c.mute);

  std::vector<double> phase(64, 0.5), ampl(64, 1.0);
  GuardedBuffer out(64 * 8);
  Block block;
  *block.phase.record() = {c.phase ? phase.data() : nullptr, c.flags, 0, c.count};
  *block.ampl.record() = {c.ampl ? ampl.data() : nullptr, c.flags, 0, c.count};
  *block.out.record() = {c.out ? out.data() : nullptr, c.flags, 0, c.count};
  ASSERT_EQ(block.Run(effect->get()), 1);

  for (std::size_t i = 0; i < c.zeroBytes; ++i) ASSERT_EQ(out.Byte(i), 0) << "byte " << i;
  EXPECT_TRUE(out.UntouchedOutside(c.zeroBytes));

  qtest::Settings::SetSampleRate(effect->get(), kRate);
  qtest::Settings::SetMute(effect->get(), 0);
  double probe[4];
  *block.phase.record() = {phase.data(), ta::kPinFloat64, 0, 4};
  *block.ampl.record() = {ampl.data(), ta::kPinFloat64, 0, 4};
  *block.out.record() = {probe, ta::kPinFloat64, 0, 4};
  ASSERT_EQ(block.Run(effect->get()), 1);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(probe[i],
              Expected<double>(kStart + c.advance + i, kRate, kDefaultFrequency, 0.5, 1.0))
        << "counter expected at " << kStart + c.advance;
  }
}

constexpr uint32_t kF32 = ta::kPinFloat32;
constexpr uint32_t kAll = ta::kPinInt16 | ta::kPinInt32 | ta::kPinFloat32 | ta::kPinFloat64;

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentPaths,
    ::testing::Values(
        // Sample rate 0 or less: silence, time stands still.
        SilentCase{"rate_zero", 0, 0, true, true, true, kF32, 4, 16, 0},
        SilentCase{"rate_negative_all_groups", -48000, 0, true, true, true, kAll, 6, 12, 0},
        SilentCase{"rate_negative_muted", -1, 1, true, true, true, ta::kPinInt32, 3, 12, 0},
        SilentCase{"rate_zero_no_output", 0, 0, true, true, false, kF32, 8, 0, 0},
        SilentCase{"rate_zero_unknown_flags", 0, 0, true, true, true, 0x10, 8, 0, 0},
        // A negative count writes nothing and keeps the counter, on every path.
        SilentCase{"negative_render", kRate, 0, true, true, true, kF32, -5, 0, 0},
        SilentCase{"negative_muted", kRate, 1, true, true, true, kF32, -5, 0, 0},
        SilentCase{"negative_no_phase", kRate, 0, false, true, true, kF32, -5, 0, 0},
        SilentCase{"negative_no_output", kRate, 0, true, true, false, kF32, -5, 0, 0},
        SilentCase{"negative_rate_zero", 0, 0, true, true, true, kF32, -5, 0, 0},
        SilentCase{"most_negative_muted", kRate, 1, true, true, true, kAll,
                   std::numeric_limits<int32_t>::min(), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
