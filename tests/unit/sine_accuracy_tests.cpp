// The module's sine against MPFR, argument class by argument class: the
// error of every result in ulps of the exact sine (MPFR at 128 bits, which
// reduces any argument exactly), its maximum printed per class. The sine
// promises at most 0.55 ulp; a class fails when any error exceeds 1 ulp.
// The same arguments then go through each kernel build's lanes, which must
// give the scalar sine's bits (skipped, and saying so, where the processor
// lacks a build).
//
// QUIVLET_ACCURACY_DIVISOR (a build setting, 1 unless given) divides the
// number of random arguments, for slow sanitizer builds.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/reference/Oscillator.h"
#include "host/reference/PitchRules.h"
#include "plugin/dsp/RenderKernels.h"
#include "plugin/dsp/Sine.h"
#include "tests/support/Avx512LayoutOnAvx2.h"
#include "tests/support/KernelBuilds.h"

#ifndef QUIVLET_ACCURACY_DIVISOR
#define QUIVLET_ACCURACY_DIVISOR 1
#endif

namespace {

using quivlet::dsp::Sin;

constexpr int kDivisor = QUIVLET_ACCURACY_DIVISOR;
using qhost::reference::kHighestFrequency;
using qhost::reference::kLowestFrequency;

/// Errors of Sin in ulps of the exact sine, and their maximum.
class UlpMeter {
 public:
  explicit UlpMeter(std::string name) : name_(std::move(name)) {
    mpfr_inits2(128, x_, y_, nullptr);
    mpfr_init2(d_, 256);
  }
  ~UlpMeter() {
    mpfr_clears(x_, y_, d_, nullptr);
    std::printf(
        "%-34s %9llu arguments, max error %.4f ulp at x = %a, %.3f %% not correctly rounded\n",
        name_.c_str(), static_cast<unsigned long long>(count_), max_, worst_,
        count_ == 0 ? 0.0 : 100.0 * static_cast<double>(misrounded_) / static_cast<double>(count_));
  }
  UlpMeter(const UlpMeter&) = delete;
  UlpMeter& operator=(const UlpMeter&) = delete;

  /// Measures Sin(x) for a finite x.
  void Measure(double x) {
    const double got = Sin(x);
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_sin(y_, x_, MPFR_RNDN);
    double error;
    if (mpfr_zero_p(y_)) {
      error = got == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    } else {
      // ulp of the exact value's binade [2^(e-1), 2^e), subnormals included.
      const long e = mpfr_get_exp(y_);
      mpfr_sub_d(d_, y_, got, MPFR_RNDN);
      error = std::fabs(
          std::ldexp(mpfr_get_d(d_, MPFR_RNDN), static_cast<int>(-std::max(e - 53, -1074L))));
    }
    if (!(error <= 0.5)) ++misrounded_;
    if (!(error <= max_)) {  // NaN counts as the worst
      max_ = std::isnan(error) ? std::numeric_limits<double>::infinity() : error;
      worst_ = x;
    }
    ++count_;
  }

  double Max() const { return max_; }

 private:
  std::string name_;
  mpfr_t x_, y_, d_;
  double max_ = 0;
  double worst_ = 0;
  uint64_t count_ = 0;
  uint64_t misrounded_ = 0;  ///< results more than half an ulp off
};

#define EXPECT_WITHIN_ONE_ULP(meter) \
  EXPECT_LE((meter).Max(), 1.0) << "the sine is more than 1 ulp off"

// ---- The classes of arguments ----------------------------------------------

/// Receives the arguments of a class one at a time.
using Sink = std::function<void(double)>;

void RandomDoublesOfEveryExponent(const Sink& take) {
  std::mt19937_64 g(1);
  for (int i = 0; i < 1500000 / kDivisor; ++i) {
    // Sign and mantissa random, the exponent uniform over the finite ones.
    const uint64_t exponent = g() % 2047;
    take(std::bit_cast<double>((g() & 0x800FFFFFFFFFFFFFull) | (exponent << 52)));
  }
}

void UniformOverPiOver4(const Sink& take) {
  std::mt19937_64 g(2);
  std::uniform_real_distribution<double> d(-0.7854, 0.7854);
  for (int i = 0; i < 1000000 / kDivisor; ++i) take(d(g));
}

void UniformOverTheFastRange(const Sink& take) {
  std::mt19937_64 g(2);
  g.discard(1000000 / kDivisor);  // the draws of the class above: one each
  std::uniform_real_distribution<double> d(-0x1p35, 0x1p35);
  for (int i = 0; i < 1000000 / kDivisor; ++i) take(d(g));
}

// The arguments Process makes: counter / rate * 2pi * f + phase at the
// counter regimes (after Reset, 2^20, 12 hours at 48 kHz, across 2^31 where
// the signed counter turns negative, across the 2^32 wrap), at rates from 1
// to 192000 and at the frequency limits and common pitches.
void OscillatorArguments(const Sink& take) {
  const uint32_t starts[] = {0u, 1u << 20, 2073600000u, 0x80000000u - 600u, 0u - 600u};
  const int32_t rates[] = {1, 8000, 22050, 44100, 48000, 96000, 192000};
  const double pitches[] = {
      kLowestFrequency, 27.5, 261.6255653005986, 440.0, 1000.0, 4186.009044809578,
      kHighestFrequency};
  std::mt19937_64 g(3);
  std::uniform_real_distribution<double> phase(-10.0, 10.0);
  const int perCase = 12000 / kDivisor;
  for (const uint32_t start : starts) {
    for (const int32_t rate : rates) {
      for (const double f : pitches) {
        for (int i = 0; i < perCase; ++i) {
          const auto counter = static_cast<int32_t>(start + static_cast<uint32_t>(i));
          const double p = i % 2 == 0 ? 0.0 : phase(g);
          take(qhost::reference::Argument(counter, rate, f, p));
        }
      }
    }
  }
}

/// The double nearest to k pi/2, by MPFR.
class NearestToMultiple {
 public:
  NearestToMultiple() { mpfr_init2(scratch_, 256); }
  ~NearestToMultiple() { mpfr_clear(scratch_); }
  NearestToMultiple(const NearestToMultiple&) = delete;
  NearestToMultiple& operator=(const NearestToMultiple&) = delete;

