// The module's natural logarithm and power against MPFR, class by class of
// argument: every result must be the correctly rounded one. The number of
// arguments and of incorrectly rounded results is printed per class (and,
// for ln, how many went to the fixed-point path). The whole powers the pitch
// conversion can ask for are finite sets and are checked whole; the other
// classes are sampled, and the hardest cases found by
// scripts/ln-pow-hard-cases.cpp are checked with their neighbours.
//
// QUIVLET_ACCURACY_DIVISOR (a build setting, 1 unless given) divides the
// number of random arguments, for slow sanitizer builds.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "plugin/Pitch.h"
#include "plugin/dsp/FloorCeil.h"
#include "plugin/dsp/Ln.h"
#include "plugin/dsp/LnPowFixed.h"
#include "plugin/dsp/LnPowKernel.h"
#include "plugin/dsp/Pow.h"

#ifndef QUIVLET_ACCURACY_DIVISOR
#define QUIVLET_ACCURACY_DIVISOR 1
#endif

namespace {

namespace lnpow = quivlet::dsp::lnpow;
using quivlet::kCentRatio;
using quivlet::kReferenceHz;
using quivlet::kSemitoneRatio;

constexpr int kDivisor = QUIVLET_ACCURACY_DIVISOR;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool SameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

/// MPFR with the double format's exponent range, subnormals included, so
/// that a 53-bit result rounded to nearest is the correctly rounded double.
class Mpfr {
 public:
  Mpfr() {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_inits2(53, x_, y_, r_, nullptr);
  }
  ~Mpfr() { mpfr_clears(x_, y_, r_, nullptr); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;

  double Ln(double x) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    return Round(mpfr_log(r_, x_, MPFR_RNDN));
  }
  double Pow(double x, double y) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_set_d(y_, y, MPFR_RNDN);
    return Round(mpfr_pow(r_, x_, y_, MPFR_RNDN));
  }

 private:
  double Round(int ternary) {
    mpfr_subnormalize(r_, ternary, MPFR_RNDN);
    return mpfr_get_d(r_, MPFR_RNDN);
  }
  mpfr_t x_, y_, r_;
};

/// Results against MPFR's correctly rounded ones: how many differ, and the
/// first that did.
class RoundingMeter {
 public:
  explicit RoundingMeter(std::string name) : name_(std::move(name)) {}
  ~RoundingMeter() {
    std::printf("%-44s %9llu arguments, %llu incorrectly rounded", name_.c_str(),
                static_cast<unsigned long long>(count_), static_cast<unsigned long long>(wrong_));
    if (lnCount_ > 0) std::printf(", %llu by the fixed-point path", ToUll(slow_));
    std::printf("\n");
  }
  RoundingMeter(const RoundingMeter&) = delete;
  RoundingMeter& operator=(const RoundingMeter&) = delete;

  void Ln(double x) {
    ++lnCount_;
    if (x > 0 && x < kInf && x != 1 && !lnpow::RoundsToHi(lnpow::LnDd(x), lnpow::kLnTestBound)) {
      ++slow_;
    }
    Record(quivlet::dsp::Ln(x), mpfr_.Ln(x), x, 0, "Ln");
  }
  void Pow(double x, double y) { Record(quivlet::dsp::Pow(x, y), mpfr_.Pow(x, y), x, y, "Pow"); }

  uint64_t wrong() const { return wrong_; }
  const std::string& first() const { return first_; }

 private:
  static unsigned long long ToUll(uint64_t v) { return static_cast<unsigned long long>(v); }
  void Record(double got, double want, double x, double y, const char* what) {
    ++count_;
    if (SameBits(got, want)) return;
    if (wrong_++ == 0) {
      char text[160];
      std::snprintf(text, sizeof text, "%s(%a, %a) = %a, correctly rounded %a", what, x, y, got,
                    want);
      first_ = text;
    }
  }

  std::string name_;
  Mpfr mpfr_;
  uint64_t count_ = 0, wrong_ = 0, lnCount_ = 0, slow_ = 0;
  std::string first_;
};

