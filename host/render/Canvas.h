// What the picture's panels share: drawing text, frames and grid lines with
// cairo, tick steps and labels, the log-frequency axis and the dB scale.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace qhost::canvas {

inline constexpr double kPi = 3.14159265358979323846;

/// A rectangle in pixels, from its top left corner.
struct Rect {
  double x, y, w, h;
};

/// `text` at (x, y): `alignX` 0 puts its left edge there, 0.5 its middle,
/// 1 its right edge; `alignY` the same from top to bottom. `size` in pixels.
void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX, double alignY,
          double size = 13);
/// `text` centred on (x, y), reading upwards.
void VerticalText(cairo_t* cr, double x, double y, const std::string& text);
/// A panel's background.
void Frame(cairo_t* cr, const Rect& r);
void Border(cairo_t* cr, const Rect& r);
void GridLine(cairo_t* cr, double x0, double y0, double x1, double y1);
/// Sets the colour of axis labels and titles.
void InkColour(cairo_t* cr);

/// A "nice" tick step (1, 2, 2.5 or 5 times a power of ten) for a span,
/// about `want` ticks.
double NiceStep(double span, int want);
/// A tick label: "%g", thousands as "2k".
std::string Label(double v);

/// The picture's frequency axis: logarithmic from `low` (20 Hz, or a tenth
/// of the Nyquist frequency when that is lower) to `high` (Nyquist), in Hz.
struct LogAxis {
  double low;
  double high;

  static LogAxis ForRate(int sampleRate);
  /// Where `f` lies: 0 at `low`, 1 at `high`.
  double Fraction(double f) const;
  /// The frequency at `fraction`.
  double At(double fraction) const;
  /// Ticks at 1, 2 and 5 times each power of ten within the axis.
  std::vector<double> Ticks() const;
};

/// The levels a panel shows, in dB relative to a full-scale sine: from
/// `top` (the loudest level rounded up to 10 dB, from 0 to kCeilingDb)
/// down kSpanDb, no lower than kFloorDb.
struct DbRange {
  static constexpr double kSpanDb = 120;
  static constexpr double kFloorDb = -140;
  static constexpr double kCeilingDb = 400;
  double bottom;
  double top;

  static DbRange Above(double loudest);
  /// Where `db` lies: 0 at `bottom`, 1 at `top`, clamped; NaN at 0.
  double Fraction(double db) const;
};

}  // namespace qhost::canvas