  double operator()(double k) {
    mpfr_const_pi(scratch_, MPFR_RNDN);
    mpfr_mul_d(scratch_, scratch_, k * 0.5, MPFR_RNDN);
    return mpfr_get_d(scratch_, MPFR_RNDN);
  }

 private:
  mpfr_t scratch_;
};

// The hardest cases for the reduction: the doubles nearest to k pi/2 and
// their neighbours, for every k up to 2^20 and for random k up to 2^35 (the
// fast reduction's range), and the closest one found in each binade up to
// the largest double (scripts/sine-constants.py).
void NearEveryKUpTo2Pow20(const Sink& take) {
  NearestToMultiple nearest;
  for (int k = 1; k <= (1 << 20) / kDivisor; ++k) {
    const double x = nearest(k);
    take(x);
    take(std::nextafter(x, 0.0));
    take(-std::nextafter(x, DBL_MAX));
  }
}

void NearRandomKBelow2Pow35(const Sink& take) {
  NearestToMultiple nearest;
  std::mt19937_64 g(4);
  for (int i = 0; i < 300000 / kDivisor; ++i) {
    const double x = nearest(static_cast<double>(g() >> 29));  // k below 2^35
    take(x);
    take(std::nextafter(x, DBL_MAX));
  }
}

void ClosestToAMultipleInEveryBinade(const Sink& take) {
  struct Hard {
    double x;
    double log2Distance;
  };
  const Hard hard[] = {
#include "tests/unit/sine_hard_arguments.inc"
  };
  for (const Hard& h : hard) {
    double x = h.x;
    for (int step = 0; step < 4; ++step, x = std::nextafter(x, DBL_MAX)) {
      take(x);
      take(-x);
    }
  }
}

void ExtremesAndTheTinyThreshold(const Sink& take) {
  for (const double x : {DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, std::nextafter(DBL_MAX, 0.0)}) {
    take(x);
  }
  std::mt19937_64 g(5);
  g.discard(100000 / kDivisor);  // as when the subnormals came first
  std::uniform_real_distribution<double> around(-30.0, -20.0);
  for (int i = 0; i < 100000 / kDivisor; ++i) take(std::exp2(around(g)));
}

void ZerosAndSubnormals(const Sink& take) {
  std::mt19937_64 g(6);
  for (int i = 0; i < 100000 / kDivisor; ++i)
    take(std::bit_cast<double>(g() & 0x800FFFFFFFFFFFFFull));
}

struct ArgumentClass {
  const char* name;
  void (*generate)(const Sink&);
};

const ArgumentClass kClasses[] = {
    {"random doubles, every exponent", &RandomDoublesOfEveryExponent},
    {"uniform in [-pi/4, pi/4]", &UniformOverPiOver4},
    {"uniform in [-2^35, 2^35]", &UniformOverTheFastRange},
    {"oscillator arguments", &OscillatorArguments},
    {"nearest to k pi/2, k <= 2^20", &NearEveryKUpTo2Pow20},
    {"nearest to k pi/2, k < 2^35", &NearRandomKBelow2Pow35},
    {"closest to k pi/2, every binade", &ClosestToAMultipleInEveryBinade},
    {"extremes and the tiny threshold", &ExtremesAndTheTinyThreshold},
    {"zeros and subnormals", &ZerosAndSubnormals},
};

// ---- The scalar sine against MPFR, class by class ----------------------------

class SineAccuracy : public ::testing::TestWithParam<ArgumentClass> {};

TEST_P(SineAccuracy, WithinOneUlp) {
  UlpMeter meter(GetParam().name);
  GetParam().generate([&](double x) { meter.Measure(x); });
  EXPECT_WITHIN_ONE_ULP(meter);
}

std::string ClassTestName(const ::testing::TestParamInfo<ArgumentClass>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Classes, SineAccuracy, ::testing::ValuesIn(kClasses), ClassTestName);

// ---- Each kernel build's lanes against the scalar sine ------------------------

/// Runs the arguments through a kernel build in batches and counts the
/// results whose bits differ from the scalar sine's. The kernel renders a
/// float64 block at frequency 0 from time 0 with amplitude 1: its argument is
/// 0 + phase, the phase itself but for -0 (which becomes +0), and its output
/// the sine of that through the build's lanes and exact reduction.
class LaneChecker {
 public:
  explicit LaneChecker(quivlet::dsp::Kernel<double> kernel)
      : kernel_(kernel), one_(kBatch, 1.0), out_(kBatch) {}

