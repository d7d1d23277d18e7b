// The module's sine against MPFR, argument class by argument class: the
// error of every result in ulps of the exact sine (MPFR at 128 bits, which
// reduces any argument exactly), its maximum printed per class. The sine
// promises at most 0.59 ulp; a class fails when any error exceeds 1 ulp.
//
// QUIVLET_ACCURACY_DIVISOR (a build setting, 1 unless given) divides the
// number of random arguments, for slow sanitizer builds.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "host/reference/Oscillator.h"
#include "host/reference/PitchRules.h"
#include "plugin/dsp/Sine.h"

#ifndef QUIVLET_ACCURACY_DIVISOR
#define QUIVLET_ACCURACY_DIVISOR 1
#endif

namespace {

using quivlet::dsp::Sin;

constexpr int kDivisor = QUIVLET_ACCURACY_DIVISOR;
using qhost::reference::kHighestFrequency;
using qhost::reference::kLowestFrequency;

double FromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

/// Errors of Sin in ulps of the exact sine, and their maximum.
class UlpMeter {
 public:
  explicit UlpMeter(std::string name) : name_(std::move(name)) {
    mpfr_inits2(128, x_, y_, nullptr);
    mpfr_init2(d_, 256);
  }
  ~UlpMeter() {
    mpfr_clears(x_, y_, d_, nullptr);
    std::printf("%-34s %9llu arguments, max error %.4f ulp at x = %a\n", name_.c_str(),
                static_cast<unsigned long long>(count_), max_, worst_);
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
};

#define EXPECT_WITHIN_ONE_ULP(meter) \
  EXPECT_LE((meter).Max(), 1.0) << "the sine is more than 1 ulp off"

TEST(SineAccuracy, RandomDoublesOfEveryExponent) {
  UlpMeter meter("random doubles, every exponent");
  std::mt19937_64 g(1);
  for (int i = 0; i < 1500000 / kDivisor; ++i) {
    // Sign and mantissa random, the exponent uniform over the finite ones.
    const uint64_t exponent = g() % 2047;
    const uint64_t bits = (g() & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
    meter.Measure(FromBits(bits));
  }
  EXPECT_WITHIN_ONE_ULP(meter);
}

TEST(SineAccuracy, UniformOverTheFastRange) {
  std::mt19937_64 g(2);
  {
    UlpMeter meter("uniform in [-pi/4, pi/4]");
    std::uniform_real_distribution<double> d(-0.7854, 0.7854);
    for (int i = 0; i < 1000000 / kDivisor; ++i) meter.Measure(d(g));
    EXPECT_WITHIN_ONE_ULP(meter);
  }
  {
    UlpMeter meter("uniform in [-2^35, 2^35]");
    std::uniform_real_distribution<double> d(-0x1p35, 0x1p35);
    for (int i = 0; i < 1000000 / kDivisor; ++i) meter.Measure(d(g));
    EXPECT_WITHIN_ONE_ULP(meter);
  }
}

// The arguments Process makes: counter / rate * 2pi * f + phase at the
// counter regimes (after Reset, 2^20, 12 hours at 48 kHz, across 2^31 where
// the signed counter turns negative, across the 2^32 wrap), at rates from 1
// to 192000 and at the frequency limits and common pitches.
TEST(SineAccuracy, OscillatorArguments) {
  UlpMeter meter("oscillator arguments");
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
          meter.Measure(qhost::reference::Argument(counter, rate, f, p));
        }
      }
    }
  }
  EXPECT_WITHIN_ONE_ULP(meter);
}

// The hardest cases for the reduction: the doubles nearest to k pi/2 and
// their neighbours, for every k up to 2^20 and for random k up to 2^35 (the
// fast reduction's range), and the closest one found in each binade up to
// the largest double (scripts/sine-constants.py).
class NearMultiples : public ::testing::Test {
 protected:
  NearMultiples() { mpfr_init2(scratch_, 256); }
  ~NearMultiples() override { mpfr_clear(scratch_); }

  /// The double nearest to k pi/2.
  double NearestTo(double k) {
    mpfr_const_pi(scratch_, MPFR_RNDN);
    mpfr_mul_d(scratch_, scratch_, k * 0.5, MPFR_RNDN);
    return mpfr_get_d(scratch_, MPFR_RNDN);
  }

 private:
  mpfr_t scratch_;
};

TEST_F(NearMultiples, EveryKUpTo2Pow20) {
  UlpMeter meter("nearest to k pi/2, k <= 2^20");
  for (int k = 1; k <= (1 << 20) / kDivisor; ++k) {
    const double x = NearestTo(k);
    meter.Measure(x);
    meter.Measure(std::nextafter(x, 0.0));
    meter.Measure(-std::nextafter(x, DBL_MAX));
  }
  EXPECT_WITHIN_ONE_ULP(meter);
}

TEST_F(NearMultiples, RandomKBelow2Pow35) {
  UlpMeter meter("nearest to k pi/2, k < 2^35");
  std::mt19937_64 g(4);
  for (int i = 0; i < 300000 / kDivisor; ++i) {
    const double k = static_cast<double>(g() >> 29);  // below 2^35
    const double x = NearestTo(k);
    meter.Measure(x);
    meter.Measure(std::nextafter(x, DBL_MAX));
  }
  EXPECT_WITHIN_ONE_ULP(meter);
}

TEST(SineAccuracy, ClosestToAMultipleInEveryBinade) {
  struct Hard {
    double x;
    double log2Distance;
  };
  const Hard hard[] = {
#include "tests/unit/sine_hard_arguments.inc"
  };
  UlpMeter meter("closest to k pi/2, every binade");
  for (const Hard& h : hard) {
    double x = h.x;
    for (int step = 0; step < 4; ++step, x = std::nextafter(x, DBL_MAX)) {
      meter.Measure(x);
      meter.Measure(-x);
    }
  }
  EXPECT_WITHIN_ONE_ULP(meter);
}

// Zeros and subnormals give themselves, sign and all; the infinities and
// NaN give NaN; the extremes of the normal range are within 1 ulp.
TEST(SineAccuracy, ZerosSubnormalsExtremesAndNonFinite) {
  std::mt19937_64 g(5);
  const double fixed[] = {
      0.0, -0.0, 0x1p-1074, -0x1p-1074, 0x0.fffffffffffffp-1022, -0x0.fffffffffffffp-1022};
  for (const double x : fixed) {
    EXPECT_EQ(BitsOf(Sin(x)), BitsOf(x)) << std::hexfloat << x;
  }
  for (int i = 0; i < 100000 / kDivisor; ++i) {
    const double x = FromBits(g() & 0x800FFFFFFFFFFFFFull);  // subnormal or zero
    ASSERT_EQ(BitsOf(Sin(x)), BitsOf(x)) << std::hexfloat << x;
  }
  {
    UlpMeter meter("extremes and the tiny threshold");
    for (const double x : {DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, std::nextafter(DBL_MAX, 0.0)}) {
      meter.Measure(x);
    }
    std::uniform_real_distribution<double> around(-30.0, -20.0);
    for (int i = 0; i < 100000 / kDivisor; ++i) meter.Measure(std::exp2(around(g)));
    EXPECT_WITHIN_ONE_ULP(meter);
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const double x :
       {kInf, -kInf, std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(), FromBits(0x7FF0000000000001ull)}) {
    EXPECT_TRUE(std::isnan(Sin(x))) << x;
  }
}

}  // namespace