#define EXPECT_ALL_CORRECTLY_ROUNDED(meter) \
  EXPECT_EQ((meter).wrong(), 0u) << "first: " << (meter).first()

/// Frequencies spread evenly in pitch over the settable range.
double RandomFrequency(std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double hz =
      quivlet::kLowestHz * std::exp2(u(g) * std::log2(quivlet::kHighestHz / quivlet::kLowestHz));
  return std::fmin(std::fmax(hz, quivlet::kLowestHz), quivlet::kHighestHz);
}

/// The whole numbers n for which the semitone ratio to the n is a finite,
/// nonzero double: every step count FrequencyToPitch can reach.
constexpr int kLowestStep = -12900;
constexpr int kHighestStep = 12300;

// ---- The logarithm --------------------------------------------------------

TEST(LnAccuracy, FrequencyToNoteQuotients) {
  RoundingMeter meter("ln(440 / f), f in the settable range");
  std::mt19937_64 g(11);
  for (int i = 0; i < 1000000 / kDivisor; ++i) meter.Ln(kReferenceHz / RandomFrequency(g));
  EXPECT_ALL_CORRECTLY_ROUNDED(meter);
}

// The cents step takes ln(nearest / f), within half a semitone of 1, down to
// the doubles next to 1.
TEST(LnAccuracy, QuotientsWithinHalfASemitone) {
  RoundingMeter meter("ln(q), q within half a semitone of 1");
  std::mt19937_64 g(12);
  std::uniform_real_distribution<double> near(0.97153, 1.02930);
  std::uniform_real_distribution<double> exponent(-52.0, -5.0);
  for (int i = 0; i < 1000000 / kDivisor; ++i) {
    if (i % 2 == 0) {
      meter.Ln(near(g));
    } else {
      const double off = std::exp2(exponent(g));
      meter.Ln(i % 4 == 1 ? 1.0 + off : 1.0 - off);
    }
  }
  EXPECT_ALL_CORRECTLY_ROUNDED(meter);
}

// Next to 1, ln(1 + d) = d - d^2/2 + d^3/3 - ...: for a d of few bits the
// first two terms often fall exactly halfway between two doubles, and only
// d^3/3, some 2^-50 ulp, decides the rounding. The cents step meets these
// whenever a frequency is a few doubles off a note's. Every double within
// 2^16 ulps of 1, on either side.
TEST(LnAccuracy, EveryDoubleNextToOne) {
  RoundingMeter meter("ln(1 +- k ulp), k <= 2^16");
  for (int k = 1; k <= 65536; k += kDivisor) {
    meter.Ln(1.0 + k * 0x1p-52);
    meter.Ln(1.0 - k * 0x1p-53);
  }
  EXPECT_ALL_CORRECTLY_ROUNDED(meter);
}

// The quotients of steps 4 and 5 of FrequencyToPitch come from the nearest
// note alone, one per step count: all of them.
TEST(LnAccuracy, EveryNearestNoteQuotient) {
  RoundingMeter meter("ln(fn / 440), ln(fn / (2^c 440)), every n");
  for (int n = kLowestStep; n <= kHighestStep; n += kDivisor) {
    const double nearest = kReferenceHz / quivlet::dsp::Pow(kSemitoneRatio, n);
    const double ratio = nearest / kReferenceHz;
    meter.Ln(ratio);
    const double octaves = quivlet::dsp::Ceil(quivlet::dsp::Ln(ratio) / quivlet::kLn2);
    meter.Ln(nearest / (quivlet::dsp::Pow(2.0, octaves) * kReferenceHz));
  }
  EXPECT_ALL_CORRECTLY_ROUNDED(meter);
}

TEST(LnAccuracy, RandomDoublesOfEveryExponent) {
  RoundingMeter meter("ln, random doubles of every exponent");
  std::mt19937_64 g(13);
  for (int i = 0; i < 1000000 / kDivisor; ++i) {
    const uint64_t exponent = g() % 2047;  // subnormals included
    const uint64_t bits = (g() & 0x000FFFFFFFFFFFFFull) | (exponent << 52);
    meter.Ln(std::bit_cast<double>(bits) == 0 ? DBL_MIN : std::bit_cast<double>(bits));
  }
  EXPECT_ALL_CORRECTLY_ROUNDED(meter);
}