  void Take(double x) {
    batch_.push_back(x);
    if (batch_.size() == kBatch) Flush();
  }

  /// Checks what is left; the counts afterwards cover every argument.
  void Flush() {
    if (batch_.empty()) return;
    const std::atomic<double> zero{0.0};
    kernel_(reinterpret_cast<const unsigned char*>(batch_.data()),
            reinterpret_cast<const unsigned char*>(one_.data()),
            reinterpret_cast<unsigned char*>(out_.data()), static_cast<int32_t>(batch_.size()), 0,
            1.0, zero);
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      const double want = Sin(0.0 + batch_[i]);
      if (std::bit_cast<uint64_t>(out_[i]) != std::bit_cast<uint64_t>(want)) {
        if (differ_++ == 0) first_ = batch_[i];
      }
    }
    checked_ += batch_.size();
    batch_.clear();
  }

  uint64_t checked() const { return checked_; }
  uint64_t differ() const { return differ_; }
  double first() const { return first_; }

 private:
  static constexpr std::size_t kBatch = 4096;
  quivlet::dsp::Kernel<double> kernel_;
  std::vector<double> batch_, one_, out_;
  uint64_t checked_ = 0, differ_ = 0;
  double first_ = 0;
};

// The scalar sine is measured above; each build's lanes must give its bits
// on every class of arguments.
class KernelLanes : public ::testing::TestWithParam<quivlet::dsp::KernelIsa> {};

/// Every class of arguments through `kernel`'s lanes, named `name`.
void ExpectTheScalarSineOnEveryClass(quivlet::dsp::Kernel<double> kernel, const char* name) {
  for (const ArgumentClass& c : kClasses) {
    LaneChecker lanes(kernel);
    c.generate([&](double x) { lanes.Take(x); });
    lanes.Flush();
    std::printf("%-34s %9llu arguments through the %s lanes, %llu differ\n", c.name,
                static_cast<unsigned long long>(lanes.checked()), name,
                static_cast<unsigned long long>(lanes.differ()));
    EXPECT_EQ(lanes.differ(), 0u) << c.name << ", first at x = " << std::hexfloat << lanes.first();
  }
}

TEST_P(KernelLanes, GiveTheScalarSineOnEveryClass) {
  QTEST_SKIP_UNLESS_RUNS(GetParam());
  ExpectTheScalarSineOnEveryClass(quivlet::dsp::KernelFor<double>(GetParam()), NameOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Builds, KernelLanes, ::testing::ValuesIn(quivlet::dsp::kKernelIsas),
                         qtest::IsaTestName);

#if QUIVLET_WIDE_KERNELS
// The AVX-512 build's width and register groups, with AVX2 instructions.
TEST(Avx512Layout, LanesGiveTheScalarSineOnEveryClass) {
  QTEST_SKIP_UNLESS_RUNS(quivlet::dsp::KernelIsa::kAvx2);
  ExpectTheScalarSineOnEveryClass(&qtest::RenderAvx512LayoutOnAvx2<double>,
                                  "AVX-512 layout on AVX2");
}
#endif

// Zeros and subnormals give themselves, sign and all; the infinities and
// NaN give NaN.
TEST(SineValues, ZerosSubnormalsAndNonFinite) {
  std::mt19937_64 g(5);
  const double fixed[] = {
      0.0, -0.0, 0x1p-1074, -0x1p-1074, 0x0.fffffffffffffp-1022, -0x0.fffffffffffffp-1022};
  for (const double x : fixed) {
    EXPECT_EQ(std::bit_cast<uint64_t>(Sin(x)), std::bit_cast<uint64_t>(x)) << std::hexfloat << x;
  }
  for (int i = 0; i < 100000 / kDivisor; ++i) {
    const double x = std::bit_cast<double>(g() & 0x800FFFFFFFFFFFFFull);  // subnormal or zero
    ASSERT_EQ(std::bit_cast<uint64_t>(Sin(x)), std::bit_cast<uint64_t>(x)) << std::hexfloat << x;
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const double x :
       {kInf, -kInf, std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(), std::bit_cast<double>(0x7FF0000000000001ull)}) {
    EXPECT_TRUE(std::isnan(Sin(x))) << x;
  }
}

}  // namespace
