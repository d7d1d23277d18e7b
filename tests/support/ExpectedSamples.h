// The oscillator's expected output, sample by sample: the reference's
// argument and stores (host/reference) with the module's own scalar sine
// (plugin/dsp/Sine.h), the definition of the bits every build renders,
// itself checked against MPFR by sine_accuracy_tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/reference/Oscillator.h"
#include "host/reference/SampleConversions.h"
#include "plugin/dsp/Sine.h"

namespace qtest {

/// The module's store of the product v (the sine times the amplitude) in
/// sample type T.
template <class T>
T StoredAs(double v) {
  namespace ref = qhost::reference;
  if constexpr (std::is_same_v<T, int16_t>) {
    return ref::StoreInt16(v);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return ref::StoreInt32(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return ref::StoreFloat32(v);
  } else {
    return v;
  }
}

/// The sample at counter value `counter` (rate in Hz, frequency in Hz,
/// phase in radians), from the reference's argument and store and the
/// module's own sine.
template <class T>
T Expected(uint32_t counter, int32_t rate, double frequency, T phase, T ampl) {
  const double arg = qhost::reference::Argument(static_cast<int32_t>(counter), rate, frequency,
                                                static_cast<double>(phase));
  return StoredAs<T>(quivlet::dsp::Sin(arg) * static_cast<double>(ampl));
}

/// Same bits (NaN included) for floats, same value for integers.
template <class T>
::testing::AssertionResult SameSample(T actual, T expected) {
  if (std::memcmp(&actual, &expected, sizeof(T)) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << +actual << ", expected " << +expected;
}

}  // namespace qtest
