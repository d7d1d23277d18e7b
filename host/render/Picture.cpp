#include "host/render/Picture.h"

#include <cairo.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "host/render/OutputFile.h"

namespace qhost {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFloorDb = -140;

struct Rect {
  double x, y, w, h;
};

struct SurfaceCloser {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

std::string Label(double v) {
  char buffer[32];
  if (std::fabs(v) >= 1000 && std::fmod(v, 1000) == 0) {
    std::snprintf(buffer, sizeof(buffer), "%gk", v / 1000);
  } else {
    std::snprintf(buffer, sizeof(buffer), "%g", v);
  }
  return buffer;
}

void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX, double alignY,
          double size = 13) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  cairo_move_to(cr, x - ext.width * alignX - ext.x_bearing,
                y - ext.height * alignY - ext.y_bearing);
  cairo_show_text(cr, text.c_str());
}

void VerticalText(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -kPi / 2);
  Text(cr, 0, 0, text, 0.5, 0.5);
  cairo_restore(cr);
}

void Frame(cairo_t* cr, const Rect& r) {
  cairo_set_source_rgb(cr, 0.98, 0.98, 0.99);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_fill(cr);
}

void Border(cairo_t* cr, const Rect& r) {
  cairo_set_source_rgb(cr, 0.25, 0.25, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
  cairo_stroke(cr);
}

void GridLine(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_set_source_rgb(cr, 0.85, 0.86, 0.9);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, std::round(x0) + 0.5, std::round(y0) + 0.5);
  cairo_line_to(cr, std::round(x1) + 0.5, std::round(y1) + 0.5);
  cairo_stroke(cr);
}

/// A "nice" tick step for a span, about `want` ticks.
double NiceStep(double span, int want) {
  const double raw = span / want;
  const double mag = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (raw <= m * mag) return m * mag;
  }
  return 10 * mag;
}

void Waveform(cairo_t* cr, const Rect& r, const std::vector<double>& samples, int rate, double ms) {
  Frame(cr, r);
  const std::size_t n =
      std::min(samples.size(), static_cast<std::size_t>(std::ceil(ms * rate / 1000.0)) + 1);
  double peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(samples[i])) peak = std::max(peak, std::fabs(samples[i]));
  }
  const double range = peak > 1 ? std::ceil(peak * 10) / 10 : 1.0;
  auto px = [&](double t) { return r.x + r.w * (t / ms); };
  auto py = [&](double v) { return r.y + r.h * (0.5 - 0.5 * v / range); };

  cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
  const double tStep = NiceStep(ms, 10);
  for (double t = 0; t <= ms + 1e-9; t += tStep) {
    GridLine(cr, px(t), r.y, px(t), r.y + r.h);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
    Text(cr, px(t), r.y + r.h + 6, Label(t), 0.5, 0);
  }
  const double vStep = NiceStep(2 * range, 8);
  for (double v = -range; v <= range + 1e-9; v += vStep) {
    GridLine(cr, r.x, py(v), r.x + r.w, py(v));
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
    Text(cr, r.x - 8, py(v), Label(std::round(v * 1000) / 1000), 1, 0.5);
  }
  Text(cr, r.x + r.w / 2, r.y + r.h + 26, "time (ms)", 0.5, 0);
  VerticalText(cr, r.x - 58, r.y + r.h / 2, "amplitude (full scale = 1)");

  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.1, 0.35, 0.75);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  bool started = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = std::isfinite(samples[i]) ? samples[i] : 0.0;
    const double x = px(1000.0 * static_cast<double>(i) / rate);
    if (!started) {
      cairo_move_to(cr, x, py(v));
      started = true;
    } else {
      cairo_line_to(cr, x, py(v));
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
  Border(cr, r);
}

