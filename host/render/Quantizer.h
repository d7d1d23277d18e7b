// A render's normalized samples as a file's integer codes: scaled to the
// file's full scale, TPDF-dithered from a seeded generator, rounded and
// clipped. Every step is an IEEE double operation in a fixed order and the
// generator's sequence is fixed by the language, so the same samples give
// the same codes on every build and every run.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace qhost {

class Quantizer {
 public:
  /// The generator's seed: one fixed sequence of dither for every render.
  static constexpr uint64_t kSeed = 0x5155'4956'4c45'5421;

  /// Codes of `bits` bits (16, 24 or 32), full scale (1.0) at
  /// 2^(bits-1) - 1 as on the pins; dithered when `dither`.
  Quantizer(int bits, bool dither);

  /// The code of the next sample x: x * fullScale + d, clipped to
  /// [-2^(bits-1), 2^(bits-1) - 1] and rounded to nearest, ties to even
  /// (infinities clip, NaN gives 0). d, in steps of the code (LSB), is the
  /// difference of two uniform values in [0, 1) with 2^-32 resolution: a
  /// triangular density over (-1, 1), drawn for every sample in turn (one
  /// 64-bit value of the generator each, its high half minus its low
  /// half), and 0 without dither.
  int32_t operator()(double x);

  /// Full scale in codes: 2^(bits-1) - 1.
  double fullScale() const { return fullScale_; }

 private:
  double fullScale_;
  double low_;
  double high_;
  bool dither_;
  std::mt19937_64 random_{kSeed};
};

/// Whether every finite sample of `samples`, scaled to full scale as
/// Quantizer does, already lies within 2^-10 of a whole number: then the
/// codes are the samples themselves (integer pins written in their own
/// format, one heard operator at gain 1, silence) and dither would only
/// add noise.
bool IsWhole(const std::vector<double>& samples, int bits);

}  // namespace qhost
