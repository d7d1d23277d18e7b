/*
 * Warns of operators playing above half the sample rate: Check reads the frequency from the effect
 * and hands it to Report, which judges it, works out the alias and remembers the operator.
 */
#include "host/render/NyquistCheck.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/core/Operations.h"
#include "host/reference/PropertyImages.h"
#include "host/render/SettingReadback.h"

namespace qhost {

double AliasOf(double frequency, double rate) {
  // fmod drops whole multiples of the rate, and the upper half is then mirrored: at 8000 Hz,
  // 7325.9 gives 674.1 and 9000 gives 1000.
  const double folded = std::fmod(std::fabs(frequency), rate);
  return folded > rate / 2 ? rate - folded : folded;
}

std::optional<std::string> NyquistCheck::Check(void* effect,
                                               const std::vector<PropertyInfo>& properties,
                                               const std::string& place, const std::string& op) {
  const PropertyInfo* p =
      FindProperty(properties, reference::FindShape(reference::kPropertyFrequency)->name);
  if (p == nullptr || p->valueSize != 8 || reported_.count(op) != 0) return std::nullopt;
  // Room for a module that writes more than it registered.
  std::array<uint8_t, 72> bytes{};
  if (ops::GetProperty(effect, p->index, bytes.data()) == 0) return std::nullopt;
  double frequency = 0;
  std::memcpy(&frequency, bytes.data(), 8);
  return Report(frequency, place, op);
}

std::optional<std::string> NyquistCheck::Report(double frequency, const std::string& place,
                                                const std::string& op) {
  // The negated comparison also turns away NaN, while infinity needs the second test. Nothing is
  // recorded on this path, so an operator that later rises above the limit is still reported;
  // exactly half the rate gives no warning.
  if (!(std::fabs(frequency) > rate_ / 2) || !std::isfinite(frequency) ||
      reported_.count(op) != 0) {
    return std::nullopt;
  }
  reported_.insert(op);
  char alias[32];
  std::snprintf(alias, sizeof(alias), "%.7g", AliasOf(frequency, rate_));
  return place + ": warning: " + op + ": " + ShortestDecimal(frequency) +
         " Hz is above half the sample rate (" + ShortestDecimal(rate_ / 2) +
         " Hz); it sounds at " + alias + " Hz";
}

}  // namespace qhost
