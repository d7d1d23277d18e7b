// Rendering as a host sees it: Process and Reset through the raw table of the
// loaded module, output checked sample by sample against the oscillator
// formula and byte by byte for what lies around the samples.
#include <algorithm>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Block.h"
#include "tests/support/ExpectedSamples.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

class RenderTest : public qtest::ModuleTest {};

namespace ops = qhost::ops;
using qtest::Advance;
using qtest::Block;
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
    block.phase = {phase.data() + from, kWrongFlags, 0, 1};
    block.ampl = {ampl.data() + from, kWrongFlags, 0, 1};
    block.out = {out, Format<T>::kFlags, 0, count};
  }
};

template <class T>
class RenderFormat : public qtest::ModuleTest {};

using SampleTypes = ::testing::Types<int16_t, int32_t, float, double>;
TYPED_TEST_SUITE(RenderFormat, SampleTypes);

// Every sample of a block that spans several internal chunks, against the
// formula; nothing outside the count touched, nothing inside left over.
TYPED_TEST(RenderFormat, MatchesFormulaAndWritesExactlyCountSamples) {
  using T = TypeParam;
  constexpr int32_t kCount = 1000;
  auto effect = this->NewEffect();
  ops::Reset(effect->get());
  Inputs<T> in(kCount, 11);
  GuardedBuffer out(kCount * sizeof(T));
  Block block;
  in.Into(block, 0, kCount, out.data());

  ASSERT_EQ(block.Process(effect->get()), 1);

  for (int32_t i = 0; i < kCount; ++i) {
    const T want =
        Expected<T>(static_cast<uint32_t>(i), kRate, kDefaultFrequency, in.phase[i], in.ampl[i]);
    ASSERT_TRUE(SameSample(out.At<T>(i), want)) << "sample " << i;
  }
  EXPECT_TRUE(out.UntouchedOutside(kCount * sizeof(T)));
}

// Buffers at addresses that do not suit the sample type render the same.
TYPED_TEST(RenderFormat, MisalignedBuffersRenderTheSame) {
  using T = TypeParam;
  if constexpr (sizeof(T) > 1) {
    constexpr int32_t kCount = 100;
    auto effect = this->NewEffect();
    Inputs<T> in(kCount, 12);
    GuardedBuffer aligned(kCount * sizeof(T));
    Block block;
    ops::Reset(effect->get());
    in.Into(block, 0, kCount, aligned.data());
    ASSERT_EQ(block.Process(effect->get()), 1);

    std::vector<uint8_t> phase(kCount * sizeof(T) + 1), ampl(kCount * sizeof(T) + 3);
    std::memcpy(phase.data() + 1, in.phase.data(), kCount * sizeof(T));
    std::memcpy(ampl.data() + 3, in.ampl.data(), kCount * sizeof(T));
    GuardedBuffer odd(kCount * sizeof(T), 1);
    block.phase.data = phase.data() + 1;
    block.ampl.data = ampl.data() + 3;
    block.out.data = odd.data();
    ops::Reset(effect->get());
    ASSERT_EQ(block.Process(effect->get()), 1);

    for (int32_t i = 0; i < kCount; ++i) {
      ASSERT_TRUE(SameSample(odd.At<T>(i), aligned.At<T>(i))) << "sample " << i;
    }
    EXPECT_TRUE(odd.UntouchedOutside(kCount * sizeof(T)));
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
    Block block;
    ops::Reset(effect->get());
    Advance(effect->get(), start);
    in.Into(block, 0, kCount, whole.data());
    ASSERT_EQ(block.Process(effect->get()), 1);

    GuardedBuffer split(kCount * sizeof(T));
    ops::Reset(effect->get());
    Advance(effect->get(), start);
    std::mt19937 g(start + 1);
    for (int32_t done = 0; done < kCount;) {
      const int32_t n = std::min(kCount - done, std::uniform_int_distribution<int32_t>(0, 150)(g));
      in.Into(block, done, n, static_cast<T*>(split.data()) + done);
      ASSERT_EQ(block.Process(effect->get()), 1);
      done += n;
    }

    for (int32_t i = 0; i < kCount; ++i) {
      ASSERT_TRUE(SameSample(split.At<T>(i), whole.At<T>(i))) << "sample " << i;
    }
    EXPECT_TRUE(split.UntouchedOutside(kCount * sizeof(T)));
  }
}

