#include "host/render/SettingReadback.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/Operations.h"
#include "host/reference/PropertyImages.h"

namespace qhost {

namespace {

/// The note position's values, in the order the property holds them.
constexpr const char* kNoteValues[] = {"octave", "semitone", "cents"};

/// How a message names value `component` of property `p`, and the unit
/// after a number of it: the reference's properties by their own words,
/// any other by its name.
std::pair<std::string, const char*> WordsFor(const PropertyInfo& p, std::size_t component) {
  const reference::PropertyShape* shape = reference::FindShape(p.index);
  const bool known = shape != nullptr && p.name == shape->name;
  if (known && p.index == reference::kPropertyPitch && component < std::size(kNoteValues)) {
    return {kNoteValues[component], ""};
  }
  if (known && p.index == reference::kPropertyFrequency) return {p.name, " Hz"};
  if (p.valueSize > 8) return {p.name + " value " + std::to_string(component + 1), ""};
  return {p.name, ""};
}

}  // namespace

std::string ShortestDecimal(double v) {
  // The fewest significant digits that read back as v, and at least those
  // of its whole part below 10^17, so that 20000 is not written 2e+04.
  const double magnitude = std::fabs(v);
  const int whole = magnitude >= 1 && magnitude < 1e17
                        ? static_cast<int>(std::floor(std::log10(magnitude))) + 1
                        : 1;
  char text[40];
  for (int digits = std::max(whole, 1); digits <= 17; ++digits) {
    std::snprintf(text, sizeof(text), "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

std::string DescribeStored(const PropertyInfo& property, std::size_t component, double asked,
                           double stored) {
  const auto [name, unit] = WordsFor(property, component);
  const std::string what = name + " " + ShortestDecimal(asked);
  if (stored == std::floor(asked) || std::isnan(stored)) {
    return what + " is played as " + ShortestDecimal(stored);
  }
  return what + (asked > stored ? " is above" : " is below") + " the module's range; it plays " +
         ShortestDecimal(stored) + unit;
}

std::vector<std::string> SettingReadback::Check(void* effect, const std::string& place,
                                                const std::string& op, const PropertyInfo& p,
                                                const std::vector<double>& asked) {
  // Room for what the property holds, and more for a module that writes
  // more than it registered.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max(p.valueSize, 0)) + 64, 0);
  std::vector<std::string> lines;
  if (ops::GetProperty(effect, p.index, bytes.data()) == 0) return lines;
  for (std::size_t k = 0; k < asked.size(); ++k) {
    double stored = 0;
    if (p.valueSize == 4) {
      int32_t i = 0;
      std::memcpy(&i, bytes.data(), 4);
      stored = i;
    } else {
      std::memcpy(&stored, bytes.data() + 8 * k, 8);
    }
    if (stored == asked[k]) continue;
    std::string line = Report(place, op, p, k, asked[k], stored);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string SettingReadback::Report(const std::string& place, const std::string& op,
                                    const PropertyInfo& p, std::size_t component, double asked,
                                    double stored) {
  if (!reported_.insert({op, p.name, component}).second) return "";
  return place + ": warning: " + op + ": " + DescribeStored(p, component, asked, stored);
}

}  // namespace qhost
