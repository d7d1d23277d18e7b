// The picture's spectrogram panel: the short-time spectra of a whole
// render, time in seconds across, log frequency up, level as colour, with
// a colour legend in dB.
#pragma once

#include <cairo.h>

#include <vector>

#include "host/render/Canvas.h"

namespace qhost {

/// Pixels right of the plot that the colour legend takes.
inline constexpr double kSpectrogramLegendWidth = 110;

/// Draws the spectrogram of all of `samples` (normalized, at `sampleRate`)
/// into `plot`, one ShortTimeSpectra column per pixel column, with its
/// title above (the window and hop), its axes, and the colour legend in
/// the kSpectrogramLegendWidth pixels right of it.
void DrawSpectrogram(cairo_t* cr, const canvas::Rect& plot, const std::vector<double>& samples,
                     int sampleRate);

}  // namespace qhost
