// The module's floor, ceiling, logarithm, power and pitch conversion give the
// same bits on every build: floor and ceiling against a table, the rest as
// hashes over many arguments against the values the 64-bit Linux build
// gives, which tests/unit/ln_pow_accuracy_tests.cpp proves correctly rounded
// against MPFR. The arguments are made from integers alone, so that every
// build makes the same ones.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "plugin/Pitch.h"
#include "plugin/dsp/FloorCeil.h"
#include "plugin/dsp/Ln.h"
#include "plugin/dsp/Pow.h"

namespace {

TEST(FloorCeil, AsTheCFunctions) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, floor, ceil;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},
      {-0.0, -0.0, -0.0},
      {0.5, 0.0, 1.0},
      {-0.5, -1.0, -0.0},
      {1.0, 1.0, 1.0},
      {-1.0, -1.0, -1.0},
      {2.5, 2.0, 3.0},
      {-2.5, -3.0, -2.0},
      {0x1p-1074, 0.0, 1.0},
      {-0x1p-1074, -1.0, -0.0},
      {0x1.fffffffffffffp51, 0x1.ffffffffffffep51, 0x1p52},  // 2^52 - 0.5
      {-0x1.fffffffffffffp51, -0x1p52, -0x1.ffffffffffffep51},
      {0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1},
      {DBL_MAX, DBL_MAX, DBL_MAX},
      {kInf, kInf, kInf},
      {-kInf, -kInf, -kInf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<uint64_t>(quivlet::dsp::Floor(c.x)), std::bit_cast<uint64_t>(c.floor))
        << std::hexfloat << c.x;
    EXPECT_EQ(std::bit_cast<uint64_t>(quivlet::dsp::Ceil(c.x)), std::bit_cast<uint64_t>(c.ceil))
        << std::hexfloat << c.x;
  }
  EXPECT_TRUE(std::isnan(quivlet::dsp::Floor(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(quivlet::dsp::Ceil(std::numeric_limits<double>::quiet_NaN())));
}

/// FNV-1a over the bits of doubles.
class Hash {
 public:
  void Add(double x) {
    uint64_t b = std::bit_cast<uint64_t>(x);
    for (int i = 0; i < 8; ++i, b >>= 8) value_ = (value_ ^ (b & 0xFF)) * 0x100000001B3ull;
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xCBF29CE484222325ull;
};

/// A deterministic stream of 64-bit words.
class Words {
 public:
  uint64_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_ ^ (state_ >> 29);
  }

 private:
  uint64_t state_ = 1;
};

/// A frequency in the settable range, from one word.
double Frequency(uint64_t w) {
  const uint64_t exponent = 1023 - 7 + (w >> 59) % 21;  // 2^-7 ... 2^13
  const double f = std::bit_cast<double>((w & 0x000FFFFFFFFFFFFFull) | (exponent << 52));
  return f < quivlet::kLowestHz    ? quivlet::kLowestHz
         : f > quivlet::kHighestHz ? quivlet::kHighestHz
                                   : f;
}

/// Cents in [-50, 50], with all the bits of a double's fraction.
double Cents(uint64_t w) {
  const double unit =
      std::bit_cast<double>((w & 0x000FFFFFFFFFFFFFull) | (uint64_t{1023} << 52)) - 1.0;
  return unit * 100.0 - 50.0;
}

constexpr int kCount = 100000;

TEST(LnPowBits, SameOnEveryBuild) {
  Words words;
  Hash ln, pow, note;
  for (int i = 0; i < kCount; ++i) {
    const double f = Frequency(words.Next());
    ln.Add(quivlet::dsp::Ln(quivlet::kReferenceHz / f));
    ln.Add(quivlet::dsp::Ln(1.0 + (f - 8000.0) * 0x1p-18));  // near 1
    pow.Add(quivlet::dsp::Pow(quivlet::kCentRatio, Cents(words.Next())));
    pow.Add(quivlet::dsp::Pow(quivlet::kSemitoneRatio, static_cast<double>(i % 25201 - 12900)));
    const quivlet::NotePosition p = quivlet::FrequencyToPitch(f);
    note.Add(p.octave);
    note.Add(p.semitone);
    note.Add(p.cents);
    note.Add(quivlet::PitchToFrequency(p.octave + 1, p.semitone, p.cents));
  }
  EXPECT_EQ(ln.value(), 0x5c56a526683b98fcu) << std::hex << "ln: 0x" << ln.value();
  EXPECT_EQ(pow.value(), 0x4465ef986fe21fabu) << std::hex << "pow: 0x" << pow.value();
  EXPECT_EQ(note.value(), 0x615e434ae14bf6d6u) << std::hex << "pitch: 0x" << note.value();
}

}  // namespace