// Past 2^31 the counter is a negative time; after 2^32 samples the
// oscillator is back at time 0 and renders what it rendered after Reset.
TYPED_TEST(RenderFormat, CounterIsSignedAndWrapsAt2Pow32) {
  using T = TypeParam;
  constexpr int32_t kCount = 8;
  auto effect = this->NewEffect();
  Inputs<T> in(kCount, 14);
  Block block;

  GuardedBuffer fresh(kCount * sizeof(T));
  ops::Reset(effect->get());
  in.Into(block, 0, kCount, fresh.data());
  ASSERT_EQ(block.Process(effect->get()), 1);

  GuardedBuffer at31(kCount * sizeof(T));
  ops::Reset(effect->get());
  Advance(effect->get(), k2Pow31 - 4);
  in.Into(block, 0, kCount, at31.data());
  ASSERT_EQ(block.Process(effect->get()), 1);
  for (int32_t i = 0; i < kCount; ++i) {
    const uint32_t counter = k2Pow31 - 4 + static_cast<uint32_t>(i);
    EXPECT_TRUE(SameSample(at31.At<T>(i),
                           Expected<T>(counter, kRate, kDefaultFrequency, in.phase[i], in.ampl[i])))
        << "sample " << i;
  }

  GuardedBuffer wrap(kCount * sizeof(T));
  ops::Reset(effect->get());
  Advance(effect->get(), 0u - 3u);
  in.Into(block, 0, kCount, wrap.data());
  // Shift the inputs so that sample i + 3 of this block (counter i) sees the
  // inputs sample i saw after Reset.
  std::vector<T> phase(kCount), ampl(kCount);
  for (int32_t i = 0; i < kCount; ++i) {
    phase[i] = in.phase[(i + kCount - 3) % kCount];
    ampl[i] = in.ampl[(i + kCount - 3) % kCount];
  }
  block.phase.data = phase.data();
  block.ampl.data = ampl.data();
  ASSERT_EQ(block.Process(effect->get()), 1);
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
      Advance(effect->get(), start);
      Block block;
      block.phase = {memory.data() + phaseAt, 0, 0, kCount};
      block.ampl = {memory.data() + amplAt, 0, 0, kCount};
      block.out = {memory.data() + outAt, Format<T>::kFlags, 0, kCount};
      ASSERT_EQ(block.Process(effect->get()), 1);
      for (std::size_t i = 0; i < memory.size(); ++i) {
        ASSERT_TRUE(SameSample(memory[i], model[i])) << "memory sample " << i;
      }
    }
  }
}

// ---- Format choice ----------------------------------------------------------

struct FlagCase {
  uint32_t flags;
  std::size_t bytes;  ///< bytes per sample of the chosen format, 0 for none
};

void PrintTo(const FlagCase& c, std::ostream* os) {
  *os << "flags 0x" << std::hex << c.flags;
}

class FormatChoice : public qtest::ModuleTest, public ::testing::WithParamInterface<FlagCase> {};

// The output's flags alone choose the format: the first of 16-bit int,
// 32-bit int, 32-bit float, 64-bit float (0x40 or 0x02) that is present.
TEST_P(FormatChoice, FirstFlagGroupPresentWins) {
  const FlagCase c = GetParam();
  constexpr int32_t kCount = 16;
  auto effect = this->NewEffect();
  ops::Reset(effect->get());
  GuardedBuffer out(kCount * 8);
  // Inputs hold the value 1 in every format, so each format renders its own
  // plausible samples and a wrong choice shows in the bytes.
  std::vector<uint8_t> phase(kCount * 8, 0), ampl(kCount * 8, 0);
  Block block;
  block.phase = {phase.data(), 0, 0, kCount};
  block.ampl = {ampl.data(), 0, 0, kCount};
  block.out = {out.data(), c.flags, 0, kCount};
  const auto fill = [&](auto one) {
    for (int32_t i = 0; i < kCount; ++i) {
      std::memcpy(ampl.data() + i * sizeof(one), &one, sizeof(one));
    }
  };
  const double f = kDefaultFrequency;
  switch (c.bytes) {
    case 2:
      fill(int16_t{30000});
      break;
    case 4:
      if (c.flags & ta::kPinInt32) {
        fill(int32_t{2000000000});
      } else {
        fill(1.0f);
      }
      break;
    case 8:
      fill(1.0);
      break;
    default:
      fill(1.0);
      break;
  }
  ASSERT_EQ(block.Process(effect->get()), 1);

  for (int32_t i = 1; i < kCount && c.bytes != 0; ++i) {
    const uint32_t n = static_cast<uint32_t>(i);
    if (c.bytes == 2) {
      EXPECT_EQ(out.At<int16_t>(i), Expected<int16_t>(n, kRate, f, 0, 30000)) << i;
    } else if (c.bytes == 4 && (c.flags & ta::kPinInt32)) {
      EXPECT_EQ(out.At<int32_t>(i), Expected<int32_t>(n, kRate, f, 0, 2000000000)) << i;
    } else if (c.bytes == 4) {
      EXPECT_EQ(out.At<float>(i), Expected<float>(n, kRate, f, 0.0f, 1.0f)) << i;
    } else {
      EXPECT_EQ(out.At<double>(i), Expected<double>(n, kRate, f, 0.0, 1.0)) << i;
    }
  }
  const std::size_t written = kCount * c.bytes;
  EXPECT_TRUE(out.UntouchedOutside(written));
}

