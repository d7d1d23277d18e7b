#include "host/patch/SettingRange.h"

#include <cmath>
#include <cstdio>

namespace qhost {

bool SettingRange::Admits(double value) const {
  const bool aboveLow = lowExcluded ? value > low : value >= low;
  return aboveLow && value <= high && (!whole || value == std::floor(value));
}

std::string SettingRange::Describe() const {
  const std::string kind = whole ? "a whole number" : "a number";
  if (lowExcluded) return kind + " > " + SettingText(low) + " and <= " + SettingText(high);
  return kind + " from " + SettingText(low) + " to " + SettingText(high);
}

std::string SettingText(double value) {
  // 15 significant digits: whole numbers up to 10^15 without an exponent,
  // and decimal fractions as written.
  char text[32];
  std::snprintf(text, sizeof(text), "%.15g", value);
  return text;
}

}  // namespace qhost
