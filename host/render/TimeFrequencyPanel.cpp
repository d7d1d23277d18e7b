/*
 * Draws a spectrogram from raw samples in stages: short-time spectra become one dB level per
 * pixel, the levels become colours, and the colours become a cairo image painted into the plot.
 * DrawSpectrogram runs the stages and lays the frame, title, axes and legend around the image. One
 * LogAxis places both the image rows and the frequency ticks, and one DbRange, taken from the
 * loudest level drawn, sets both the image colours and the legend ticks, so scales and picture
 * agree only while those objects stay shared.
 */
#include "host/render/TimeFrequencyPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "host/render/FourierAnalysis.h"

namespace qhost {

namespace {

using canvas::DbRange;
using canvas::LogAxis;
using canvas::Rect;

/// The colour scale from quiet (0) to loud (1): black through purple, red
/// and orange to pale yellow, lighter all the way, so that it reads in
/// grey too.
struct Stop {
  double at, r, g, b;
};
// The `at` values must rise strictly from 0 to 1: Colour divides by the gap between neighbours.
// Legend hands the same stops to cairo, so a change here changes the picture and its colour bar
// together.
constexpr Stop kStops[] = {
    {0.00, 0.00, 0.00, 0.02}, {0.15, 0.12, 0.05, 0.28}, {0.30, 0.33, 0.06, 0.43},
    {0.45, 0.53, 0.13, 0.42}, {0.60, 0.73, 0.21, 0.33}, {0.75, 0.89, 0.35, 0.20},
    {0.87, 0.98, 0.55, 0.04}, {1.00, 0.99, 1.00, 0.64},
};

/// 0x00RRGGBB of level `x` in [0, 1].
uint32_t Colour(double x) {
  // Finds the stop that ends the segment holding `x`, halting at the last one so that kStops[i]
  // stays in bounds. For x = 0.5 it ends at i = 4, between 0.45 and 0.60: t is 1/3 and red is 255
  // * (0.53 + 0.20 / 3), rounded to 152.
  std::size_t i = 1;
  while (i + 1 < std::size(kStops) && x > kStops[i].at) ++i;
  const Stop& a = kStops[i - 1];
  const Stop& b = kStops[i];
  // The clamp gives levels outside the scale its end colours instead of extrapolating past them.
  const double t = std::clamp((x - a.at) / (b.at - a.at), 0.0, 1.0);
  auto channel = [&](double ca, double cb) {
    return static_cast<uint32_t>(std::lround(255 * (ca + (cb - ca) * t)));
  };
  return channel(a.r, b.r) << 16 | channel(a.g, b.g) << 8 | channel(a.b, b.b);
}

struct SurfaceCloser {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

/// A pixel row's band of bins: from `first` to `last` when it holds any,
/// else the fractional bin `middle` to interpolate at.
struct RowBand {
  std::size_t first, last;
  double middle;
};

// The bands depend on the axis and the bin width, not on time, so RowLevels computes them once and
// uses them for each column.
std::vector<RowBand> RowBands(const ShortTimeSpectra& spectra, const LogAxis& axis, int rows) {
  std::vector<RowBand> bands(static_cast<std::size_t>(rows));
  const double lastBin = static_cast<double>(spectra.bins() - 1);
  for (int y = 0; y < rows; ++y) {
    // Row 0 is the top of the plot, fraction 1 of the axis; with 100 rows it spans the fractions 1
    // to 0.99. Dividing by binHz turns the edge frequencies into fractional bin numbers.
    const double top = axis.At(1 - static_cast<double>(y) / rows) / spectra.binHz();
    const double bottom = axis.At(1 - static_cast<double>(y + 1) / rows) / spectra.binHz();
    // Edges at bins 10.2 and 12.6 give the whole bins 11 to 12. Edges at 3.1 and 3.4 give first =
    // 4 and last = 3, which marks the band as empty, with middle = 3.25. Limiting to lastBin keeps
    // rows above the highest bin from reading past the spectrum.
    bands[static_cast<std::size_t>(y)] = {
        static_cast<std::size_t>(std::ceil(bottom)),
        static_cast<std::size_t>(std::min(std::floor(top), lastBin)),
        std::min((top + bottom) / 2, lastBin)};
  }
  return bands;
}

/// Levels in dB, one per pixel row (top first) and column: a row takes the
/// loudest bin within its band of the log axis, or, where bins are wider
/// than rows, the level interpolated at its middle.
std::vector<double> RowLevels(ShortTimeSpectra& spectra, const LogAxis& axis, int rows) {
  const std::size_t columns = spectra.columns();
  const std::vector<RowBand> bands = RowBands(spectra, axis, rows);
  std::vector<double> levels(columns * bands.size());
  for (std::size_t c = 0; c < columns; ++c) {
    const std::vector<double> db = spectra.Column(c);
    for (std::size_t y = 0; y < bands.size(); ++y) {
      const RowBand& band = bands[y];
      double level;
      if (band.first <= band.last) {
        // The loudest bin is taken, not the mean, so a narrow tone stays visible where one row
        // covers many bins. The + 1 is there because max_element's end is exclusive.
        level = *std::max_element(db.begin() + static_cast<std::ptrdiff_t>(band.first),
                                  db.begin() + static_cast<std::ptrdiff_t>(band.last) + 1);
      } else {
        const auto k = static_cast<std::size_t>(band.middle);
        const double frac = band.middle - static_cast<double>(k);
        // A middle of 3.25 gives db[3] plus a quarter of the step to db[4]. The last bin has no
        // neighbour above it and is taken as it is.
        level = k + 1 < db.size() ? db[k] + (db[k + 1] - db[k]) * frac : db[k];
      }
      // Row by row, `columns` values to a row; Image indexes the levels the same way.
      levels[y * columns + c] = level;
    }
  }
  return levels;
}

/// The levels as an image of `columns` x `rows` pixels on `range`.
std::unique_ptr<cairo_surface_t, SurfaceCloser> Image(const std::vector<double>& levels,
                                                      std::size_t columns, int rows,
                                                      const DbRange& range) {
  std::unique_ptr<cairo_surface_t, SurfaceCloser> image(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(columns), rows));
  // Cairo needs a flush before its pixels are written directly and mark_dirty afterwards, or it
  // may use stale contents.
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  // The data pointer is null when cairo could not create the surface; the loop then writes
  // nothing.
  for (int y = 0; y < rows && data != nullptr; ++y) {
    // The stride is in bytes and may exceed four per pixel times the width, so the row is found in
    // bytes before the cast to pixels.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::size_t c = 0; c < columns; ++c) {
      row[c] = Colour(range.Fraction(levels[static_cast<std::size_t>(y) * columns + c]));
    }
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

// `seconds` must be above zero, since tick positions are divided by it; the caller passes 1 for an
// empty render.
void Axes(cairo_t* cr, const Rect& r, const LogAxis& axis, double seconds) {
  canvas::InkColour(cr);
  cairo_set_line_width(cr, 1);
  const double tStep = canvas::NiceStep(seconds, 10);
  // The tolerance keeps the last tick when repeated addition overshoots: 0.1 added three times
  // gives 0.30000000000000004, which is above 0.3.
  for (double t = 0; t <= seconds * (1 + 1e-9); t += tStep) {
    // The half pixel centres a line of width 1 on a pixel, so that it is not smeared over two.
    const double x = std::round(r.x + r.w * t / seconds) + 0.5;
    cairo_move_to(cr, x, r.y + r.h);
    cairo_line_to(cr, x, r.y + r.h + 5);
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof(label), "%g", std::round(t / tStep) * tStep);
    canvas::Text(cr, x, r.y + r.h + 8, label, 0.5, 0);
  }
  for (double f : axis.Ticks()) {
    const double y = std::round(r.y + r.h * (1 - axis.Fraction(f))) + 0.5;
    cairo_move_to(cr, r.x - 5, y);
    cairo_line_to(cr, r.x, y);
    cairo_stroke(cr);
    canvas::Text(cr, r.x - 8, y, canvas::Label(f), 1, 0.5);
  }
  canvas::Text(cr, r.x + r.w / 2, r.y + r.h + 28, "time (s)", 0.5, 0);
  canvas::VerticalText(cr, r.x - 58, r.y + r.h / 2, "frequency (Hz, log scale)");
}

/// The colour bar right of the plot, its dB ticks and its name.
void Legend(cairo_t* cr, const Rect& plot, const DbRange& range) {
  const Rect bar{plot.x + plot.w + 18, plot.y, 16, plot.h};
  // The gradient runs from the bottom edge to the top, which puts stop 0, the quietest colour, at
  // the bottom.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, bar.y + bar.h, 0, bar.y);
  for (const Stop& s : kStops) cairo_pattern_add_color_stop_rgb(gradient, s.at, s.r, s.g, s.b);
  cairo_rectangle(cr, bar.x, bar.y, bar.w, bar.h);
  cairo_set_source(cr, gradient);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this gives up just the one created
  // here.
  cairo_pattern_destroy(gradient);
  canvas::Border(cr, bar);
  canvas::InkColour(cr);
  for (double d = range.bottom; d <= range.top + 1e-9; d += 20) {
    const double y = std::round(bar.y + bar.h * (1 - range.Fraction(d))) + 0.5;
    cairo_move_to(cr, bar.x + bar.w, y);
    cairo_line_to(cr, bar.x + bar.w + 4, y);
    cairo_stroke(cr);
    canvas::Text(cr, bar.x + bar.w + 7, y, canvas::Label(d), 0, 0.5);
  }
  canvas::VerticalText(cr, bar.x + bar.w + 56, bar.y + bar.h / 2, "level (dB re full-scale sine)");
}

}  // namespace

void DrawSpectrogram(cairo_t* cr, const Rect& plot, const std::vector<double>& samples,
                     int sampleRate) {
  // Whole coordinates and sizes let image pixels fall on whole units of the plot, one column and
  // one row to each.
  const Rect r{std::round(plot.x), std::round(plot.y), std::floor(plot.w), std::floor(plot.h)};
  const int rows = static_cast<int>(r.h);
  ShortTimeSpectra spectra(samples, sampleRate, static_cast<std::size_t>(r.w));
  const double seconds = static_cast<double>(samples.size()) / sampleRate;
  const double rate = sampleRate;
  char title[192];
  std::snprintf(title, sizeof(title),
                "spectrogram of the whole %.3g s: Hann window of %zu samples (%.3g ms), every %zu "
                "sample%s (%.3g ms)",
                seconds, spectra.window(), 1000.0 * static_cast<double>(spectra.window()) / rate,
                spectra.hop(), spectra.hop() == 1 ? "" : "s",
                1000.0 * static_cast<double>(spectra.hop()) / rate);
  canvas::InkColour(cr);
  canvas::Text(cr, r.x, r.y - 8, title, 0, 1, 14);
  const LogAxis axis = LogAxis::ForRate(sampleRate);
  canvas::Frame(cr, r);
  // With no columns or no rows `levels` would be empty, and max_element would return an end
  // iterator that must not be read. The frame, title and axes are still drawn.
  if (spectra.columns() > 0 && rows > 0) {
    const std::vector<double> levels = RowLevels(spectra, axis, rows);
    const DbRange range = DbRange::Above(*std::max_element(levels.begin(), levels.end()));
    auto image = Image(levels, spectra.columns(), rows, range);
    cairo_set_source_surface(cr, image.get(), r.x, r.y);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_fill(cr);
    Legend(cr, r, range);
  }
  // Drawn after the image, which would otherwise cover the border's inner edge.
  canvas::Border(cr, r);
  Axes(cr, r, axis, seconds > 0 ? seconds : 1);
}

}  // namespace qhost
