/*
 * Reports and sets output level. Dbfs turns a linear level into text, and ClipWarning quotes the
 * mix's peak through it. NormalizePeak takes two passes, since the divisor is known only once the
 * whole signal has been searched.
 */
#include "host/render/OutputLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/reference/ReferenceLogPow.h"

namespace qhost {

std::string Dbfs(double level) {
  const double db = 20 * reference::Ln(level) / reference::Ln(10);  // +inf for an infinity
  char text[48];
  // The + flag makes the sign always the first character, so text + 1 below skips it: level 1
  // prints "+0.00", level 0.5 prints "-6.02".
  std::snprintf(text, sizeof(text), "%+.2f", db);
  // Within half a hundredth of 0 dB either way it reads as full scale.
  if (std::string(text + 1) == "0.00") return "0.00 dBFS";
  return std::string(text) + " dBFS";
}

double NormalizePeak(std::vector<double>& samples, double dbfs) {
  double peak = 0;
  for (double x : samples) {
    // An infinite peak would scale the finite samples to 0, so non-finite ones stay out of the
    // search.
    if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
  }
  // Silence has no peak to divide by.
  if (peak == 0) return 0;
  const double target = reference::Pow(10, dbfs / 20);
  // x / peak is at most 1 in magnitude, and exactly 1 at the peak.
  for (double& x : samples) x = x / peak * target;
  return peak;
}

std::optional<std::string> ClipWarning(const WrittenWav& written, std::size_t samples,
                                       FileFormat format) {
  if (written.beyond == 0) return std::nullopt;
  const FileFormatInfo& info = FileInfo(format);
  const std::string count = std::to_string(written.beyond) + " of " + std::to_string(samples) +
                            (samples == 1 ? " sample" : " samples");
  const std::string peak = "the mix peaks at " + Dbfs(written.peak);
  const std::string remedy = "; lower --gain or use --normalize";
  if (info.isInteger) {
    return "warning: " + count + " clipped (" + peak + ", above the " + info.name +
           " file's full scale)" + remedy;
  }
  return "warning: " + count + " beyond full scale (" + peak + "): the " + info.name +
         " file keeps them, but they clip where played or converted to integers" + remedy;
}

}  // namespace qhost
