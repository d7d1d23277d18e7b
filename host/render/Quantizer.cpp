/*
 * Scales normalized samples to integer codes and tests whether samples already sit on such codes,
 * both through one full-scale helper so that they agree.
 */
#include "host/render/Quantizer.h"

#include <algorithm>
#include <cmath>

namespace qhost {

namespace {

constexpr double kStep = 0x1p-32;  ///< resolution of each uniform value
constexpr double kWholeTolerance = 0x1p-10;

double FullScale(int bits) {
  return std::ldexp(1.0, bits - 1) - 1;
}

}  // namespace

// The limits are computed from fullScale_, which must stay declared before them; 16 bits give
// -32768 and 32767.
Quantizer::Quantizer(int bits, bool dither)
    : fullScale_(FullScale(bits)), low_(-fullScale_ - 1), high_(fullScale_), dither_(dither) {}

int32_t Quantizer::operator()(double x) {
  double d = 0;
  if (dither_) {
    const uint64_t r = random_();
    d = (static_cast<double>(r >> 32) - static_cast<double>(r & 0xFFFF'FFFFu)) * kStep;
  }
  const double v = x * fullScale_ + d;
  // Tested before the clamp, which would pass NaN on to an undefined integer cast, but after the
  // draw, so later samples keep their dither.
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, low_, high_)));
}

bool IsWhole(const std::vector<double>& samples, int bits) {
  const double fullScale = FullScale(bits);
  for (double x : samples) {
    const double v = x * fullScale;
    // Infinities and NaN are skipped, so an empty or wholly non-finite vector counts as whole.
    if (std::isfinite(v) && !(std::fabs(v - std::nearbyint(v)) <= kWholeTolerance)) return false;
  }
  return true;
}

}  // namespace qhost