// ---- The power --------------------------------------------------------------

// Every whole power the conversion can ask for: the semitone ratio to any
// step count, 2 to any whole number (subnormal and beyond the range
// included), the cent ratio to the whole cents a note setting floors to.
TEST(PowAccuracy, EveryWholePowerOfTheModulesBases) {
  RoundingMeter meter("R^n, 2^n, C^n over their whole ranges");
  for (int n = kLowestStep - 100; n <= kHighestStep + 100; ++n) meter.Pow(kSemitoneRatio, n);
  for (int n = -1200; n <= 1200; ++n) meter.Pow(2.0, n);
  for (int n = -50; n <= 50; ++n) meter.Pow(kCentRatio, n);
  EXPECT_ALL_CORRECTLY_ROUNDED(meter);
}

TEST(PowAccuracy, CentRatioToAnyCents) {
  RoundingMeter meter("C^y, y in [-50, 50]");
  std::mt19937_64 g(14);
  std::uniform_real_distribution<double> cents(-50.0, 50.0);
  std::uniform_real_distribution<double> exponent(-70.0, 5.6);
  for (int i = 0; i < 1000000 / kDivisor; ++i) {
    const double y = i % 5 != 4 ? cents(g) : std::exp2(exponent(g)) * (i % 2 == 0 ? 1 : -1);
    meter.Pow(kCentRatio, y);
  }
  EXPECT_ALL_CORRECTLY_ROUNDED(meter);
}

// Beyond the module's bases: x of every exponent, y so that x^y stays about
// within the doubles, subnormal results and overflow included.
TEST(PowAccuracy, RandomBasesAndExponents) {
  RoundingMeter meter("x^y, random x of every exponent");
  std::mt19937_64 g(15);
  std::uniform_real_distribution<double> target(-760.0, 720.0);
  for (int i = 0; i < 500000 / kDivisor; ++i) {
    const uint64_t exponent = 1 + g() % 2046;
    const double x = std::bit_cast<double>((g() & 0x000FFFFFFFFFFFFFull) | (exponent << 52));
    meter.Pow(x, target(g) / std::log(x));
  }
  EXPECT_ALL_CORRECTLY_ROUNDED(meter);
}

// ---- The hardest cases found --------------------------------------------------

enum HardKind { kLnQuotient, kLnNearOne, kCentPower };

TEST(LnPowAccuracy, ClosestToHalfwayFound) {
  struct Hard {
    HardKind kind;
    double x;
    double log2Distance;
  };
  const Hard hard[] = {
#include "tests/unit/ln_pow_hard_arguments.inc"
  };
  RoundingMeter ln("hardest ln arguments found, and neighbours");
  RoundingMeter pow("hardest C^y exponents found, and neighbours");
  double closest = 0;
  for (const Hard& h : hard) {
    closest = std::fmin(closest, h.log2Distance);
    for (int step = -2; step <= 2; ++step) {
      const double x =
          std::bit_cast<double>(std::bit_cast<uint64_t>(h.x) + static_cast<uint64_t>(step));
      if (h.kind == kCentPower) {
        pow.Pow(kCentRatio, x);
      } else {
        ln.Ln(x);
      }
    }
  }
  std::printf("closest to halfway: 2^%.2f ulp\n", closest);
  EXPECT_LT(closest, -30.0) << "the table lost its hard cases";
  EXPECT_ALL_CORRECTLY_ROUNDED(ln);
  EXPECT_ALL_CORRECTLY_ROUNDED(pow);
}

// ---- Special values ------------------------------------------------------------

