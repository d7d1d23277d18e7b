// The same output bits on every build: blocks rendered in every sample
// format, at the counter regimes, with phase inputs from 0 to huge and with
// every buffer layout, hashed (FNV-1a, 64 bits) and compared with a table
// generated once (render_hashes.inc), and sets of sine arguments hashed on
// their own. Every configuration checks the table: through the loaded module
// (whichever kernel it picked), and in process through each kernel build
// (skipped, and saying so, where the processor lacks one), the in-order
// renderer and the dispatcher.
//
// To regenerate the table after a deliberate change of the output, run
//   QUIVLET_PRINT_RENDER_HASHES=1 build/default/tests/module/render_hash_tests
//     --gtest_filter='*Module*:*Sine*' > /tmp/h
// (one command) and keep the lines of /tmp/h that start with "    {" as
// tests/module/render_hashes.inc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "host/core/AdvanceCounter.h"
#include "host/core/Block.h"
#include "host/reference/PitchRules.h"
#include "plugin/dsp/ErrorFree.h"
#include "plugin/dsp/Render.h"
#include "plugin/dsp/RenderInOrder.h"
#include "plugin/dsp/RenderKernels.h"
#include "plugin/dsp/Sine.h"
#include "plugin/dsp/SineConstants.h"
#include "tests/support/Avx512LayoutOnAvx2.h"
#include "tests/support/ExpectedSamples.h"
#include "tests/support/KernelBuilds.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

namespace {

namespace ops = qhost::ops;

using qhost::reference::kHighestFrequency;
using qhost::reference::kLowestFrequency;

struct TableEntry {
  const char* name;
  uint64_t hash;
};

constexpr TableEntry kTable[] = {
#include "tests/module/render_hashes.inc"
};

uint64_t Fnv1a(const unsigned char* data, std::size_t bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

/// A generator whose values are the same on every build (SplitMix64).
class Bits64 {
 public:
  explicit Bits64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// A double in [-1, 1), by exact operations only.
  double Unit() { return static_cast<int32_t>(Next() >> 32) * 0x1p-31; }
  /// A finite double with a random exponent from 2^0 to 2^(span - 1).
  double Huge(int span) {
    const uint64_t e = 1023 + Next() % static_cast<uint64_t>(span);
    const uint64_t bits = (Next() & 0x800FFFFFFFFFFFFFull) | (e << 52);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }

 private:
  uint64_t state_;
};

enum class PhaseKind { kZero, kSmall, kLarge, kHuge, kSpecial };
enum class Layout { kSeparate, kOutIsPhase, kOutIsAmpl, kOutAfterPhase, kOutBeforeAmpl };

const char* Name(PhaseKind k) {
  switch (k) {
    case PhaseKind::kZero:
      return "zero";
    case PhaseKind::kSmall:
      return "small";
    case PhaseKind::kLarge:
      return "large";
    case PhaseKind::kHuge:
      return "huge";
    case PhaseKind::kSpecial:
      return "special";
  }
  return "?";
}

const char* Name(Layout l) {
  switch (l) {
    case Layout::kSeparate:
      return "separate";
    case Layout::kOutIsPhase:
      return "out=phase";
    case Layout::kOutIsAmpl:
      return "out=ampl";
    case Layout::kOutAfterPhase:
      return "out=phase+1";
    case Layout::kOutBeforeAmpl:
      return "out=ampl-3";
  }
  return "?";
}

bool Overlapping(Layout l) {
  return l == Layout::kOutAfterPhase || l == Layout::kOutBeforeAmpl;
}

struct Case {
  char format;  ///< 'h' int16, 'i' int32, 'f' float, 'd' double
  int32_t rate;
  double frequency;
  uint32_t start;
  PhaseKind phase;
  Layout layout;
  int32_t count;

  /// The block's name in the table. The frequency limits are named rather
  /// than written out, so that their digits live in the reference alone.
  std::string Name() const { return Text(Frequency()); }

  /// The seed of the block's inputs: its name with the frequency's digits,
  /// so that naming the limits left every block's inputs as they were.
  uint64_t Seed() const {
    const std::string key = Text(Digits(frequency));
    return Fnv1a(reinterpret_cast<const unsigned char*>(key.data()), key.size());
  }

 private:
  std::string Frequency() const {
    if (frequency == kLowestFrequency) return "lowest";
    if (frequency == kHighestFrequency) return "highest";
    return Digits(frequency);
  }

  static std::string Digits(double x) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.17g", x);
    return digits;
  }

  std::string Text(const std::string& freq) const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%c/%d/%s/%u/%s/%s/%d", format, rate, freq.c_str(), start,
                  ::Name(phase), ::Name(layout), count);
    return buf;
  }
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const char formats[] = {'h', 'i', 'f', 'd'};
  const uint32_t starts[] = {0u, 1u << 20, 2073600000u, 0x80000000u - 100u, 0u - 100u};
  const PhaseKind kinds[] = {PhaseKind::kZero, PhaseKind::kSmall, PhaseKind::kLarge,
                             PhaseKind::kHuge, PhaseKind::kSpecial};
  for (const char f : formats) {
    for (const uint32_t s : starts) {
      for (const PhaseKind k : kinds) {
        cases.push_back({f, 48000, 440.0, s, k, Layout::kSeparate, 203});
      }
    }
    for (const int32_t rate : {1, 44100, 192000}) {
      for (const double hz : {kLowestFrequency, kHighestFrequency}) {
        cases.push_back({f, rate, hz, 2073600000u, PhaseKind::kSmall, Layout::kSeparate, 203});
      }
    }
    for (const Layout l : {Layout::kOutIsPhase, Layout::kOutIsAmpl, Layout::kOutAfterPhase,
                           Layout::kOutBeforeAmpl}) {
      cases.push_back({f, 48000, 440.0, 2073600000u, PhaseKind::kSmall, l, 203});
    }
    for (const int32_t n : {1, 3, 1000}) {
      cases.push_back({f, 44100, 1234.5, 12345u, PhaseKind::kSmall, Layout::kSeparate, n});
    }
  }
  return cases;
}