INSTANTIATE_TEST_SUITE_P(Flags, FormatChoice,
                         ::testing::Values(FlagCase{0x08, 2}, FlagCase{0x6C, 2}, FlagCase{0x109, 2},
                                           FlagCase{0x04, 4}, FlagCase{0x64, 4}, FlagCase{0x46, 4},
                                           FlagCase{0x20, 4}, FlagCase{0x62, 4}, FlagCase{0x121, 4},
                                           FlagCase{0x40, 8}, FlagCase{0x02, 8}, FlagCase{0x141, 8},
                                           FlagCase{0x10, 0}, FlagCase{0x101, 0}, FlagCase{0x00, 0},
                                           FlagCase{0xFFFFFE91u, 0}),
                         [](const auto& info) {
                           return "flags_0x" +
                                  (std::stringstream() << std::hex << info.param.flags).str();
                         });

// ---- Numbers a listener would notice ----------------------------------------

class RenderValues : public qtest::ModuleTest {
 protected:
  /// A new effect at rate 4 and frequency 1: a quarter turn per sample.
  std::unique_ptr<qhost::Effect> QuarterTurnEffect() {
    recorder.sampleRateAnswer = 4;
    auto effect = NewEffect();
    qtest::SetFrequency(effect->get(), 1.0);
    ops::Reset(effect->get());
    return effect;
  }
};

TEST_F(RenderValues, QuarterTurnsGiveZeroOneResidueMinusOneThenContinue) {
  auto effect = QuarterTurnEffect();
  double phase[4] = {0, 0, 0, 0}, ampl[4] = {1, 1, 1, 1}, out[4] = {9, 9, 9, 9};
  Block block;
  block.phase = {phase, ta::kPinFloat64, 0, 4};
  block.ampl = {ampl, ta::kPinFloat64, 0, 4};
  block.out = {out, ta::kPinFloat64, 0, 4};
  ASSERT_EQ(block.Process(effect->get()), 1);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_GT(out[2], 0.0);
  EXPECT_LT(out[2], 1e-15);
  EXPECT_EQ(out[3], -1.0);

  // The next block goes on at one full turn: sin(2pi) is a tiny negative.
  block.out.count = 1;
  ASSERT_EQ(block.Process(effect->get()), 1);
  EXPECT_LT(out[0], 0.0);
  EXPECT_GT(out[0], -1e-15);
}

struct IntCase {
  const char* name;
  uint32_t flags;
  int32_t sample;  ///< index within the block after Reset (rate 4, 1 Hz)
  int32_t phase;
  int32_t ampl;
  int32_t expected;
};