// Zeros, infinities, NaN, negative bases and the exact powers of two, as the
// C library gives them (C99 Annex F): the same bits, any NaN for NaN.
TEST(LnPowSpecialValues, AsTheCFunctions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0,  -0.0, 1.0,  -1.0,  0.5, -0.5,    2.0,     -2.0,      3.0,
                           -3.0, 1e-5, kInf, -kInf, nan, DBL_MAX, DBL_MIN, 0x1p-1074, 1e300};
  for (const double x : values) {
    EXPECT_TRUE(SameBits(quivlet::dsp::Ln(x), std::log(x))) << std::hexfloat << "Ln " << x;
    for (const double y : values) {
      EXPECT_TRUE(SameBits(quivlet::dsp::Pow(x, y), std::pow(x, y)))
          << std::hexfloat << "Pow " << x << " " << y << " gives " << quivlet::dsp::Pow(x, y);
    }
  }
  // 2^-1075 is halfway between 0 and the smallest subnormal: ties to even.
  EXPECT_TRUE(SameBits(quivlet::dsp::Pow(2.0, -1075.0), 0.0));
  EXPECT_TRUE(SameBits(quivlet::dsp::Pow(0.5, 1074.0), 0x1p-1074));
  EXPECT_TRUE(SameBits(quivlet::dsp::Pow(-2.0, -1075.0), -0.0));
  EXPECT_TRUE(SameBits(quivlet::dsp::Pow(4.0, 0.5), 2.0));
}

// ---- The two paths on their own -------------------------------------------------

double RelativeError(double hi, double lo, const mpfr_t exact) {
  mpfr_t d;
  mpfr_init2(d, 320);
  mpfr_set_d(d, hi, MPFR_RNDN);
  mpfr_add_d(d, d, lo, MPFR_RNDN);
  mpfr_sub(d, d, exact, MPFR_RNDN);
  mpfr_div(d, d, exact, MPFR_RNDN);
  const double e = std::fabs(mpfr_get_d(d, MPFR_RNDN));
  mpfr_clear(d);
  return e;
}

// The double-double values stay within the bounds proven in LnPowKernel.h,
// and far within those the rounding test assumes.
TEST(LnPowFastPath, DoubleDoublesWithinTheirBounds) {
  std::mt19937_64 g(16);
  mpfr_t x, e;
  mpfr_inits2(320, x, e, nullptr);
  double worstLn = 0, worstExp = 0;
  for (int i = 0; i < 200000 / kDivisor; ++i) {
    const double v =
        i % 2 == 0
            ? kReferenceHz / RandomFrequency(g)
            : std::bit_cast<double>((g() & 0x000FFFFFFFFFFFFFull) | ((1 + g() % 2046) << 52));
    if (v == 1.0) continue;
    const quivlet::dsp::Dd l = lnpow::LnDd(v);
    mpfr_set_d(x, v, MPFR_RNDN);
    mpfr_log(e, x, MPFR_RNDN);
    worstLn = std::fmax(worstLn, RelativeError(l.hi, l.lo, e));
    // exp of a double-double z with |z| <= 700.
    const double zh = std::ldexp(static_cast<double>(g() >> 11), -53) * 1400.0 - 700.0;
    const quivlet::dsp::Dd z = {
        zh, std::ldexp(static_cast<double>(g() >> 11), -53) * std::ldexp(1.0, std::ilogb(zh) - 53)};
    const lnpow::Scaled s = lnpow::ExpDd(z);
    mpfr_set_d(x, z.hi, MPFR_RNDN);
    mpfr_add_d(x, x, z.lo, MPFR_RNDN);
    mpfr_exp(e, x, MPFR_RNDN);
    mpfr_mul_2si(e, e, -s.k, MPFR_RNDN);
    const double bound = std::exp2(-101.6) + 0x1p-51 * std::fabs(z.lo);
    worstExp = std::fmax(worstExp, RelativeError(s.m.hi, s.m.lo, e) / bound);
  }
  mpfr_clears(x, e, nullptr);
  std::printf("LnDd: worst relative error 2^%.2f (bound 2^-99.2); ExpDd: %.3g of its bound\n",
              std::log2(worstLn), worstExp);
  EXPECT_LT(worstLn, std::exp2(-99.2));
  EXPECT_LT(worstExp, 1.0);
}