/// The inputs of one case and the storage its layout places them in.
template <class T>
struct Buffers {
  std::vector<T> storage;  ///< phase, ampl and output, laid out per case
  T* phase;
  T* ampl;
  T* out;

  explicit Buffers(const Case& c) {
    const std::size_t n = static_cast<std::size_t>(c.count);
    storage.assign(3 * n + 8, T{});
    phase = storage.data();
    ampl = storage.data() + n + 4;
    out = storage.data() + 2 * n + 8;
    switch (c.layout) {
      case Layout::kSeparate:
        break;
      case Layout::kOutIsPhase:
        out = phase;
        break;
      case Layout::kOutIsAmpl:
        out = ampl;
        break;
      case Layout::kOutAfterPhase:
        out = phase + 1;
        break;
      case Layout::kOutBeforeAmpl:
        out = ampl - 3;
        break;
    }
    Bits64 g(c.Seed());
    for (std::size_t i = 0; i < n; ++i) {
      phase[i] = Phase(c.phase, g, i);
      ampl[i] = Ampl(g, i, c.phase);
    }
  }

  static T Phase(PhaseKind kind, Bits64& g, std::size_t i) {
    if constexpr (std::is_integral_v<T>) {
      switch (kind) {
        case PhaseKind::kZero:
          return 0;
        case PhaseKind::kSmall:
          return static_cast<T>(static_cast<int32_t>(g.Next() % 41) - 20);
        default:  // the whole range of the format
          return static_cast<T>(g.Next() >> (64 - 8 * sizeof(T)));
      }
    } else {
      constexpr double kMaxOfT = std::numeric_limits<T>::max();
      switch (kind) {
        case PhaseKind::kZero:
          return 0;
        case PhaseKind::kSmall:
          return static_cast<T>(10.0 * g.Unit());
        case PhaseKind::kLarge:  // up to 2^40: some beyond the fast reduction
          return static_cast<T>(g.Unit() * 0x1p40);
        case PhaseKind::kHuge:
          return static_cast<T>(g.Huge(sizeof(T) == 4 ? 127 : 1023));
        case PhaseKind::kSpecial: {
          const double specials[] = {0.0,
                                     -0.0,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     static_cast<double>(std::numeric_limits<T>::denorm_min()),
                                     kMaxOfT,
                                     -kMaxOfT,
                                     0x1.921fb54442d18p+0,
                                     0x1.6c6cbc45dc8dep+5,
                                     0x1p-30,
                                     10.0 * g.Unit()};
          return static_cast<T>(specials[i % (sizeof specials / sizeof specials[0])]);
        }
      }
      return 0;
    }
  }