void Spectrum(cairo_t* cr, const Rect& r, const std::vector<double>& samples, int rate) {
  Frame(cr, r);
  const std::size_t size = std::min<std::size_t>(samples.size(), 1 << 16);
  const std::vector<double> db = MagnitudeSpectrumDb(samples, size);
  const std::size_t bins = db.size();
  const double nyquist = rate / 2.0;
  const double fLow = std::min(20.0, nyquist / 10);
  const double fHigh = nyquist;
  double top = kFloorDb;
  for (double d : db) top = std::max(top, d);
  const double dbTop = std::max(0.0, std::ceil(top / 10) * 10);
  const double dbBottom = std::max(kFloorDb, dbTop - 120);
  auto px = [&](double f) { return r.x + r.w * std::log(f / fLow) / std::log(fHigh / fLow); };
  auto py = [&](double d) {
    return r.y + r.h * (dbTop - std::clamp(d, dbBottom, dbTop)) / (dbTop - dbBottom);
  };

  // Frequency grid: 1, 2, 5 per decade.
  for (double decade = 1; decade <= fHigh; decade *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double f = decade * m;
      if (f < fLow || f > fHigh) continue;
      GridLine(cr, px(f), r.y, px(f), r.y + r.h);
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
      Text(cr, px(f), r.y + r.h + 6, Label(f), 0.5, 0);
    }
  }
  for (double d = dbBottom; d <= dbTop + 1e-9; d += 20) {
    GridLine(cr, r.x, py(d), r.x + r.w, py(d));
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
    Text(cr, r.x - 8, py(d), Label(d), 1, 0.5);
  }
  Text(cr, r.x + r.w / 2, r.y + r.h + 26, "frequency (Hz, log scale)", 0.5, 0);
  VerticalText(cr, r.x - 58, r.y + r.h / 2, "magnitude (dB re full-scale sine)");
  if (bins < 2) {
    Border(cr, r);
    return;
  }

  // One point per pixel column: the loudest bin that falls in it, so that
  // narrow peaks survive at any width.
  const std::size_t fftSize = (bins - 1) * 2;
  const double binHz = static_cast<double>(rate) / static_cast<double>(fftSize);
  const int columns = static_cast<int>(r.w);
  std::vector<double> column(static_cast<std::size_t>(columns), -1e300);
  for (std::size_t k = 1; k < bins; ++k) {
    const double f = static_cast<double>(k) * binHz;
    if (f < fLow || f > fHigh) continue;
    const int c = std::clamp(static_cast<int>(px(f) - r.x), 0, columns - 1);
    column[static_cast<std::size_t>(c)] = std::max(column[static_cast<std::size_t>(c)], db[k]);
  }
  // Columns below the bin spacing (low frequencies) get no bin: interpolate.
  double last = dbBottom;
  for (double& c : column) {
    if (c < -1e299) c = last;
    last = c;
  }

  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  cairo_move_to(cr, r.x, r.y + r.h);
  for (int c = 0; c < columns; ++c)
    cairo_line_to(cr, r.x + c, py(column[static_cast<std::size_t>(c)]));
  cairo_line_to(cr, r.x + r.w, r.y + r.h);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.85, 0.35, 0.1, 0.18);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.8, 0.3, 0.05);
  cairo_set_line_width(cr, 1.3);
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
  Border(cr, r);
}

}  // namespace

std::vector<double> MagnitudeSpectrumDb(const std::vector<double>& samples, std::size_t size) {
  size = std::min(size, samples.size());
  if (size < 2) return {};
  std::size_t n = 1;
  while (n < size) n *= 2;
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  if (in == nullptr || out == nullptr) {
    fftw_free(in);
    fftw_free(out);
    throw std::runtime_error("out of memory for the spectrum");
  }
  fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  double windowSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double w = 0;
    if (i < size) {
      w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(size - 1));
    }
    const double v = i < size && std::isfinite(samples[i]) ? samples[i] : 0.0;
    in[i] = v * w;
    windowSum += w;
  }
  fftw_execute(plan);
  std::vector<double> db(n / 2 + 1);
  for (std::size_t k = 0; k < db.size(); ++k) {
    // A full-scale sine gives a peak of windowSum / 2.
    const double mag = std::hypot(out[k][0], out[k][1]) * 2 / windowSum;
    db[k] = 20 * std::log10(std::max(mag, 1e-20));
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return db;
}

void DrawPicture(const std::string& path, const std::vector<double>& samples, int sampleRate,
                 const PictureOptions& options) {
  OutputFile file(path);
  const int w = options.width;
  const int h = options.height;
  std::unique_ptr<cairo_surface_t, SurfaceCloser> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  std::unique_ptr<cairo_t, ContextCloser> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  cairo_set_source_rgb(cr, 0.05, 0.05, 0.1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  Text(cr, w / 2.0, 16, options.title, 0.5, 0, 17);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  const double left = 90, right = 30;
  const double panelH = (h - 50 - 2 * 70) / 2.0;
  const Rect wave{left, 60, w - left - right, panelH};
  const Rect entry{left, 60 + panelH + 80, w - left - right, panelH};
  Text(cr, wave.x, wave.y - 8, "waveform, first " + Label(options.waveformMs) + " ms", 0, 1, 14);
  const double seconds =
      std::min<double>(static_cast<double>(samples.size()), 1 << 16) / sampleRate;
  char specTitle[96];
  std::snprintf(specTitle, sizeof(specTitle), "magnitude spectrum, first %.2f s (Hann window)",
                seconds);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.1);
  Text(cr, entry.x, entry.y - 8, specTitle, 0, 1, 14);

  Waveform(cr, wave, samples, sampleRate, options.waveformMs);
  Spectrum(cr, entry, samples, sampleRate);

  cairo_surface_flush(surface.get());
  if (cairo_surface_write_to_png(surface.get(), file.tempPath().c_str()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write '" + path + "'");
  }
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
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
