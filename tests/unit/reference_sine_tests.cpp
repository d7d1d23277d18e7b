// The validator's reference sine against MPFR: its relative error over a
// million arguments of the kinds the checks generate and of the kinds that
// are hard for argument reduction, and the 1-ULP ranges built on it, double
// by double.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/reference/Oscillator.h"
#include "host/reference/PitchRules.h"
#include "host/reference/ReferenceSine.h"

namespace {

namespace v = qhost::reference;

constexpr mpfr_prec_t kPrecision = 400;
constexpr double kInf = std::numeric_limits<double>::infinity();

/// An MPFR number of kPrecision bits.
class Big {
 public:
  Big() { mpfr_init2(value_, kPrecision); }
  ~Big() { mpfr_clear(value_); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

/// The relative error of y as sin(x), and whether y.hi is sin(x) correctly
/// rounded.
struct Judged {
  double relativeError;
  bool hiCorrectlyRounded;
};

Judged Judge(double x, v::DoubleDouble y) {
  Big exact, approx, error;
  mpfr_set_d(exact.get(), x, MPFR_RNDN);
  mpfr_sin(exact.get(), exact.get(), MPFR_RNDN);
  mpfr_set_d(approx.get(), y.hi, MPFR_RNDN);
  mpfr_add_d(approx.get(), approx.get(), y.lo, MPFR_RNDN);  // exact at this precision
  mpfr_sub(error.get(), approx.get(), exact.get(), MPFR_RNDN);
  mpfr_div(error.get(), error.get(), exact.get(), MPFR_RNDN);
  return {std::fabs(mpfr_get_d(error.get(), MPFR_RNDN)),
          mpfr_get_d(exact.get(), MPFR_RNDN) == y.hi};
}

/// The doubles nearest to k pi / 2.
double NearestToMultipleOfHalfPi(double k) {
  Big m;
  mpfr_const_pi(m.get(), MPFR_RNDN);
  mpfr_mul_d(m.get(), m.get(), k / 2, MPFR_RNDN);
  return mpfr_get_d(m.get(), MPFR_RNDN);
}

struct Category {
  std::string name;
  std::vector<double> arguments;
};

/// About 10^6 arguments in four groups.
std::vector<Category> Arguments() {
  std::mt19937_64 gen(20240611);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::vector<Category> out;

  // Every magnitude the reference covers, 2^-40 to 2^52, either sign.
  Category magnitudes{"magnitudes 2^-40..2^52", {}};
  std::uniform_int_distribution<int> exponent(-40, 51);
  for (int i = 0; i < 400000; ++i) {
    const double x = std::ldexp(unit(gen), exponent(gen));
    magnitudes.arguments.push_back(i % 2 ? x : -x);
  }
  out.push_back(std::move(magnitudes));

  // Doubles nearest to k pi/2 and their neighbours, where the remainder
  // cancels the most: every k up to 20000, then k log-uniform up to 2^51.
  Category multiples{"near multiples of pi/2", {}};
  std::uniform_real_distribution<double> logK(14.0, 51.0);
  for (int i = 0; i < 50000; ++i) {
    const double k = i < 20000 ? i + 1 : std::floor(std::exp2(logK(gen)));
    double x = NearestToMultipleOfHalfPi(k);
    for (int step = 0; step < 2; ++step) x = std::nextafter(x, 0.0);
    for (int step = 0; step < 5; ++step) {
      multiples.arguments.push_back(i % 2 ? x : -x);
      x = std::nextafter(x, kInf);
    }
  }
  out.push_back(std::move(multiples));

  // The doubles closest to a multiple of pi/2 in each binade: m 2^e with
  // m / k a convergent of the continued fraction of pi/2 / 2^e, so that
  // |x - k pi/2| is near 2^e / m, as small as remainders get.
  Category closest{"closest to k pi/2", {}};
  for (int e = -60; e <= -1; ++e) {
    Big y, whole;
    mpfr_const_pi(y.get(), MPFR_RNDN);
    mpfr_div_2si(y.get(), y.get(), e + 1, MPFR_RNDN);
    unsigned long long h1 = 1, h2 = 0;
    for (int term = 0; term < 60; ++term) {
      mpfr_floor(whole.get(), y.get());
      const double a = mpfr_get_d(whole.get(), MPFR_RNDN);
      if (a * static_cast<double>(h1) > 0x1p53) break;
      const unsigned long long h = static_cast<unsigned long long>(a) * h1 + h2;
      if (h >= (1ull << 53)) break;
      h2 = h1;
      h1 = h;
      const double x = std::ldexp(static_cast<double>(h), e);
      if (x > v::kReferenceSineLimit || x < 1) continue;
      closest.arguments.push_back(x);
      closest.arguments.push_back(-std::nextafter(x, kInf));
      closest.arguments.push_back(std::nextafter(x, 0.0));
      mpfr_sub(y.get(), y.get(), whole.get(), MPFR_RNDN);
      if (mpfr_zero_p(y.get())) break;
      mpfr_ui_div(y.get(), 1, y.get(), MPFR_RNDN);
    }
  }
  out.push_back(std::move(closest));

  // The oscillator's own arguments: any counter, rates from 1 Hz up,
  // frequencies across the whole pitch range, small phases.
  Category oscillator{"oscillator arguments", {}};
  const int32_t rates[] = {1, 4, 7, 1000, 22050, 44100, 48000, 96000, 192000, 1 << 30};
  std::uniform_int_distribution<int32_t> counter(std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max());
  std::uniform_int_distribution<int32_t> anyRate(1, std::numeric_limits<int32_t>::max());
  std::uniform_real_distribution<double> logF(std::log2(v::kLowestFrequency),
                                              std::log2(v::kHighestFrequency));
  std::uniform_real_distribution<double> phase(-4, 4);
  for (int i = 0; i < 350000; ++i) {
    const int32_t rate = i % 11 == 10 ? anyRate(gen) : rates[i % 10];
    oscillator.arguments.push_back(
        v::Argument(counter(gen), rate, std::exp2(logF(gen)), i % 3 ? phase(gen) : 0.0));
  }
  out.push_back(std::move(oscillator));

  // The reference's own seams: the thresholds of its short cuts and of the
  // reduction, its limit, and the smallest numbers.
  Category seams{"seams", {}};
  for (double centre : {0x1.921fb54442d18p-1, 0x1p-30, v::kReferenceSineLimit, 1.0, 0x1p-1022}) {
    double x = centre;
    for (int step = 0; step < 20; ++step) x = std::nextafter(x, 0.0);
    for (int step = 0; step < 40 && x <= v::kReferenceSineLimit; ++step) {
      seams.arguments.push_back(x);
      seams.arguments.push_back(-x);
      x = std::nextafter(x, kInf);
    }
  }
  for (double x : {0x1p-1074, 0x1p-1060, 1e-300, 1e-20, 1e-10}) {
    seams.arguments.push_back(x);
    seams.arguments.push_back(-x);
  }
  out.push_back(std::move(seams));
  return out;
}

TEST(ReferenceSine, RelativeErrorAgainstMpfrFarBelowOneUlp) {
  std::size_t total = 0;
  double worst = 0;
  for (const Category& c : Arguments()) {
    double max = 0;
    double maxAt = 0;
    std::size_t misrounded = 0;
    double smallestSine = 1;
    for (double x : c.arguments) {
      const auto y = v::ReferenceSine(x);
      ASSERT_TRUE(y.has_value()) << c.name << ": no value for " << x;
      if (std::fabs(x) >= 1) smallestSine = std::min(smallestSine, std::fabs(y->hi));
      const Judged j = Judge(x, *y);
      if (j.relativeError > max) {
        max = j.relativeError;
        maxAt = x;
      }
      if (!j.hiCorrectlyRounded) ++misrounded;
    }
    std::printf(
        "%-24s %7zu arguments, max relative error 2^%.1f (at %a), %zu not correctly "
        "rounded; smallest |sin x| for |x| >= 1: 2^%.1f\n",
        c.name.c_str(), c.arguments.size(), max > 0 ? std::log2(max) : -INFINITY, maxAt, misrounded,
        std::log2(smallestSine));
    EXPECT_EQ(misrounded, 0u) << c.name;
    total += c.arguments.size();
    worst = std::max(worst, max);
  }
  std::printf("all %zu arguments: max relative error 2^%.1f\n", total, std::log2(worst));
  // One ULP of a double is 2^-52 relative at most: an error below 2^-100
  // can misjudge a sample only where sin(x) lies within 2^-100 of the edge
  // of a 1-ULP range.
  EXPECT_LT(worst, 0x1p-100);
  EXPECT_GE(total, 1000000u);
}

// SinesWithinOneUlp against the same definition evaluated with MPFR: every
// double d around RN(sin x) with |d - sin x| <= ulp(RN(sin x)).
TEST(ReferenceSine, OneUlpRangesMatchMpfr) {
  std::size_t judged = 0, powerOfTwoEnds = 0;
  for (const Category& c : Arguments()) {
    for (std::size_t i = 0; i < c.arguments.size(); i += 7) {
      const double x = c.arguments[i];
      if (x == 0) continue;
      Big exact, distance;
      mpfr_set_d(exact.get(), x, MPFR_RNDN);
      mpfr_sin(exact.get(), exact.get(), MPFR_RNDN);
      const double rounded = mpfr_get_d(exact.get(), MPFR_RNDN);
      const double u = std::nextafter(std::fabs(rounded), kInf) - std::fabs(rounded);
      const auto within = [&](double d) {
        mpfr_d_sub(distance.get(), d, exact.get(), MPFR_RNDN);
        mpfr_abs(distance.get(), distance.get(), MPFR_RNDN);
        return mpfr_cmp_d(distance.get(), u) <= 0;
      };
      double lo = rounded, hi = rounded;
      while (within(std::nextafter(lo, -kInf))) lo = std::nextafter(lo, -kInf);
      while (within(std::nextafter(hi, kInf))) hi = std::nextafter(hi, kInf);
      const auto range = v::SinesWithinOneUlp(x);
      ASSERT_TRUE(range.has_value()) << x;
      ASSERT_EQ(range->lo, lo) << c.name << ": x = " << x;
      ASSERT_EQ(range->hi, hi) << c.name << ": x = " << x;
      if (std::fabs(rounded) == std::exp2(std::ilogb(rounded))) ++powerOfTwoEnds;
      ++judged;
    }
  }
  std::printf("%zu ranges equal, %zu of them at a power of two\n", judged, powerOfTwoEnds);
}

// Around sin = +-1 and +-1/2 the spacing of doubles changes, so a range
// is lopsided: the definition's u is the spacing above |RN(sin x)|.
TEST(ReferenceSine, OneUlpRangesWhereTheSpacingChanges) {
  // pi/2 rounded: sin is 1 - 2^-107 or so, rounded to 1.
  const double halfPi = 0x1.921fb54442d18p+0;
  const auto one = v::SinesWithinOneUlp(halfPi);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->hi, 1.0);
  EXPECT_EQ(one->lo, 1.0 - 0x1p-52);  // 2^-52 below, within u = 2^-52 of sin x < 1
  const auto minusOne = v::SinesWithinOneUlp(-halfPi);
  ASSERT_TRUE(minusOne.has_value());
  EXPECT_EQ(minusOne->lo, -1.0);
  EXPECT_EQ(minusOne->hi, -1.0 + 0x1p-52);
}

TEST(ReferenceSine, ReachStopsAtItsLimit) {
  EXPECT_TRUE(v::ReferenceSine(v::kReferenceSineLimit).has_value());
  EXPECT_TRUE(v::ReferenceSine(-v::kReferenceSineLimit).has_value());
  EXPECT_FALSE(v::ReferenceSine(std::nextafter(v::kReferenceSineLimit, kInf)).has_value());
  EXPECT_FALSE(v::ReferenceSine(kInf).has_value());
  EXPECT_FALSE(v::ReferenceSine(std::numeric_limits<double>::quiet_NaN()).has_value());
  const auto zero = v::ReferenceSine(-0.0);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->hi == 0 && std::signbit(zero->hi));
}

}  // namespace
