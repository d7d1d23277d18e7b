// Spectra of a rendered signal (FFTW), in dB relative to a full-scale sine:
// one of a stretch of it, and short-time spectra over the whole of it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace qhost {

struct RealTransform;  // an FFTW plan with its buffers (FourierAnalysis.cpp)

/// Weight of sample i of a Hann window of `size` samples (symmetric: 0 at
/// both ends, 1 in the middle).
double HannWindow(std::size_t i, std::size_t size);

/// The spectrum the picture shows: magnitude in dB relative to a full-scale
/// sine, for bins 0 .. n/2 of a Hann-windowed transform of the first
/// `size` samples (zero-padded to a power of two n). Non-finite samples
/// count as 0.
std::vector<double> MagnitudeSpectrumDb(const std::vector<double>& samples, std::size_t size);

/// Short-time spectra of a whole signal, one per column of a picture.
/// Frames of window() samples, Hann-weighted, are centred every hop()
/// samples from sample 0 on (zeros beyond the signal's ends); a column
/// holds the mean power of the frames centred in its stretch of the signal
/// (the nearest frame when none is), in dB relative to a full-scale sine.
class ShortTimeSpectra {
 public:
  /// The window is the power of two nearest kWindowSeconds at `sampleRate`,
  /// from 64 to 16384 samples and at most the signal's length; the hop
  /// makes at least one and at most kFramesPerColumn frames a column, and
  /// frames overlap by at least three quarters where the signal is long
  /// enough for that. No columns for fewer than 2 samples. `samples` must
  /// outlive this object.
  ShortTimeSpectra(const std::vector<double>& samples, int sampleRate, std::size_t columns);
  ~ShortTimeSpectra();
  ShortTimeSpectra(const ShortTimeSpectra&) = delete;
  ShortTimeSpectra& operator=(const ShortTimeSpectra&) = delete;

  static constexpr double kWindowSeconds = 0.085;
  static constexpr std::size_t kFramesPerColumn = 8;

  std::size_t columns() const { return columns_; }
  std::size_t window() const { return window_; }  ///< samples
  std::size_t hop() const { return hop_; }        ///< samples between frame centres
  std::size_t bins() const { return window_ / 2 + 1; }
  double binHz() const;

  /// The level in dB of bins 0 .. bins() - 1 in column `c` < columns().
  std::vector<double> Column(std::size_t c);

 private:
  const std::vector<double>& samples_;
  int sampleRate_;
  std::size_t columns_ = 0;
  std::size_t window_ = 0;
  std::size_t hop_ = 1;
  std::size_t frames_ = 0;
  std::vector<double> weights_;  ///< the Hann window
  double windowSum_ = 0;
  std::unique_ptr<RealTransform> transform_;
};

}  // namespace qhost
