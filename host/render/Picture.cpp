/*
 * Draws the picture top to bottom on one cairo image surface and saves it as a PNG. DrawPicture
 * lays out three rectangles and hands each, with the shared context and the samples, to the
 * function that draws its panel. The waveform and spectrum panels draw grid and labels first, then
 * the curve clipped to the frame, then the border over both. The PNG goes to OutputFile's
 * temporary path, and only Commit, after a successful write, puts it in place.
 */
#include "host/render/Picture.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host/render/Canvas.h"
#include "host/render/FourierAnalysis.h"
#include "host/render/OutputError.h"
#include "host/render/OutputFile.h"
#include "host/render/TimeFrequencyPanel.h"

namespace qhost {

namespace {

using canvas::DbRange;
using canvas::LogAxis;
using canvas::Rect;

/// The magnitude spectrum's window: the first this many samples.
constexpr std::size_t kSpectrumSamples = std::size_t{1} << 16;

// Lets a unique_ptr drop the surface's reference on every way out, exceptions included.
struct SurfaceCloser {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

/// The waveform of the first `ms` milliseconds, with its title above.
void Waveform(cairo_t* cr, const Rect& r, const std::vector<double>& samples, int rate, double ms) {
  canvas::InkColour(cr);
  canvas::Text(cr, r.x, r.y - 8, "waveform, first " + canvas::Label(ms) + " ms", 0, 1, 14);
  canvas::Frame(cr, r);
  // One sample more than the span needs, so that the line reaches the right edge: 10 ms at 48000
  // Hz gives 480 + 1, and sample 480 lies at exactly 10 ms. A shorter signal just ends earlier.
  const std::size_t n =
      std::min(samples.size(), static_cast<std::size_t>(std::ceil(ms * rate / 1000.0)) + 1);
  double peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An infinity or NaN would make the axis range useless; such samples are drawn as 0 further
    // down.
    if (std::isfinite(samples[i])) peak = std::max(peak, std::fabs(samples[i]));
  }
  // The axis spans at least full scale, so quiet signals look quiet. A louder peak is rounded up
  // to the next tenth: 1.23 gives ceil(12.3) / 10 = 1.3.
  const double range = peak > 1 ? std::ceil(peak * 10) / 10 : 1.0;
  auto px = [&](double t) { return r.x + r.w * (t / ms); };
  // Pixel y grows downwards: v = range lands on the top edge, 0 in the middle and -range on the
  // bottom.
  auto py = [&](double v) { return r.y + r.h * (0.5 - 0.5 * v / range); };

  const double tStep = canvas::NiceStep(ms, 10);
  // The steps add up rounding errors, and the small margin keeps the last grid line from being
  // lost to them.
  for (double t = 0; t <= ms + 1e-9; t += tStep) {
    canvas::GridLine(cr, px(t), r.y, px(t), r.y + r.h);
    canvas::InkColour(cr);
    canvas::Text(cr, px(t), r.y + r.h + 6, canvas::Label(t), 0.5, 0);
  }
  const double vStep = canvas::NiceStep(2 * range, 8);
  for (double v = -range; v <= range + 1e-9; v += vStep) {
    // Rounding to thousandths for the label hides what the repeated additions leave behind, such
    // as a tiny non-zero value at the centre line.
    canvas::GridLine(cr, r.x, py(v), r.x + r.w, py(v));
    canvas::InkColour(cr);
    canvas::Text(cr, r.x - 8, py(v), canvas::Label(std::round(v * 1000) / 1000), 1, 0.5);
  }
  canvas::Text(cr, r.x + r.w / 2, r.y + r.h + 26, "time (ms)", 0.5, 0);
  canvas::VerticalText(cr, r.x - 58, r.y + r.h / 2, "amplitude (full scale = 1)");