// The fixed-point path decides every rounding it is given and gets it right,
// on arguments of every kind (the combined functions rarely reach it).
TEST(LnPowFixedPath, CertainAndCorrectOnItsOwn) {
  Mpfr mpfr;
  std::mt19937_64 g(17);
  std::uniform_real_distribution<double> target(-760.0, 720.0);
  int wrong = 0, uncertain = 0;
  const int count = 20000 / kDivisor;
  for (int i = 0; i < count; ++i) {
    const double x =
        i % 2 == 0 ? kReferenceHz / RandomFrequency(g)
                   : std::bit_cast<double>((g() & 0x000FFFFFFFFFFFFFull) | ((g() % 2047) << 52));
    if (x == 0) continue;
    const lnpow::Rounded l = lnpow::FixedLn(x);
    wrong += !SameBits(l.value, mpfr.Ln(x));
    uncertain += !l.certain;
    const double y =
        i % 3 == 0 ? std::uniform_real_distribution<double>(-50, 50)(g) : target(g) / std::log(x);
    const double base = i % 3 == 0 ? kCentRatio : x;
    if (base == 1.0) continue;
    const lnpow::Rounded p = lnpow::FixedPow(base, y);
    wrong += !SameBits(p.value, mpfr.Pow(base, y));
    uncertain += !p.certain;
  }
  std::printf("fixed-point path: %d arguments, %d wrong, %d uncertain\n", 2 * count, wrong,
              uncertain);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(uncertain, 0);
}

// Halfway between two doubles the fixed-point rounding cannot decide, and
// says so: 2^-1075 is exactly halfway between 0 and the smallest subnormal.
TEST(LnPowFixedPath, ReportsAnExactHalfwayAsUncertain) {
  const lnpow::Rounded r = lnpow::FixedPow(2.0, -1075.0);
  EXPECT_FALSE(r.certain);
  const lnpow::Rounded s = lnpow::FixedPow(2.0, -1074.0);
  EXPECT_TRUE(s.certain);
  EXPECT_TRUE(SameBits(s.value, 0x1p-1074));
}

// The rounding test: hi + lo within the bound of the half-way point to the
// neighbour on lo's side fails it; the gap below a power of two is half the
// one above.
TEST(LnPowFastPath, RoundingTestKnowsTheGaps) {
  constexpr double kBound = 0x1p-90;
  EXPECT_TRUE(lnpow::RoundsToHi({1.5, 0x1p-54}, kBound));            // a quarter ulp
  EXPECT_TRUE(lnpow::RoundsToHi({1.5, 0x1p-53 - 0x1p-88}, kBound));  // just inside
  EXPECT_FALSE(lnpow::RoundsToHi({1.5, 0x1p-53 - 0x1p-95}, kBound));
  EXPECT_FALSE(lnpow::RoundsToHi({1.5, -0x1p-53}, kBound));
  EXPECT_TRUE(lnpow::RoundsToHi({1.0, 0x1p-53 - 0x1p-89}, kBound));  // above 1: ulp 2^-52
  EXPECT_FALSE(lnpow::RoundsToHi({1.0, -0x1p-54}, kBound));          // below 1: ulp 2^-53
  EXPECT_TRUE(lnpow::RoundsToHi({1.0, -0x1p-54 + 0x1p-89}, kBound));
  EXPECT_FALSE(lnpow::RoundsToHi({-1.0, 0x1p-54}, kBound));  // toward zero, negative
  EXPECT_FALSE(lnpow::RoundsToHi({1.0, 0.0}, 0x1p-53));      // either side counts
}

