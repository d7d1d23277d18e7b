// Settings read back: after the renderer sets a property, it reads it back,
// and where the module stored something other than what the patch asked
// (a frequency limited to its range, a note position floored), it says so,
// once per operator, property and value.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/core/Registration.h"

namespace qhost {

/// The words for one value the module changed: "Frequency 20000 is above
/// the module's range; it plays 16267.365 Hz", "semitone 0.7 is played as
/// 0". `component` is the value's position in the property; a value
/// stored floored is "played as", any other change is above or below the
/// range.
std::string DescribeStored(const PropertyInfo& property, std::size_t component, double asked,
                           double stored);

/// The shortest decimal that reads back as `v`.
std::string ShortestDecimal(double v);

class SettingReadback {
 public:
  /// Reads property `p` of `effect` back after it was set to `asked` (one
  /// whole number for a 4-byte property, else doubles); returns a line per
  /// value stored otherwise that was not yet reported for this operator,
  /// property and value: "PLACE: warning: OPERATOR: ...".
  std::vector<std::string> Check(void* effect, const std::string& place, const std::string& op,
                                 const PropertyInfo& p, const std::vector<double>& asked);

  /// The line for one value stored otherwise, as Check words it; empty
  /// when this operator, property and value were reported before.
  std::string Report(const std::string& place, const std::string& op, const PropertyInfo& p,
                     std::size_t component, double asked, double stored);

 private:
  std::set<std::tuple<std::string, std::string, std::size_t>> reported_;
};

}  // namespace qhost
