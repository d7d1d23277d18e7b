/*
 * Draws text, panels and lines with cairo and does the arithmetic of the axes, which give a
 * value's place as a fraction and leave the pixels to the caller. Text takes the colour already
 * set on the context, so InkColour or the like comes first. Colours, line widths and font sizes
 * stay set afterwards, except in VerticalText, which restores the context.
 */
#include "host/render/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qhost::canvas {

void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX, double alignY,
          double size) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  // The bearings are taken off so that the ink is aligned, not the pen's origin: width 40, bearing
  // 2 and alignX 0.5 at x = 100 start the pen at 78, and the ink spans 80 to 120.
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

void InkColour(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
}

double NiceStep(double span, int want) {
  const double raw = span / want;
  const double mag = std::pow(10, std::floor(std::log10(raw)));
  // A span of 120 for 8 ticks gives raw 15 and mag 10, so the step is 20.
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (raw <= m * mag) return m * mag;
  }
  return 10 * mag;
}

std::string Label(double v) {
  char buffer[32];
  if (std::fabs(v) >= 1000 && std::fmod(v, 1000) == 0) {
    std::snprintf(buffer, sizeof(buffer), "%gk", v / 1000);
  } else {
    std::snprintf(buffer, sizeof(buffer), "%g", v);
  }
  return buffer;
}

LogAxis LogAxis::ForRate(int sampleRate) {
  const double nyquist = sampleRate / 2.0;
  return {std::min(20.0, nyquist / 10), nyquist};
}

double LogAxis::Fraction(double f) const {
  return std::log(f / low) / std::log(high / low);
}

double LogAxis::At(double fraction) const {
  return low * std::pow(high / low, fraction);
}

std::vector<double> LogAxis::Ticks() const {
  std::vector<double> ticks;
  // Starts at the power of ten at or below `low`: 10 for 20 Hz, whose own tick the range test
  // drops.
  for (double decade = std::pow(10, std::floor(std::log10(low))); decade <= high; decade *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double f = decade * m;
      if (f >= low && f <= high) ticks.push_back(f);
    }
  }
  return ticks;
}

DbRange DbRange::Above(double loudest) {
  double top = std::ceil(loudest / 10) * 10;
  if (!(top >= 0)) top = 0;  // NaN too
  top = std::min(top, kCeilingDb);
  return {std::max(kFloorDb, top - kSpanDb), top};
}

double DbRange::Fraction(double db) const {
  if (!(db > bottom)) return 0;  // NaN too
  return (std::min(db, top) - bottom) / (top - bottom);
}

}  // namespace qhost::canvas
