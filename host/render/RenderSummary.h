// What the tool prints after a render: the file written, its format and
// the pins', the operators in processing order and those heard, the peak
// level and the speed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qhost {

struct RenderSummary {
  std::string output;              ///< the WAV file written
  std::size_t samples = 0;         ///< of each channel
  int sampleRate = 0;              ///< Hz
  std::string format;              ///< the pins' sample format name
  std::string fileFormat;          ///< the file's sample format name
  std::string dither;              ///< what became of the dither (DitherNote), or empty
  int blockSize = 0;               ///< samples
  std::vector<std::string> order;  ///< operators in processing order
  std::vector<std::string> heard;
  int channels = 1;
  std::size_t voices = 0;      ///< the voice's copies (0: no voice)
  std::size_t voicesUsed = 0;  ///< of them, those that played a note
  std::size_t notes = 0;
  double peak = 0;  ///< largest |sample| of the file as written (NaN aside), full scale = 1
  /// The mix's peak before --normalize scaled it (full scale = 1), or 0
  /// where it did not.
  double normalizedFrom = 0;
  double seconds = 0;  ///< wall-clock time the render took

  /// Three lines (four with a voice: "54 notes on 24 of 24 voices"),
  /// each ending in a newline; the last: "peak -6.02 dBFS"
  /// (Dbfs), or "silent: every sample is 0", then "(normalized from
  /// -20.00 dBFS)" where it was, and "rendered in" Duration(seconds).
  std::string Format() const;

  /// `names` joined by `separator`; past kShownNames of them the rest are
  /// only counted ("a, b, ... and 4988 more"), so that the line stays
  /// readable whatever the patch holds.
  static std::string Names(const std::vector<std::string>& names, const std::string& separator);
  static constexpr std::size_t kShownNames = 12;

  /// How many times faster than real time `audioSeconds` of sound took
  /// `wallSeconds` to render: "0.42x real time", "0.0031x real time",
  /// "4.2x real time" (two significant digits below 10), "42x real time",
  /// "1800x real time"; "too fast to measure" when no time passed.
  static std::string Speed(double audioSeconds, double wallSeconds);

  /// A wall-clock time: "2.31 s" from a second on, below it milliseconds
  /// with two significant digits ("230 ms", "4.2 ms", "0.051 ms"), and
  /// "no measurable time" for none.
  static std::string Duration(double seconds);

  /// `v` > 0 with two significant digits in fixed notation ("0.0031",
  /// "4.2"), from 9.5 on as a whole number ("10", "1800").
  static std::string TwoDigits(double v);
};

}  // namespace qhost
