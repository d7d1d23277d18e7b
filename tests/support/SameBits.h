// Two renders compared bit for bit, NaN payloads and signs of zero
// included, naming the first sample that differs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qtest {

inline ::testing::AssertionResult SameBits(const std::vector<double>& a,
                                           const std::vector<double>& b) {
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure() << a.size() << " samples against " << b.size();
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
      return ::testing::AssertionFailure()
             << "sample " << i << ": " << a[i] << " against " << b[i] << " (of " << a.size() << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qtest
