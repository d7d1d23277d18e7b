// A PNG picture of a rendered signal, in three panels with labelled axes:
// its waveform over the first milliseconds, the magnitude spectrum of its
// start in dB, and the spectrogram of all of it.
#pragma once

#include <string>
#include <vector>

#include "host/patch/HostSettings.h"

namespace qhost {

struct PictureOptions {
  double waveformMs = HostSettings::kPictureMs;  ///< span of the waveform panel
  std::string title;
  int width = 1200;   ///< pixels
  int height = 1130;  ///< pixels
};

/// Draws `samples` (normalized, full scale = 1) at `sampleRate` into the PNG
/// file `path` (written under a temporary name, then renamed). Throws
/// OutputError, or std::bad_alloc when the spectra find no memory.
void DrawPicture(const std::string& path, const std::vector<double>& samples, int sampleRate,
                 const PictureOptions& options);

}  // namespace qhost
