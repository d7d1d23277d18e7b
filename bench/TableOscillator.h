// The yardstick of the render benchmarks: a table oscillator as a synthesizer
// would write it. 8192 points of one sine period, linear interpolation, a
// phase accumulator in table points, the phase input (radians) added to it;
// it reads and writes the same formats as the module, with the module's
// conversions, so that it does the same work apart from the sine. The float
// output is a plain conversion: the interpolated sine stays within [-1, 1],
// so the product with a float amplitude is within float range or not finite,
// where ToFloat32's range handling (which the module's vector store does not
// spend either: it is one instruction) gives the same result.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plugin/dsp/SampleFormat.h"

namespace qbench {

class TableOscillator {
 public:
  static constexpr int32_t kPoints = 8192;

  /// `increment`: table points per sample (frequency / rate * kPoints).
  explicit TableOscillator(double increment) : increment_(increment) {
    for (int32_t i = 0; i <= kPoints; ++i) {
      table_[i] = std::sin(6.283185307179586 * i / kPoints);
    }
  }

  /// out[i] = ampl[i] * table(phase of sample i), for n samples of T.
  template <class T>
  void Render(const T* phase, const T* ampl, T* out, int32_t n) noexcept {
    using S = quivlet::dsp::Sample<T>;
    constexpr double kPointsPerRadian = kPoints / 6.283185307179586;
    // Keeps the position positive for phase inputs down to -1024 turns.
    constexpr double kOffset = 1024.0 * kPoints;
    double position = position_;
    for (int32_t i = 0; i < n; ++i) {
      const double p = position + S::ToDouble(phase[i]) * kPointsPerRadian + kOffset;
      const int32_t whole = static_cast<int32_t>(p);
      const double fraction = p - whole;
      const int32_t at = whole & (kPoints - 1);
      const double sine = table_[at] + (table_[at + 1] - table_[at]) * fraction;
      const double v = sine * S::ToDouble(ampl[i]);
      if constexpr (std::is_same_v<T, float>) {
        out[i] = static_cast<float>(v);
      } else {
        out[i] = S::FromDouble(v);
      }
      position += increment_;
      position = position >= kPoints ? position - kPoints : position;
    }
    position_ = position;
  }

 private:
  double table_[kPoints + 1];
  double increment_;
  double position_ = 0;
};

}  // namespace qbench
