// Frequencies above half the sample rate: a sampled sine cannot hold them
// and sounds at its alias instead, which the tool says, once per operator.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/core/Registration.h"

namespace qhost {

/// The frequency a sine of `frequency` Hz sounds at when sampled at `rate`
/// Hz: folded into 0 .. rate / 2.
double AliasOf(double frequency, double rate);

class NyquistCheck {
 public:
  explicit NyquistCheck(int sampleRate) : rate_(sampleRate) {}

  /// Reads the "Frequency" property of `effect` (where its module registers
  /// it, a double) and, the first time operator `op` plays above half the
  /// sample rate, returns "PLACE: warning: OP: 7325.9 Hz is above half the
  /// sample rate (4000 Hz); it sounds at 674.1 Hz".
  std::optional<std::string> Check(void* effect, const std::vector<PropertyInfo>& properties,
                                   const std::string& place, const std::string& op);

  /// The same for a frequency read back already (Hz).
  std::optional<std::string> Report(double frequency, const std::string& place,
                                    const std::string& op);

 private:
  double rate_;
  std::set<std::string> reported_;
};

}  // namespace qhost