  static T Ampl(Bits64& g, std::size_t i, PhaseKind kind) {
    if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(g.Next() >> (64 - 8 * sizeof(T)));
    } else {
      // Non-finite amplitudes only where the phase is finite (i % 12 > 4),
      // so that no sample multiplies two NaNs.
      if (kind == PhaseKind::kSpecial && i % 12 == 7) return std::numeric_limits<T>::infinity();
      if (kind == PhaseKind::kSpecial && i % 12 == 9) return std::numeric_limits<T>::quiet_NaN();
      return static_cast<T>(4.0 * g.Unit());
    }
  }

  uint64_t OutputHash(const Case& c) const {
    return Fnv1a(reinterpret_cast<const unsigned char*>(out),
                 static_cast<std::size_t>(c.count) * sizeof(T));
  }
};

uint32_t FlagsOf(char format) {
  switch (format) {
    case 'h':
      return ta::kPinInt16;
    case 'i':
      return ta::kPinInt32;
    case 'f':
      return ta::kPinFloat32;
    default:
      return ta::kPinFloat64;
  }
}

template <class F>
auto WithType(char format, F&& f) {
  switch (format) {
    case 'h':
      return f(int16_t{});
    case 'i':
      return f(int32_t{});
    case 'f':
      return f(float{});
    default:
      return f(double{});
  }
}

std::map<std::string, uint64_t> Table() {
  std::map<std::string, uint64_t> table;
  for (const TableEntry& e : kTable) table[e.name] = e.hash;
  return table;
}

/// Compares `got` with the table's hash of `c`, naming the block.
::testing::AssertionResult Matches(const Case& c, uint64_t got, const char* how) {
  static const std::map<std::string, uint64_t> table = Table();
  const auto it = table.find(c.Name());
  if (it == table.end()) {
    return ::testing::AssertionFailure() << "block " << c.Name() << " has no hash in the table";
  }
  if (it->second == got) return ::testing::AssertionSuccess();
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%016llx, table 0x%016llx", static_cast<unsigned long long>(got),
                static_cast<unsigned long long>(it->second));
  return ::testing::AssertionFailure()
         << "block " << c.Name() << " rendered by " << how << " differs: hash " << buf;
}

/// Sets of sine arguments hashed on their own, beyond what blocks reach:
/// random bit patterns of every exponent (most of them past the fast
/// reduction), the doubles nearest to a multiple of pi/2 per binade, and the
/// arguments at the fast reduction's boundaries, where a last-bit change of
/// one of its constants shows: around (k + 1/2) pi/2, where the quadrant
/// k = round(|x| 2/pi) turns over (2/pi); near k pi/2 on both sides of the
/// distance k 2^-56 below which a lane takes the exact reduction, and up to
/// 2^36, past the fast reduction's limit of 2^35: the rare arguments whose
/// sine differs between the two reductions, found by
/// scripts/find-reduction-witnesses.cpp (elsewhere the two agree, and which
/// one a lane took does not show). No set holds -0.
struct SineSet {
  const char* name;
  std::vector<double> (*arguments)();
};

std::vector<double> RandomBitPatterns() {
  Bits64 g(7);
  std::vector<double> x;
  for (int i = 0; i < 100000; ++i)
    x.push_back(std::bit_cast<double>(g.Next()));  // NaNs and infinities too
  return x;
}

std::vector<double> HardArguments() {
  struct Hard {
    double x;
    double log2Distance;
  };
  const Hard hard[] = {
#include "tests/unit/sine_hard_arguments.inc"
  };
  std::vector<double> x;
  for (const Hard& h : hard) {
    x.push_back(h.x);
    x.push_back(-h.x);
  }
  return x;
}

/// m pi/2 for a whole m below 2^35, as hi + lo (|lo| <= ulp(hi)/2, within
/// 2^-125 m): the sum of m times each part of pi/2, the first four products
/// exact.
quivlet::dsp::Pair<double> MultipleOfHalfPi(double m) {
  namespace sine = quivlet::dsp::sine;
  double hi = m * sine::kPio2Part1;
  double lo = 0;
  for (const double part : {sine::kPio2Part2, sine::kPio2Part3, sine::kPio2Part4}) {
    const quivlet::dsp::Pair<double> s = quivlet::dsp::TwoSum(hi, m * part);
    hi = s.hi;
    lo += s.lo;
  }
  return quivlet::dsp::FastTwoSum(hi, lo + m * sine::kPio2Part5);
}

