// The values a numeric setting of a render admits, and how they are put in
// words, so that a patch and the command line refuse the same values with
// the same message.
#pragma once

#include <string>

namespace qhost {

struct SettingRange {
  double low = 0;
  double high = 0;
  bool lowExcluded = false;  ///< `low` itself is refused
  bool whole = false;        ///< only whole numbers

  /// Whether `value` is within the range (never NaN).
  bool Admits(double value) const;

  /// The range in words, to follow "must be": "a whole number from 1 to
  /// 64", "a number > 0 and <= 60", "a number from -0.5 to 0.5".
  std::string Describe() const;
};

/// A setting's value as help and messages write it: "1000000", "2", "0.1".
std::string SettingText(double value);

}  // namespace qhost
