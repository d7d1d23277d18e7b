// The validator's logarithm and power against MPFR: correctly rounded
// doubles over every binade, the powers the pitch rules take, subnormal and
// overflowing results and the special values; and the pitch rules built on
// them, step by step against the same steps with MPFR's results.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/reference/PitchRules.h"
#include "host/reference/ReferenceLogPow.h"

namespace {

namespace ref = qhost::reference;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// An MPFR number of `precision` bits.
class Big {
 public:
  // MPFR sets a fresh number to NaN, so a value must be assigned before use. The default of 53
  // bits is the width of a double's significand, subnormals aside.
  explicit Big(mpfr_prec_t precision = 53) { mpfr_init2(value_, precision); }
  ~Big() { mpfr_clear(value_); }
  // An mpfr_t points to heap memory, so a copied Big would have that memory cleared twice.
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

/// While it lives, MPFR's exponent range is that of doubles, so that a
/// 53-bit result rounded with mpfr_subnormalize is the correctly rounded
/// double, subnormals and overflow included.
class DoubleExponents {
 public:
  // MPFR takes significands in [1/2, 1), so its exponents are one above the usual ones: emin -1073
  // makes 2^-1074 the smallest number, and emax 1024 keeps everything finite below 2^1024.
  DoubleExponents() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
  }
  // The range is global state inside MPFR. Putting it back lets the 400-bit error measurement in
  // the logarithm test, which runs between calls of CorrectLog, work outside the narrow range.
  ~DoubleExponents() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }

 private:
  mpfr_exp_t emin_, emax_;
};

double CorrectLog(double x) {
  DoubleExponents range;
  Big a, r;
  mpfr_set_d(a.get(), x, MPFR_RNDN);
  // The ternary value t says on which side of the exact logarithm the 53-bit result lies.
  // mpfr_subnormalize needs it to round to the fewer bits of a subnormal as if straight from the
  // exact value; without it, rounding twice could end on the wrong neighbour.
  const int t = mpfr_log(r.get(), a.get(), MPFR_RNDN);
  mpfr_subnormalize(r.get(), t, MPFR_RNDN);
  return mpfr_get_d(r.get(), MPFR_RNDN);
}

double CorrectPow(double x, double y) {
  DoubleExponents range;
  Big a, b, r;
  mpfr_set_d(a.get(), x, MPFR_RNDN);
  mpfr_set_d(b.get(), y, MPFR_RNDN);
  const int t = mpfr_pow(r.get(), a.get(), b.get(), MPFR_RNDN);
  mpfr_subnormalize(r.get(), t, MPFR_RNDN);
  return mpfr_get_d(r.get(), MPFR_RNDN);
}