  // Clipping cuts off the part of the line that leads to a last sample beyond the right edge; save
  // and restore keep the clip, colour and line settings from reaching later drawing.
  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.1, 0.35, 0.75);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = std::isfinite(samples[i]) ? samples[i] : 0.0;
    const double x = px(1000.0 * static_cast<double>(i) / rate);
    if (i == 0) {
      cairo_move_to(cr, x, py(v));
    } else {
      cairo_line_to(cr, x, py(v));
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
  canvas::Border(cr, r);
}

/// The title of the spectrum of the first `size` samples, zero-padded to
/// `fftSize`: its stretch, its window and its bins.
std::string SpectrumTitle(std::size_t size, std::size_t fftSize, int rate) {
  char title[192];
  const double seconds = static_cast<double>(size) / rate;
  // With no spectrum, fftSize is 0 and the bin width is given as 0 instead of dividing by it. For
  // 65536 points at 48000 Hz it is about 0.732 Hz.
  const double binHz = fftSize > 0 ? static_cast<double>(rate) / static_cast<double>(fftSize) : 0;
  if (fftSize > size) {
    std::snprintf(title, sizeof(title),
                  "magnitude spectrum, first %.3g s: Hann window of %zu samples, zero-padded "
                  "to %zu (%.3g Hz bins)",
                  seconds, size, fftSize, binHz);
  } else {
    std::snprintf(title, sizeof(title),
                  "magnitude spectrum, first %.3g s: Hann window of %zu samples (%.3g Hz bins)",
                  seconds, size, binHz);
  }
  return title;
}

/// The magnitude spectrum's grid and labels.
void SpectrumAxes(cairo_t* cr, const Rect& r, const LogAxis& axis, const DbRange& range) {
  for (double f : axis.Ticks()) {
    const double x = r.x + r.w * axis.Fraction(f);
    canvas::GridLine(cr, x, r.y, x, r.y + r.h);
    canvas::InkColour(cr);
    canvas::Text(cr, x, r.y + r.h + 6, canvas::Label(f), 0.5, 0);
  }
  // Grid lines lie 20 dB apart, counted up from the bottom of the range.
  for (double d = range.bottom; d <= range.top + 1e-9; d += 20) {
    const double y = r.y + r.h * (1 - range.Fraction(d));
    canvas::GridLine(cr, r.x, y, r.x + r.w, y);
    canvas::InkColour(cr);
    canvas::Text(cr, r.x - 8, y, canvas::Label(d), 1, 0.5);
  }
  canvas::Text(cr, r.x + r.w / 2, r.y + r.h + 26, "frequency (Hz, log scale)", 0.5, 0);
  canvas::VerticalText(cr, r.x - 58, r.y + r.h / 2, "magnitude (dB re full-scale sine)");
}

/// One level per pixel column of `columns`: the loudest bin that falls in
/// it, so that narrow peaks survive at any width; columns narrower than the
/// bin spacing (low frequencies) repeat the level left of them.
std::vector<double> SpectrumColumns(const std::vector<double>& db, int rate, const LogAxis& axis,
                                    int columns, double floor) {
  // The bins run from 0 Hz to half the rate, both included, so 32769 levels mean a transform of
  // 65536. The caller must pass at least two levels, or this size is no valid divisor.
  const std::size_t fftSize = (db.size() - 1) * 2;
  const double binHz = static_cast<double>(rate) / static_cast<double>(fftSize);
  // The huge negative start marks a column that no bin has reached; the loop at the end looks for
  // it.
  std::vector<double> column(static_cast<std::size_t>(columns), -1e300);
  // Bin 0 is left out, since 0 Hz has no place on a logarithmic axis.
  for (std::size_t k = 1; k < db.size(); ++k) {
    const double f = static_cast<double>(k) * binHz;
    if (f < axis.low || f > axis.high) continue;
    // A bin at the very top of the axis has fraction 1 and would index one past the end, so it is
    // clamped into the last column.
    const int c = std::clamp(static_cast<int>(axis.Fraction(f) * columns), 0, columns - 1);
    column[static_cast<std::size_t>(c)] = std::max(column[static_cast<std::size_t>(c)], db[k]);
  }
  // Columns left of the first bin have no level to repeat and take the floor.
  double last = floor;
  for (double& c : column) {
    if (c < -1e299) c = last;
    last = c;
  }
  return column;
}

/// The magnitude spectrum of the first kSpectrumSamples, with its title.
void Spectrum(cairo_t* cr, const Rect& r, const std::vector<double>& samples, int rate) {
  const std::size_t size = std::min(samples.size(), kSpectrumSamples);
  const std::vector<double> db = MagnitudeSpectrumDb(samples, size);
  canvas::InkColour(cr);
  // Inverts the bin count to get the transform's size, with 0 standing for an empty result.
  const std::size_t fftSize = db.empty() ? 0 : (db.size() - 1) * 2;
  canvas::Text(cr, r.x, r.y - 8, SpectrumTitle(size, fftSize, rate), 0, 1, 14);
  canvas::Frame(cr, r);
  const LogAxis axis = LogAxis::ForRate(rate);
  const DbRange range =
      DbRange::Above(db.empty() ? DbRange::kFloorDb : *std::max_element(db.begin(), db.end()));
  SpectrumAxes(cr, r, axis, range);
  // Without at least two levels there is no curve; the panel still shows its title, axes and
  // border.
  if (db.size() < 2) {
    canvas::Border(cr, r);
    return;
  }
  // One column per whole pixel: the default width of 1200 leaves 1200 - 90 - 30 = 1080.
  const int columns = static_cast<int>(r.w);
  const std::vector<double> column = SpectrumColumns(db, rate, axis, columns, range.bottom);
  auto py = [&](double d) { return r.y + r.h * (1 - range.Fraction(d)); };

  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  // The filled shape starts and ends on the bottom edge, so that it covers the area under the
  // curve.
  cairo_move_to(cr, r.x, r.y + r.h);
  for (int c = 0; c < columns; ++c) {
    cairo_line_to(cr, r.x + c, py(column[static_cast<std::size_t>(c)]));
  }
  cairo_line_to(cr, r.x + r.w, r.y + r.h);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.85, 0.35, 0.1, 0.18);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.8, 0.3, 0.05);
  cairo_set_line_width(cr, 1.3);
  // cairo_fill has consumed the path, so the curve is traced again, this time without the sides
  // and bottom, which should not be stroked.
  for (int c = 0; c < columns; ++c) {
    const double y = py(column[static_cast<std::size_t>(c)]);
    if (c == 0) {
      cairo_move_to(cr, r.x, y);
    } else {
      cairo_line_to(cr, r.x + c, y);
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
  canvas::Border(cr, r);
}

}  // namespace

void DrawPicture(const std::string& path, const std::vector<double>& samples, int sampleRate,
                 const PictureOptions& options) {
  // Comes first so that an unusable path throws before any drawing; if something later throws, its
  // destructor removes the temporary file.
  OutputFile file(path);
  const int w = options.width;
  const int h = options.height;
  std::unique_ptr<cairo_surface_t, SurfaceCloser> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  // Declared after the surface, so it is destroyed before it.
  std::unique_ptr<cairo_t, ContextCloser> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  cairo_set_source_rgb(cr, 0.05, 0.05, 0.1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  canvas::Text(cr, w / 2.0, 16, options.title, 0.5, 0, 17);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  // Three panels, each with its title above and its axis labels below; the
  // spectrogram, which carries the most, is the tallest.
  constexpr double kTop = 60, kGap = 80, kBottom = 50, kLeft = 90, kRight = 30;
  // The height left for the plots themselves: at the default 1130 it is 1130 - 60 - 160 - 50 =
  // 860, shared as 223.6, 258 and 378.4. The three shares must add up to 1 to keep the bottom
  // margin.
  const double plots = h - kTop - 2 * kGap - kBottom;
  const double width = w - kLeft - kRight;
  const Rect wave{kLeft, kTop, width, 0.26 * plots};
  const Rect spectrum{kLeft, wave.y + wave.h + kGap, width, 0.30 * plots};
  // Narrower than the others by the width of its legend, which needs room on the right.
  const Rect spectrogram{kLeft, spectrum.y + spectrum.h + kGap, width - kSpectrogramLegendWidth,
                         0.44 * plots};
  Waveform(cr, wave, samples, sampleRate, options.waveformMs);
  Spectrum(cr, spectrum, samples, sampleRate);
  DrawSpectrogram(cr, spectrogram, samples, sampleRate);

  cairo_surface_flush(surface.get());
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), file.tempPath().c_str());
  if (status != CAIRO_STATUS_SUCCESS) throw OutputError(path, cairo_status_to_string(status));
  file.Commit();
}

}  // namespace qhost

// Text drawing makes fontconfig build process-wide caches that it keeps
// until exit by design. Under LeakSanitizer they would read as leaks of
// every program that draws a picture, so they are suppressed here (the hook
// is only consulted when the sanitizer runtime is linked in).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
// Keeps the sanitizer from printing the list of suppressions it matched. Like the hook above, it
// needs C linkage and default visibility for the runtime to find it by name.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
