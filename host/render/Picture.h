// A PNG picture of a rendered signal: its waveform over the first
// milliseconds and its magnitude spectrum in dB, with labelled axes.
#pragma once

#include <string>
#include <vector>

namespace qhost {

struct PictureOptions {
  double waveformMs = 20;  ///< span of the waveform panel
  std::string title;
  int width = 1200;
  int height = 800;
};

/// Draws `samples` (normalized, full scale = 1) at `sampleRate` into the PNG
/// file `path` (written under a temporary name, then renamed). Throws
/// std::runtime_error naming the path.
void DrawPicture(const std::string& path, const std::vector<double>& samples, int sampleRate,
                 const PictureOptions& options);

/// The spectrum the picture shows: magnitude in dB relative to a full-scale
/// sine, for bins 0 .. n/2 of a Hann-windowed transform of the first
/// `size` samples (zero-padded to a power of two).
std::vector<double> MagnitudeSpectrumDb(const std::vector<double>& samples, std::size_t size);

}  // namespace qhost