/// The same double: equal bits, NaNs alike.
bool Same(double a, double b) {
  // Comparing bytes tells -0.0 from 0.0, which == would not, while NaNs match whatever their sign
  // or payload.
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

/// Random positive finite doubles, uniform over their bit patterns: every
/// binade, subnormals included, about equally often.
std::vector<double> EveryBinade(std::size_t count, uint64_t seed) {
  std::mt19937_64 gen(seed);
  // Read as a double, 1 is 2^-1074 and the upper end is the largest finite double, so zero,
  // infinities and NaNs cannot come up.
  std::uniform_int_distribution<uint64_t> bits(1, 0x7FEFFFFFFFFFFFFFull);
  std::vector<double> out(count);
  for (double& x : out) {
    const uint64_t b = bits(gen);
    std::memcpy(&x, &b, sizeof x);
  }
  return out;
}

TEST(ReferenceLog, CorrectlyRoundedOverEveryBinadeAndAroundOne) {
  std::vector<double> xs = EveryBinade(200000, 11);
  // Doubles just below 1 lie 2^-53 apart, so the negative k visit every other one of them, while
  // the positive k visit every double above 1 up to 3000 ulps.
  for (int k = -3000; k <= 3000; ++k) xs.push_back(1.0 + k * 0x1p-52);
  // Distances from 1 that halve each time. From j = 53 on the sum rounds back to 1, and from j =
  // 54 on the difference does too, so the last few only repeat ln 1.
  for (int j = 1; j <= 60; ++j) {
    xs.push_back(1 + std::ldexp(1.0, -j));
    xs.push_back(1 - std::ldexp(1.0, -j));
  }
  for (double x : {0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp+1023, 2.0, 0.5, 440.0, 1.0594630943593,
                   1.000577789507}) {
    xs.push_back(x);
  }
  std::size_t misrounded = 0;
  double worst = 0;
  Big exact(400), approx(400);
  for (double x : xs) {
    const double got = ref::Ln(x);
    if (!Same(got, CorrectLog(x))) {
      if (++misrounded <= 5) ADD_FAILURE() << std::hexfloat << "ln " << x << " = " << got;
    }
    // The exact logarithm is 0 here, so a relative error has no meaning; the rounded result has
    // already been compared above.
    if (x == 1) continue;
    // The double-double's relative error, at 400 bits.
    const ref::DoubleDouble y = ref::LogDoubleDouble(x);
    mpfr_set_d(exact.get(), x, MPFR_RNDN);
    mpfr_log(exact.get(), exact.get(), MPFR_RNDN);
    // The two halves are added at 400 bits because adding them as doubles would round away most of
    // lo, the very part being measured.
    mpfr_set_d(approx.get(), y.hi, MPFR_RNDN);
    mpfr_add_d(approx.get(), approx.get(), y.lo, MPFR_RNDN);
    mpfr_sub(approx.get(), approx.get(), exact.get(), MPFR_RNDN);
    mpfr_div(approx.get(), approx.get(), exact.get(), MPFR_RNDN);
    worst = std::max(worst, std::fabs(mpfr_get_d(approx.get(), MPFR_RNDN)));
  }
  std::printf("ln: %zu arguments, %zu not correctly rounded, max relative error 2^%.1f\n",
              xs.size(), misrounded, std::log2(worst));
  EXPECT_EQ(misrounded, 0u);
  EXPECT_LT(worst, 0x1p-100);
}

TEST(ReferenceLog, SpecialValues) {
  EXPECT_EQ(ref::Ln(0.0), -kInf);
  EXPECT_EQ(ref::Ln(-0.0), -kInf);
  EXPECT_EQ(ref::Ln(kInf), kInf);
  EXPECT_TRUE(std::isnan(ref::Ln(-1.0)));
  EXPECT_TRUE(std::isnan(ref::Ln(-kInf)));
  EXPECT_TRUE(std::isnan(ref::Ln(kNaN)));
  // EXPECT_EQ would also accept -0.0; Same insists on the positive zero.
  EXPECT_TRUE(Same(ref::Ln(1.0), 0.0));
}

struct PowSet {
  std::string name;
  std::vector<std::pair<double, double>> xy;
};

/// The powers the pitch rules take, over far wider ranges than they need
/// (into overflow and the subnormals), powers of two, and any x and y
/// whose power is a finite double.
std::vector<PowSet> PowSets() {
  std::mt19937_64 gen(29);
  std::vector<PowSet> sets;
  PowSet semitone{"semitone ratio ^ integer", {}};
  // At twelve semitones to the octave, n = 13000 is about 2^1083, past the largest double, and n =
  // -13000 is about 2^-1083, which rounds to 0.
  for (int n = -13000; n <= 13000; ++n) semitone.xy.emplace_back(ref::kSemitoneRatio, n);
  sets.push_back(std::move(semitone));

  PowSet cent{"cent ratio ^ integer and fraction", {}};
  std::uniform_real_distribution<double> cents(-50, 50);
  // At 1200 cents to the octave, 1.4e6 cents are about 1167 octaves, beyond both ends of the
  // double range.
  std::uniform_real_distribution<double> wide(-1.4e6, 1.4e6);
  for (int n = -3000; n <= 3000; ++n) cent.xy.emplace_back(ref::kCentRatio, n);
  for (int i = 0; i < 60000; ++i) cent.xy.emplace_back(ref::kCentRatio, cents(gen));
  for (int i = 0; i < 20000; ++i) cent.xy.emplace_back(ref::kCentRatio, wide(gen));
  sets.push_back(std::move(cent));

  PowSet two{"powers of two", {}};
  for (int n = -1100; n <= 1100; ++n) {
    two.xy.emplace_back(2.0, n);
    // n / 2 is an integer division, so the exponents are whole, from -550 to 550, and the powers
    // run from 2^1100 down to 2^-1100.
    two.xy.emplace_back(0.25, n / 2);
    // Whole powers of two are exact wherever a double can hold them; the added half makes the
    // result irrational, so it has to be rounded.
    two.xy.emplace_back(2.0, n + 0.5);
  }
  sets.push_back(std::move(two));

  PowSet any{"any x, y with a finite power", {}};
  const std::vector<double> xs = EveryBinade(60000, 31);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (double x : xs) {
    // This logarithm only scales the exponent, so its own rounding does not matter. It is 0 for x
    // = 1, where dividing by it would fail and the plain random exponent is used instead. Results
    // overflow above about y ln x = 709.8 and round to 0 below about -745.1.
    const double ln = std::fabs(std::log(x));
    // |y ln x| up to 760: subnormal results and overflow included.
    any.xy.emplace_back(x, ln > 0 ? unit(gen) * 760 / ln : unit(gen));
  }
  sets.push_back(std::move(any));
  return sets;
}

TEST(ReferencePow, CorrectlyRoundedWhereThePitchRulesTakeIt) {
  for (const PowSet& set : PowSets()) {
    std::size_t misrounded = 0, subnormal = 0, overflow = 0;
    for (auto [x, y] : set.xy) {
      const double got = ref::Pow(x, y);
      const double want = CorrectPow(x, y);
      // The counter stands after &&, so it moves only on a mismatch; the first five of each set
      // are printed in full and the rest just counted.
      if (!Same(got, want) && ++misrounded <= 5) {
        ADD_FAILURE() << set.name << std::hexfloat << ": " << x << " ^ " << y << " = " << got
                      << ", correctly rounded " << want;
      }
      // These two counts are printed, not checked: they show how far a set reaches into each end
      // of the range. All bases are positive, so an overflow can only be +infinity.
      if (want != 0 && std::fabs(want) < 0x1p-1022) ++subnormal;
      if (want == kInf) ++overflow;
    }
    std::printf("%-36s %6zu powers, %zu not correctly rounded (%zu subnormal, %zu overflow)\n",
                set.name.c_str(), set.xy.size(), misrounded, subnormal, overflow);
    EXPECT_EQ(misrounded, 0u) << set.name;
  }
}

TEST(ReferencePow, SpecialValues) {
  struct Case {
    double x, y, want;
  };
  // A zero exponent gives 1 even for a NaN base, and base 1 gives 1 even for a NaN exponent.
  // 2^-1075 is halfway between 0 and 2^-1074 and goes to the even one, 0.
  const Case cases[] = {
      {ref::kSemitoneRatio, 0.0, 1},
      {ref::kSemitoneRatio, -0.0, 1},
      {kNaN, 0.0, 1},
      {1.0, kNaN, 1},
      {1.0, kInf, 1},
      {2.0, kInf, kInf},
      {2.0, -kInf, 0},
      {0.5, kInf, 0},
      {0.5, -kInf, kInf},
      {kInf, 2.0, kInf},
      {kInf, -2.0, 0},
      {2.0, -1075, 0},
      {2.0, -1074, 0x1p-1074},
      {2.0, 1023, 0x1p1023},
      {2.0, 1024, kInf},
      {ref::kSemitoneRatio, 1e308, kInf},
      {ref::kSemitoneRatio, -1e308, 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(ref::Pow(c.x, c.y), c.want)) << c.x << " ^ " << c.y;
  }
  // Bases that are zero or negative are expected to give NaN, unlike std::pow, which gives 4 for
  // -2 ^ 2 and 0 for 0 ^ 2.
  for (auto [x, y] : {std::pair{2.0, kNaN}, {kNaN, 2.0}, {-2.0, 2.0}, {0.0, 2.0}, {-0.0, -1.0}}) {
    EXPECT_TRUE(std::isnan(ref::Pow(x, y))) << x << " ^ " << y;
  }
}

// ---- The pitch rules, step by step ----------------------------------------

/// FrequencyToPitch's documented steps with MPFR's logarithms and powers.
ref::Pitch StepsWithMpfr(double f) {
  // Written as a negation so that NaN is caught along with zero and negative values. Infinity
  // passes, and its steps end in a NaN semitone and NaN cents.
  if (!(f > 0)) return {0, 0, 0, f};
  // n counts semitones downwards from 440, rounded to the nearest. For f = 247, 440 / f is about
  // 1.781, or 9.996 semitones, so n = 10 and fn is about 246.94.
  const double n = std::floor(CorrectLog(440.0 / f) / ref::kLnSemitone + 0.5);
  const double fn = 440.0 / CorrectPow(ref::kSemitoneRatio, n);
  double c = std::ceil(CorrectLog(fn / 440.0) / ref::kLn2);
  double e = std::floor(CorrectLog(fn / (CorrectPow(2.0, c) * 440.0)) * 12 / ref::kLn2 + 0.5);
  // Octaves are numbered from nine semitones below 440, so a lower e belongs to the octave
  // beneath. For f = 247, c = 0 and e = -10 become c = -1 and e = 2, which is returned as octave
  // 3, semitone 11.
  if (e < -9) {
    e += 12;
    c -= 1;
  }
  // fn / f is below 1 when f lies above the note, so the minus sign makes sharp frequencies give
  // positive cents.
  return {c + 4, e + 9, -(CorrectLog(fn / f) * 1200 / ref::kLn2), f};
}

double ProductsWithMpfr(double octave, double semitone, double cents) {
  // Each product is rounded to a double, so the order octave, semitone, cents is part of the
  // result; regrouping could change the last bit. Octave 3, semitone 11, cents 0 gives 220, then
  // about 246.94.
  const double inner = CorrectPow(2.0, octave - 4) * 440.0;
  const double middle = CorrectPow(ref::kSemitoneRatio, semitone - 9) * inner;
  return CorrectPow(ref::kCentRatio, cents) * middle;
}

TEST(ReferencePitchRules, FrequencyToPitchIsItsStepsCorrectlyRounded) {
  std::mt19937_64 gen(41);
  // Drawing the base-2 logarithm evenly gives each octave the same share of the frequencies; drawn
  // evenly in hertz, nearly all would fall in the top octaves.
  std::uniform_real_distribution<double> logF(std::log2(ref::kLowestFrequency),
                                              std::log2(ref::kHighestFrequency));
  std::vector<double> fs;
  for (int i = 0; i < 40000; ++i) fs.push_back(std::exp2(logF(gen)));
  // Exact notes and their neighbours, where the cents are zero or tiny.
  for (int k = -200; k <= 200; ++k) {
    // ref::Pow only chooses the arguments here; the expected values come from MPFR's powers.
    const double note = 440.0 / ref::Pow(ref::kSemitoneRatio, k);
    fs.insert(fs.end(), {note, std::nextafter(note, 0.0), std::nextafter(note, kInf)});
  }
  // The extremes drive steps into infinity or NaN: for 5e-324, 440 / f already overflows. Both
  // sides must then agree on those values too.
  for (double f : {ref::kLowestFrequency, ref::kHighestFrequency, 440.0, 220.0, 880.0, 1000.0,
                   5e-324, 1e-300, 1e300, 1.7976931348623157e308, kInf, 0.0, -5.0, kNaN}) {
    fs.push_back(f);
  }
  std::size_t differ = 0;
  for (double f : fs) {
    const ref::Pitch got = ref::FrequencyToPitch(f);
    const ref::Pitch want = StepsWithMpfr(f);
    // The fourth field is left out of the comparison, since StepsWithMpfr merely passes f through
    // in it.
    if (!(Same(got.octave, want.octave) && Same(got.semitone, want.semitone) &&
          Same(got.cents, want.cents)) &&
        ++differ <= 5) {
      ADD_FAILURE() << std::hexfloat << "f = " << f << ": (" << got.octave << ", " << got.semitone
                    << ", " << got.cents << "), MPFR steps (" << want.octave << ", "
                    << want.semitone << ", " << want.cents << ")";
    }
  }
  EXPECT_EQ(differ, 0u) << "of " << fs.size();
}

TEST(ReferencePitchRules, PitchToFrequencyIsItsProductsCorrectlyRounded) {
  std::vector<std::array<double, 3>> notes;
  // 21 octaves, 12 semitones and 101 whole cents make 25452 notes, both ends of each range
  // included.
  for (int octave = -11; octave <= 9; ++octave) {
    for (int semitone = 0; semitone <= 11; ++semitone) {
      for (int cents = -50; cents <= 50; ++cents)
        notes.push_back({1.0 * octave, 1.0 * semitone, 1.0 * cents});
    }
  }
  // Fractional cents, as a setting by frequency leaves them.
  std::mt19937_64 gen(43);
  std::uniform_real_distribution<double> cents(-50, 50);
  std::uniform_int_distribution<int> octave(-11, 9), semitone(0, 11);
  for (int i = 0; i < 20000; ++i)
    notes.push_back({1.0 * octave(gen), 1.0 * semitone(gen), cents(gen)});
  // A NaN in any factor must come out as NaN, which Same accepts whatever its bits.
  notes.push_back({kNaN, 9, 0});
  notes.push_back({4, 9, kNaN});
  std::size_t differ = 0;
  for (const auto& [o, s, c] : notes) {
    const double got = ref::PitchToFrequency(o, s, c);
    const double want = ProductsWithMpfr(o, s, c);
    if (!Same(got, want) && ++differ <= 5) {
      ADD_FAILURE() << std::hexfloat << "(" << o << ", " << s << ", " << c << "): " << got
                    << ", MPFR products " << want;
    }
  }
  EXPECT_EQ(differ, 0u) << "of " << notes.size();
}

}  // namespace