/// A whole number below 2^bits, of random magnitude.
double RandomWhole(Bits64& g, int bits) {
  const int width = 1 + static_cast<int>(g.Next() % static_cast<uint64_t>(bits));
  return static_cast<double>(g.Next() >> (64 - width));
}

std::vector<double> AroundQuadrantBoundaries() {
  Bits64 g(11);
  std::vector<double> x;
  for (int i = 0; i < 4096; ++i) {
    // k + 1/2 as (2k + 1)/2, for k below 2^34: 2k + 1 has at most 35 bits.
    const double k = i < 2048 ? i : RandomWhole(g, 34);
    const quivlet::dsp::Pair<double> boundary = MultipleOfHalfPi(2 * k + 1);
    const uint64_t nearest = std::bit_cast<uint64_t>(boundary.hi * 0.5);
    for (int j = -4; j <= 4; ++j)
      x.push_back(std::bit_cast<double>(nearest + static_cast<uint64_t>(j)));
  }
  return x;
}

std::vector<double> WhereTheReductionsDiffer() {
  struct Witness {
    double x;
    double k;
    double log2Distance;
  };
  const Witness witnesses[] = {
#include "tests/module/reduction_witnesses.inc"
  };
  std::vector<double> x;
  for (const Witness& w : witnesses) {
    x.push_back(w.x);
    x.push_back(-w.x);
  }
  return x;
}

const SineSet kSineSets[] = {
    {"sine/random-bit-patterns/100000", &RandomBitPatterns},
    {"sine/closest-to-k-pi/2-per-binade", &HardArguments},
    {"sine/around-(k+1/2)pi/2", &AroundQuadrantBoundaries},
    {"sine/near-k-pi/2-where-the-reductions-differ", &WhereTheReductionsDiffer},
};

uint64_t HashOfDoubles(const std::vector<double>& v) {
  return Fnv1a(reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(double));
}

TEST(RenderHashes, TableCoversEveryBlockOnce) {
  const std::vector<Case> cases = Cases();
  EXPECT_EQ(Table().size(), sizeof kTable / sizeof kTable[0]) << "duplicate names in the table";
  EXPECT_EQ(cases.size() + sizeof kSineSets / sizeof kSineSets[0], Table().size())
      << "the table and the cases differ";
}

// The scalar sine itself, over arguments of every kind.
TEST(RenderHashes, SineMatchesTheTable) {
  static const std::map<std::string, uint64_t> table = Table();
  const bool print = std::getenv("QUIVLET_PRINT_RENDER_HASHES") != nullptr;
  for (const SineSet& set : kSineSets) {
    std::vector<double> sines;
    for (const double x : set.arguments()) sines.push_back(quivlet::dsp::Sin(x));
    const uint64_t got = HashOfDoubles(sines);
    if (print) {
      std::printf("    {\"%s\", 0x%016llxull},\n", set.name, static_cast<unsigned long long>(got));
    }
    const auto it = table.find(set.name);
    if (it == table.end()) {
      ADD_FAILURE() << set.name << " has no hash in the table";
    } else {
      EXPECT_EQ(it->second, got) << "the sines of " << set.name << " differ";
    }
  }
}

class RenderHashModule : public qtest::ModuleTest {};

// Through Process of the loaded module, as a host renders.
TEST_F(RenderHashModule, EveryBlockMatchesTheTable) {
  const bool print = std::getenv("QUIVLET_PRINT_RENDER_HASHES") != nullptr;
  for (const Case& c : Cases()) {
    const uint64_t got = WithType(c.format, [&](auto zero) {
      using T = decltype(zero);
      Buffers<T> b(c);
      auto effect = NewEffect();
      qtest::Settings::SetSampleRate(effect->get(), c.rate);
      qtest::Settings::SetFrequency(effect->get(), c.frequency);
      ops::Reset(effect->get());
      EXPECT_TRUE(qhost::AdvanceCounter(effect->get(), c.start));
      qhost::Block block;
      *block.phase.record() = {b.phase, 0, 0, c.count};
      *block.ampl.record() = {b.ampl, 0, 0, c.count};
      *block.out.record() = {b.out, FlagsOf(c.format), 0, c.count};
      EXPECT_EQ(block.Run(effect->get()), 1);
      return b.OutputHash(c);
    });
    if (print) {
      std::printf("    {\"%s\", 0x%016llxull},\n", c.Name().c_str(),
                  static_cast<unsigned long long>(got));
    }
    EXPECT_TRUE(Matches(c, got, "Process"));
  }
}