// Why no power the module takes lies exactly halfway between two doubles:
// the semitone and cent ratios have odd significands of many bits (so a
// whole power of either, beyond the first, has far more than 54 significant
// bits) that are not squares (so no power with a fractional exponent is
// rational).
TEST(LnPowAccuracy, ModuleBasesHaveNoExactHalfways) {
  for (const double base : {kSemitoneRatio, kCentRatio}) {
    uint64_t s = (std::bit_cast<uint64_t>(base) & 0x000FFFFFFFFFFFFFull) | (uint64_t{1} << 52);
    while ((s & 1) == 0) s >>= 1;
    EXPECT_GT(s, uint64_t{1} << 28) << base;
    const auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(s)));
    for (uint64_t r = root - 2; r <= root + 2; ++r) EXPECT_NE(r * r, s) << base;
  }
}

// ---- The pitch conversion --------------------------------------------------------

/// FrequencyToPitch with every step rounded once by MPFR.
quivlet::NotePosition ReferencePitch(double hz) {
  mpfr_t a, b, t;
  mpfr_inits2(53, a, b, t, nullptr);
  auto d = [&](mpfr_t v) { return mpfr_get_d(v, MPFR_RNDN); };
  mpfr_set_d(a, kReferenceHz, MPFR_RNDN);
  mpfr_div_d(a, a, hz, MPFR_RNDN);
  mpfr_log(a, a, MPFR_RNDN);
  mpfr_div_d(a, a, quivlet::kLnSemitone, MPFR_RNDN);
  mpfr_add_d(a, a, 0.5, MPFR_RNDN);
  mpfr_floor(a, a);  // steps
  mpfr_set_d(b, kSemitoneRatio, MPFR_RNDN);
  mpfr_pow(b, b, a, MPFR_RNDN);
  mpfr_d_div(b, kReferenceHz, b, MPFR_RNDN);  // nearest
  const double nearest = d(b);
  mpfr_div_d(t, b, kReferenceHz, MPFR_RNDN);
  mpfr_log(t, t, MPFR_RNDN);
  mpfr_div_d(t, t, quivlet::kLn2, MPFR_RNDN);
  mpfr_ceil(t, t);
  double octaves = d(t);
  mpfr_ui_pow(t, 2, t, MPFR_RNDN);
  mpfr_mul_d(t, t, kReferenceHz, MPFR_RNDN);
  mpfr_div(t, b, t, MPFR_RNDN);
  mpfr_log(t, t, MPFR_RNDN);
  mpfr_mul_ui(t, t, 12, MPFR_RNDN);
  mpfr_div_d(t, t, quivlet::kLn2, MPFR_RNDN);
  mpfr_add_d(t, t, 0.5, MPFR_RNDN);
  mpfr_floor(t, t);
  double semitones = d(t);
  if (semitones < -9) {
    semitones += 12;
    octaves -= 1;
  }
  mpfr_set_d(t, nearest, MPFR_RNDN);
  mpfr_div_d(t, t, hz, MPFR_RNDN);
  mpfr_log(t, t, MPFR_RNDN);
  mpfr_mul_ui(t, t, 1200, MPFR_RNDN);
  mpfr_div_d(t, t, quivlet::kLn2, MPFR_RNDN);
  const double cents = -d(t);
  mpfr_clears(a, b, t, nullptr);
  return {octaves + 4, semitones + 9, cents};
}

// The conversion is the formula with every operation correctly rounded: bit
// for bit what MPFR gives step by step, over the settable range.
TEST(PitchConversion, EqualsTheFormulaRoundedOnceAStep) {
  Mpfr range;  // the double exponent range for ReferencePitch's steps
  std::mt19937_64 g(18);
  int different = 0;
  const int count = 300000 / kDivisor;
  for (int i = 0; i < count; ++i) {
    const double hz = RandomFrequency(g);
    const quivlet::NotePosition got = quivlet::FrequencyToPitch(hz);
    const quivlet::NotePosition want = ReferencePitch(hz);
    if (!SameBits(got.octave, want.octave) || !SameBits(got.semitone, want.semitone) ||
        !SameBits(got.cents, want.cents)) {
      if (different++ == 0) ADD_FAILURE() << std::hexfloat << "first at " << hz;
    }
  }
  std::printf(
      "FrequencyToPitch: %d frequencies, %d differ from the formula rounded a step at a time\n",
      count, different);
  EXPECT_EQ(different, 0);
}

}  // namespace