// Integer formats truncate toward zero; beyond the 32-bit range they
// saturate; the 16-bit format keeps the low 16 bits of the 32-bit value.
TEST_F(RenderValues, IntegerFormatsTruncateSaturateAndWrap) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const IntCase cases[] = {
      {"int32 1000 sin(2) truncates", ta::kPinInt32, 0, 2, 1000, 909},
      {"int32 1000 sin(4) toward zero", ta::kPinInt32, 0, 4, 1000, -756},
      {"int32 -1000 sin(4)", ta::kPinInt32, 0, 4, -1000, 756},
      {"int32 min at sine 1", ta::kPinInt32, 1, 0, kMin, kMin},
      {"int32 min at sine -1 saturates", ta::kPinInt32, 3, 0, kMin, kMax},
      {"int32 max at sine -1", ta::kPinInt32, 3, 0, kMax, -kMax},
      {"int16 -32768 at sine -1 wraps", ta::kPinInt16, 3, 0, -32768, -32768},
      {"int16 -32768 at sine 1", ta::kPinInt16, 1, 0, -32768, -32768},
      {"int16 32767 at sine -1", ta::kPinInt16, 3, 0, 32767, -32767},
      {"int16 1000 sin(4)", ta::kPinInt16, 0, 4, 1000, -756},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto effect = QuarterTurnEffect();
    const bool wide = c.flags == ta::kPinInt32;
    std::vector<int32_t> phase32(4, 0), ampl32(4, 0);
    std::vector<int16_t> phase16(4, 0), ampl16(4, 0);
    phase32[c.sample] = c.phase;
    ampl32[c.sample] = c.ampl;
    phase16[c.sample] = static_cast<int16_t>(c.phase);
    ampl16[c.sample] = static_cast<int16_t>(c.ampl);
    GuardedBuffer out(4 * (wide ? 4 : 2));
    Block block;
    block.phase = {wide ? static_cast<void*>(phase32.data()) : phase16.data(), 0, 0, 4};
    block.ampl = {wide ? static_cast<void*>(ampl32.data()) : ampl16.data(), 0, 0, 4};
    block.out = {out.data(), c.flags, 0, 4};
    ASSERT_EQ(block.Process(effect->get()), 1);
    const int32_t got = wide ? out.At<int32_t>(c.sample) : out.At<int16_t>(c.sample);
    EXPECT_EQ(got, c.expected);
  }
}

// A note position with a NaN component gives a NaN frequency, and with it a
// NaN sine; integer formats store 0 for it.
TEST_F(RenderValues, UndefinedSineStoresZeroInIntegerFormats) {
  auto effect = NewEffect();
  double pitch[3] = {std::numeric_limits<double>::quiet_NaN(), 9.0, 0.0};
  ops::SetProperty(effect->get(), 3, pitch);
  ASSERT_TRUE(std::isnan(qtest::GetFrequency(effect->get())));
  double phase64[2] = {0, 0}, ampl64[2] = {1000, 1000}, out64[2] = {};
  int32_t phase32[2] = {0, 0}, ampl32[2] = {1000, 1000}, out32[2] = {7, 7};
  int16_t phase16[2] = {0, 0}, ampl16[2] = {1000, 1000}, out16[2] = {7, 7};
  Block block;
  const auto run = [&](void* phase, void* ampl, void* out, uint32_t flags) {
    ops::Reset(effect->get());
    block.phase = {phase, 0, 0, 2};
    block.ampl = {ampl, 0, 0, 2};
    block.out = {out, flags, 0, 2};
    ASSERT_EQ(block.Process(effect->get()), 1);
  };
  run(phase64, ampl64, out64, ta::kPinFloat64);
  EXPECT_TRUE(std::isnan(out64[0]));
  run(phase32, ampl32, out32, ta::kPinInt32);
  EXPECT_EQ(out32[0], 0);
  EXPECT_EQ(out32[1], 0);
  run(phase16, ampl16, out16, ta::kPinInt16);
  EXPECT_EQ(out16[0], 0);
  EXPECT_EQ(out16[1], 0);
}

// There is no phase accumulator: after a change of frequency the next block
// is the formula with the new frequency at the running counter.
TEST_F(RenderValues, FrequencyChangeAppliesFromTheNextBlockWithoutContinuity) {
  auto effect = NewEffect();
  ops::Reset(effect->get());
  double phase[64] = {}, ampl[64], out[64];
  std::fill(std::begin(ampl), std::end(ampl), 1.0);
  Block block;
  block.phase = {phase, ta::kPinFloat64, 0, 64};
  block.ampl = {ampl, ta::kPinFloat64, 0, 64};
  block.out = {out, ta::kPinFloat64, 0, 64};
  ASSERT_EQ(block.Process(effect->get()), 1);
  qtest::SetFrequency(effect->get(), 1000.0);
  ASSERT_EQ(block.Process(effect->get()), 1);
  for (int32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(out[i], Expected<double>(64u + static_cast<uint32_t>(i), kRate, 1000.0, 0.0, 1.0))
        << i;
  }
}

