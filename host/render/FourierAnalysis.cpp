/*
 * Weights samples with a Hann window, transforms them with FFTW and turns each bin's power into
 * decibels, scaled by the window's sum so that a full-scale sine peaks near 0 dB. A single
 * spectrum makes a plan of its own, while the short-time class fixes its window, hop and weights
 * at construction and reuses one plan for each column. Column overwrites that plan's buffers, so
 * calls on one object must not run at the same time.
 */
#include "host/render/FourierAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace qhost {

namespace {

constexpr double kPi = 3.14159265358979323846;
/// Power below which a level reads as this floor (-400 dB).
constexpr double kPowerFloor = 1e-40;

}  // namespace

/// One real-to-complex FFTW plan with its buffers.
struct RealTransform {
  explicit RealTransform(std::size_t n)
      : size(n), in(fftw_alloc_real(n)), out(fftw_alloc_complex(n / 2 + 1)) {
    // FFTW's basic interface always returns a plan; the buffers may fail.
    if (in != nullptr && out != nullptr) {
      plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    }
    // The destructor does not run when a constructor throws, so whatever was allocated is released
    // here first.
    if (plan == nullptr) {
      Free();
      throw std::bad_alloc();
    }
  }
  ~RealTransform() { Free(); }
  RealTransform(const RealTransform&) = delete;
  RealTransform& operator=(const RealTransform&) = delete;

  void Free() {
    if (plan != nullptr) fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
  }
  /// |X_k|^2 of bin k after Run().
  double Power(std::size_t k) const { return out[k][0] * out[k][0] + out[k][1] * out[k][1]; }
  void Run() { fftw_execute(plan); }

  std::size_t size;
  double* in;
  fftw_complex* out;
  fftw_plan plan = nullptr;
};

// Dividing by size - 1 brings the last weight back to 0: size 5 gives 0, 0.5, 1, 0.5, 0. Size 1
// would divide by zero, hence the early return.
double HannWindow(std::size_t i, std::size_t size) {
  if (size < 2) return 1;
  return 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(size - 1));
}

std::vector<double> MagnitudeSpectrumDb(const std::vector<double>& samples, std::size_t size) {
  size = std::min(size, samples.size());
  if (size < 2) return {};
  std::size_t n = 1;
  while (n < size) n *= 2;
  RealTransform t(n);
  double windowSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = i < size ? HannWindow(i, size) : 0.0;
    const double v = i < size && std::isfinite(samples[i]) ? samples[i] : 0.0;
    t.in[i] = v * w;
    windowSum += w;
  }
  t.Run();
  std::vector<double> db(n / 2 + 1);
  // A full-scale sine gives a peak of windowSum / 2.
  const double scale = 2 / windowSum;
  for (std::size_t k = 0; k < db.size(); ++k) {
    // The scale is squared because it applies to power: a bin-centred sine of amplitude 0.5 gives
    // 0.25, about -6 dB. The floor keeps log10 away from 0.
    db[k] = 10 * std::log10(std::max(t.Power(k) * scale * scale, kPowerFloor));
  }
  return db;
}

ShortTimeSpectra::ShortTimeSpectra(const std::vector<double>& samples, int sampleRate,
                                   std::size_t columns)
    : samples_(samples), sampleRate_(sampleRate) {
  const std::size_t n = samples.size();
  // Leaves columns() at 0 and no transform, so Column must not be called then.
  if (n < 2 || columns == 0 || sampleRate <= 0) return;
  const double wanted = std::log2(kWindowSeconds * sampleRate);
  // At 48000 Hz, 0.085 s is 4080 samples, whose log2 of about 11.99 rounds to 12: a window of
  // 4096.
  window_ = std::size_t{1} << std::clamp(static_cast<int>(std::lround(wanted)), 6, 14);
  while (window_ > n) window_ /= 2;
  const std::size_t perColumn = n / columns;
  const std::size_t fewest = (n + kFramesPerColumn * columns - 1) / (kFramesPerColumn * columns);
  // `fewest` caps the frames per column and wins over the overlap for long signals. With 480000
  // samples, 100 columns and a window of 4096 it is 600, a quarter window is 1024 and a column
  // 4800, so the hop is 1024.
  hop_ = std::max(fewest, std::min(window_ / 4, std::max<std::size_t>(1, perColumn)));
  frames_ = (n - 1) / hop_ + 1;
  columns_ = columns;
  weights_.resize(window_);
  for (std::size_t i = 0; i < window_; ++i) {
    weights_[i] = HannWindow(i, window_);
    windowSum_ += weights_[i];
  }
  transform_ = std::make_unique<RealTransform>(window_);
}

// Defined here, where RealTransform is complete, as unique_ptr needs to delete it.
ShortTimeSpectra::~ShortTimeSpectra() = default;

double ShortTimeSpectra::binHz() const {
  return window_ == 0 ? 0.0 : static_cast<double>(sampleRate_) / static_cast<double>(window_);
}

std::vector<double> ShortTimeSpectra::Column(std::size_t c) {
  const double n = static_cast<double>(samples_.size());
  const double from = n * static_cast<double>(c) / static_cast<double>(columns_);
  const double to = n * static_cast<double>(c + 1) / static_cast<double>(columns_);
  const double hop = static_cast<double>(hop_);
  // Frames centred in [from, to), or the one nearest the middle.
  auto first = static_cast<std::size_t>(std::ceil(from / hop));
  // Rounding both ends up gives a centre on a boundary to one column only: with hop 1024, the
  // stretch 4800 to 9600 takes frames 5 to 9.
  auto end = std::min(frames_, static_cast<std::size_t>(std::ceil(to / hop)));
  if (first >= end) {
    first = std::min(frames_ - 1, static_cast<std::size_t>(std::lround((from + to) / 2 / hop)));
    end = first + 1;
  }
  std::vector<double> power(bins(), 0.0);
  const auto half = static_cast<std::ptrdiff_t>(window_ / 2);
  const auto length = static_cast<std::ptrdiff_t>(samples_.size());
  for (std::size_t k = first; k < end; ++k) {
    // Signed, because frame 0 is centred on sample 0 and starts half a window before it.
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(k * hop_) - half;
    for (std::size_t i = 0; i < window_; ++i) {
      const std::ptrdiff_t at = start + static_cast<std::ptrdiff_t>(i);
      const double v = at >= 0 && at < length ? samples_[static_cast<std::size_t>(at)] : 0.0;
      transform_->in[i] = std::isfinite(v) ? v * weights_[i] : 0.0;
    }
    transform_->Run();
    for (std::size_t b = 0; b < power.size(); ++b) power[b] += transform_->Power(b);
  }
  const double scale = 2 / windowSum_;
  const double frames = static_cast<double>(end - first);
  // The mean is taken on power, before the logarithm; averaging decibels would let quiet frames
  // pull the level down.
  for (double& p : power) p = 10 * std::log10(std::max(p / frames * scale * scale, kPowerFloor));
  return power;
}

}  // namespace qhost