/// Renders `c` through `render` and compares the output's hash with the
/// table's.
template <class T>
void ExpectMatches(const Case& c, quivlet::dsp::Kernel<T> render, const char* how) {
  const std::atomic<double> frequency{c.frequency};
  Buffers<T> b(c);
  const uint32_t end = render(reinterpret_cast<const unsigned char*>(b.phase),
                              reinterpret_cast<const unsigned char*>(b.ampl),
                              reinterpret_cast<unsigned char*>(b.out), c.count, c.start,
                              static_cast<double>(c.rate), frequency);
  EXPECT_EQ(end, c.start + static_cast<uint32_t>(c.count)) << how;
  EXPECT_TRUE(Matches(c, b.OutputHash(c), how));
}

// In process: the in-order renderer and the dispatcher.
TEST(RenderHashRenderers, EveryBlockMatchesTheTable) {
  for (const Case& c : Cases()) {
    WithType(c.format, [&](auto zero) {
      using T = decltype(zero);
      ExpectMatches<T>(c, &quivlet::dsp::Render<T>, "Render");
      ExpectMatches<T>(c, &quivlet::dsp::RenderInOrder<T>, "RenderInOrder");
      return 0;
    });
  }
}

// In process, each kernel build: every block it may render (the dispatcher
// keeps offset overlaps from it), and the sine sets through its lanes. At
// frequency 0 from time 0 a float64 block's argument is 0 + phase, which is
// the phase itself (-0 aside), and with amplitude 1 its output is the sine.
class RenderHashKernel : public ::testing::TestWithParam<quivlet::dsp::KernelIsa> {};

/// The table's blocks and sine sets through `kernelOf(T{})`, the kernel for
/// samples of T, named `how`.
template <class KernelOf>
void ExpectTheTableThrough(KernelOf kernelOf, const char* how) {
  for (const Case& c : Cases()) {
    if (Overlapping(c.layout)) continue;
    WithType(c.format, [&](auto zero) {
      using T = decltype(zero);
      ExpectMatches<T>(c, kernelOf(T{}), how);
      return 0;
    });
  }
  static const std::map<std::string, uint64_t> table = Table();
  const std::atomic<double> zero{0.0};
  for (const SineSet& set : kSineSets) {
    const std::vector<double> x = set.arguments();
    ASSERT_TRUE(std::none_of(
        x.begin(), x.end(),
        [](double v) { return std::bit_cast<uint64_t>(v) == std::bit_cast<uint64_t>(-0.0); }))
        << set.name << " holds -0";
    const std::vector<double> one(x.size(), 1.0);
    std::vector<double> sines(x.size());
    kernelOf(double{})(reinterpret_cast<const unsigned char*>(x.data()),
                       reinterpret_cast<const unsigned char*>(one.data()),
                       reinterpret_cast<unsigned char*>(sines.data()),
                       static_cast<int32_t>(x.size()), 0, 1.0, zero);
    EXPECT_EQ(table.at(set.name), HashOfDoubles(sines))
        << "the sines of " << set.name << " through the " << how << " kernel differ";
  }
}

TEST_P(RenderHashKernel, EveryBlockAndSineSetMatchesTheTable) {
  QTEST_SKIP_UNLESS_RUNS(GetParam());
  ExpectTheTableThrough(
      [isa = GetParam()](auto sample) { return quivlet::dsp::KernelFor<decltype(sample)>(isa); },
      quivlet::dsp::NameOf(GetParam()));
}

#if QUIVLET_WIDE_KERNELS
// The AVX-512 build's width and register groups, with AVX2 instructions.
TEST(RenderHashAvx512Layout, EveryBlockAndSineSetMatchesTheTableOnAvx2) {
  QTEST_SKIP_UNLESS_RUNS(quivlet::dsp::KernelIsa::kAvx2);
  ExpectTheTableThrough(
      [](auto sample) -> quivlet::dsp::Kernel<decltype(sample)> {
        return &qtest::RenderAvx512LayoutOnAvx2<decltype(sample)>;
      },
      "AVX-512 layout on AVX2");
}
#endif

INSTANTIATE_TEST_SUITE_P(Builds, RenderHashKernel, ::testing::ValuesIn(quivlet::dsp::kKernelIsas),
                         qtest::IsaTestName);

}  // namespace
