/*
 * Builds the text report of a finished render from fields its caller has filled in. Format
 * assembles the lines, shortening long operator lists through Names and wording the elapsed time
 * through Duration and Speed, which share the rounding in TwoDigits. Format changes no field and
 * the helpers are static, so each can be called alone.
 */
#include "host/render/RenderSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/render/OutputLevel.h"

namespace qhost {

std::string RenderSummary::Format() const {
  // A rate of 0 counts as no audio instead of dividing by zero; Speed then answers "0x real time"
  // for a measurable time.
  const double audio = sampleRate > 0 ? static_cast<double>(samples) / sampleRate : 0.0;
  char line[512];
  std::string out;
  const std::string note = dither.empty() ? "" : " (" + dither + ")";
  const char* stereo = channels == 2 ? "stereo, " : "";
  std::snprintf(line, sizeof(line), ": %.3f s, %d Hz, %s%s file%s from %s pins, blocks of %d\n",
                audio, sampleRate, stereo, fileFormat.c_str(), note.c_str(), format.c_str(),
                blockSize);
  // The path stays outside the fixed buffer, so a long one cannot cut the line short.
  out += "wrote " + output + line;
  out += "  operators in processing order: " + Names(order, " -> ") +
         "; heard: " + Names(heard, ", ") + "\n";
  if (voices > 0) {
    out += "  " + std::to_string(notes) + (notes == 1 ? " note" : " notes") + " on " +
           std::to_string(voicesUsed) + " of " + std::to_string(voices) + " voices\n";
  }
  out += peak > 0 ? "  peak " + Dbfs(peak) : std::string("  silent: every sample is 0");
  if (normalizedFrom > 0) out += " (normalized from " + Dbfs(normalizedFrom) + ")";
  return out + "; rendered in " + Duration(seconds) + " (" + Speed(audio, seconds) + ")\n";
}

std::string RenderSummary::Names(const std::vector<std::string>& names,
                                 const std::string& separator) {
  std::string out;
  const std::size_t shown = std::min(names.size(), kShownNames);
  for (std::size_t i = 0; i < shown; ++i) out += (i == 0 ? "" : separator) + names[i];
  if (shown < names.size()) {
    out += separator + "... and " + std::to_string(names.size() - shown) + " more";
  }
  return out;
}

std::string RenderSummary::Speed(double audioSeconds, double wallSeconds) {
  const double factor = audioSeconds / wallSeconds;
  // The negated test also catches a NaN time, which `wallSeconds <= 0` would let through.
  if (!(wallSeconds > 0) || !std::isfinite(factor)) return "too fast to measure";
  // Zero must stop here, since TwoDigits takes a logarithm.
  if (factor <= 0) return "0x real time";
  return TwoDigits(factor) + "x real time";
}

std::string RenderSummary::Duration(double seconds) {
  if (!(seconds > 0)) return "no measurable time";
  char text[64];
  if (seconds >= 1) {
    std::snprintf(text, sizeof(text), "%.2f s", seconds);
    return text;
  }
  return TwoDigits(seconds * 1000) + " ms";
}

std::string RenderSummary::TwoDigits(double v) {
  char text[64];
  if (v >= 9.5) {
    std::snprintf(text, sizeof(text), "%.0f", v);
    return text;
  }
  // As many decimals as the first digit's place needs, fixed notation
  // (never an exponent).
  int decimals = 1 - static_cast<int>(std::floor(std::log10(v)));
  // For 0.0031 the floor is -3, giving 4 decimals; 4.2 gets 1. Below 1e-14 the cap leaves fewer
  // than two digits.
  decimals = std::clamp(decimals, 1, 15);
  std::snprintf(text, sizeof(text), "%.*f", decimals, v);
  // Rounding may carry into a new digit (0.0996 -> 0.100): one decimal less.
  if (decimals > 1 && std::fabs(std::strtod(text, nullptr)) >= std::pow(10.0, 2 - decimals)) {
    // 0.0996 starts with 3 decimals and prints "0.100"; that reaches 10^-1, so 2 decimals give
    // "0.10".
    std::snprintf(text, sizeof(text), "%.*f", decimals - 1, v);
  }
  return text;
}

}  // namespace qhost