// ---- Silence, missing buffers, odd counts -----------------------------------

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
  Advance(effect->get(), kStart);
  qtest::SetSampleRate(effect->get(), c.rate);
  qtest::SetMute(effect->get(), c.mute);

  std::vector<double> phase(64, 0.5), ampl(64, 1.0);
  GuardedBuffer out(64 * 8);
  Block block;
  block.phase = {c.phase ? phase.data() : nullptr, c.flags, 0, c.count};
  block.ampl = {c.ampl ? ampl.data() : nullptr, c.flags, 0, c.count};
  block.out = {c.out ? out.data() : nullptr, c.flags, 0, c.count};
  ASSERT_EQ(block.Process(effect->get()), 1);

  for (std::size_t i = 0; i < c.zeroBytes; ++i) ASSERT_EQ(out.Byte(i), 0) << "byte " << i;
  EXPECT_TRUE(out.UntouchedOutside(c.zeroBytes));

  qtest::SetSampleRate(effect->get(), kRate);
  qtest::SetMute(effect->get(), 0);
  double probe[4];
  block.phase = {phase.data(), ta::kPinFloat64, 0, 4};
  block.ampl = {ampl.data(), ta::kPinFloat64, 0, 4};
  block.out = {probe, ta::kPinFloat64, 0, 4};
  ASSERT_EQ(block.Process(effect->get()), 1);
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
        // Muted or an input missing: silence of the first format that
        // matches, time runs on.
        SilentCase{"mute_float32", kRate, 1, true, true, true, kF32, 4, 16, 4},
        SilentCase{"mute_any_nonzero", kRate, -7, true, true, true, ta::kPinFloat64, 5, 40, 5},
        SilentCase{"no_phase_int16", kRate, 0, false, true, true, ta::kPinInt16, 10, 20, 10},
        SilentCase{"no_ampl_all_groups", kRate, 0, true, false, true, kAll, 5, 10, 5},
        SilentCase{"no_ampl_int32_float64", kRate, 0, true, false, true, 0x44, 5, 20, 5},
        SilentCase{"no_inputs_float64_alt", kRate, 0, false, false, true, 0x02, 7, 56, 7},
        SilentCase{"mute_no_output", kRate, 1, true, true, false, kF32, 64, 0, 64},
        SilentCase{"no_inputs_no_output", kRate, 0, false, false, false, kF32, 64, 0, 64},
        SilentCase{"mute_unknown_flags", kRate, 1, true, true, true, 0x10, 64, 0, 64},
        SilentCase{"mute_companions_only", kRate, 1, true, true, true, 0x101, 64, 0, 64},
        SilentCase{"mute_zero_count", kRate, 1, true, true, true, kF32, 0, 0, 0},
        // No output data with valid inputs: nothing written, time runs on.
        SilentCase{"no_output", kRate, 0, true, true, false, kF32, 64, 0, 64},
        SilentCase{"no_output_unknown_flags", kRate, 0, true, true, false, 0x10, 64, 0, 64},
        // Rendering path with nothing to render: time stands still.
        SilentCase{"unknown_flags", kRate, 0, true, true, true, 0x10, 64, 0, 0},
        SilentCase{"companions_only", kRate, 0, true, true, true, 0x101, 64, 0, 0},
        SilentCase{"zero_count", kRate, 0, true, true, true, kF32, 0, 0, 0},
        // A negative count writes nothing and keeps the counter, on every path.
        SilentCase{"negative_render", kRate, 0, true, true, true, kF32, -5, 0, 0},
        SilentCase{"negative_muted", kRate, 1, true, true, true, kF32, -5, 0, 0},
        SilentCase{"negative_no_phase", kRate, 0, false, true, true, kF32, -5, 0, 0},
        SilentCase{"negative_no_output", kRate, 0, true, true, false, kF32, -5, 0, 0},
        SilentCase{"negative_rate_zero", 0, 0, true, true, true, kF32, -5, 0, 0},
        SilentCase{"most_negative_muted", kRate, 1, true, true, true, kAll,
                   std::numeric_limits<int32_t>::min(), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Reset restarts time, also from the far side of 2^31.
TEST_F(RenderTest, ResetRestartsTime) {
  auto effect = NewEffect();
  double phase[4] = {0.1, 0.2, 0.3, 0.4}, ampl[4] = {1, 2, 3, 4}, first[4], again[4];
  Block block;
  block.phase = {phase, ta::kPinFloat64, 0, 4};
  block.ampl = {ampl, ta::kPinFloat64, 0, 4};
  block.out = {first, ta::kPinFloat64, 0, 4};
  ops::Reset(effect->get());
  ASSERT_EQ(block.Process(effect->get()), 1);
  Advance(effect->get(), k2Pow31 + 12345u);
  ops::Reset(effect->get());
  block.out.data = again;
  ASSERT_EQ(block.Process(effect->get()), 1);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameSample(again[i], first[i])) << i;
  EXPECT_TRUE(SameSample(first[0], Expected<double>(0, kRate, kDefaultFrequency, 0.1, 1.0)));
}

}  // namespace
