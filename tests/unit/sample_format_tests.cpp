// The sample conversions, in process: values a host cannot make the effect
// produce through its inputs (float overflow, int32 beyond range), and each
// kernel build's vector store against the per-sample conversions it must
// equal.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "plugin/dsp/KernelIsa.h"
#include "plugin/dsp/SampleFormat.h"
#include "plugin/dsp/SampleStore.h"
#include "plugin/dsp/SampleStoreAvx512.h"
#include "tests/support/KernelBuilds.h"

namespace {

using quivlet::dsp::KernelIsa;
using quivlet::dsp::ToFloat32;
using quivlet::dsp::ToInt16;
using quivlet::dsp::ToInt32;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kFInf = std::numeric_limits<float>::infinity();
constexpr double kOverflow = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128

// Casting a double to int32_t is undefined in C++ when the truncated value is out of range or the
// input is NaN, so the cases sit on both sides of each edge: -2147483648.9 still truncates to
// INT32_MIN, while -2147483649.0 is the first integer below the range and must saturate.
// 2147483646.9 giving 2147483646 tells truncation from rounding.
TEST(SampleConversion, Int32TruncatesSaturatesAndMapsNaNToZero) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.99, 0},
      {-0.99, 0},
      {908.97, 908},
      {-756.8, -756},
      {2147483646.9, 2147483646},
      {2147483647.0, INT32_MAX},
      {2147483647.5, INT32_MAX},
      {2147483648.0, INT32_MAX},
      {1e300, INT32_MAX},
      {kInf, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {-1e300, INT32_MIN},
      {-kInf, INT32_MIN},
      {kNaN, 0},
      {-kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInt32(c.in), c.out) << c.in;
}

// Values beyond int16 wrap instead of clamping to its limits: 32768.0 becomes 0x00008000, whose
// low half reads as -32768, and -32769.0 becomes 0xFFFF7FFF, which gives 32767. Saturation applies
// at the int32 step, so -1e300 passes through 0x80000000 and ends as 0.
TEST(SampleConversion, Int16KeepsTheLow16BitsOfTheInt32) {
  const struct {
    double in;
    int16_t out;
  } cases[] = {
      {32767.9, 32767},  {32768.0, -32768}, {-32768.0, -32768},
      {-32769.0, 32767}, {65537.5, 1},      {1e300, -1},  // INT32_MAX = 0x7FFFFFFF: low bits 0xFFFF
      {-1e300, 0},       {kNaN, 0},         {-5.5, -5},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInt16(c.in), c.out) << c.in;
}

TEST(SampleConversion, Float32RoundsToNearestAndOverflowsAsIeee) {
  // The largest double that still rounds down to FLT_MAX; the next one up is the tie, which goes
  // to infinity.
  const double justBelowOverflow = std::nextafter(kOverflow, 0.0);
  const struct {
    double in;
    float out;
  } cases[] = {
      {1.0, 1.0f},
      {0.1, 0.1f},
      {1.0 + 0x1p-24, 1.0f},  // tie, to even
      {1.0 + 0x1p-24 + 0x1p-50, std::nextafter(1.0f, 2.0f)},
      {static_cast<double>(FLT_MAX), FLT_MAX},
      {std::nextafter(static_cast<double>(FLT_MAX), kInf), FLT_MAX},
      {justBelowOverflow, FLT_MAX},
      {kOverflow, kFInf},  // tie: the even neighbour is 2^128
      {0x1p128, kFInf},
      {1e300, kFInf},
      {kInf, kFInf},
      {-justBelowOverflow, -FLT_MAX},
      {-kOverflow, -kFInf},
      {-1e300, -kFInf},
      {-kInf, -kFInf},
      {0x1p-150, 0.0f},  // half the smallest subnormal: tie to even, zero
      {0x1p-149, 0x1p-149f},
  };
  for (const auto& c : cases) {
    const float got = ToFloat32(c.in);
    // Compares bits because == would accept -0.0f where 0.0f is expected, as in the 0x1p-150 case.
    EXPECT_EQ(std::memcmp(&got, &c.out, sizeof got), 0) << c.in << " gave " << got;
  }
  // NaN stays out of the table because the bit comparison there would also fix its sign and
  // payload.
  EXPECT_TRUE(std::isnan(ToFloat32(kNaN)));
}

/// Values that exercise every special case, in an order that puts each of
/// them in every lane position of the vector stores.
std::vector<double> SpecialValues() {
  // Holds the edges of int16, int32 and float together, so that one list serves every sample type
  // under test.
  const double base[] = {0.0,     -0.0,         0.5,        -0.5,          908.97,
                         -756.8,  32767.9,      32768.0,    -32768.0,      -32769.0,
                         65537.5, 2147483646.9, 2147483648, -2147483648.9, -2147483649.0,
                         1e300,   -1e300,       kInf,       -kInf,         kNaN,
                         FLT_MAX, kOverflow,    -kOverflow, 0x1p-150,      1.0 + 0x1p-24};
  std::vector<double> values;
  for (int shift = 0; shift < 8; ++shift) {
    for (const double v : base) values.push_back(v);
    values.push_back(1.0 + shift);
  }
  return values;
}

// noexcept is part of the function type, so whatever is returned as a Store must be noexcept too.
// Samples pass as raw bytes, but n counts samples.
template <class T>
using Store = void (*)(const double* sines, const unsigned char* ampl, unsigned char* out,
                       int32_t n) noexcept;

/// The vector store of each kernel build, for T.
template <class T>
Store<T> StoreOf(KernelIsa isa) {
  switch (isa) {
    case KernelIsa::kAvx2:
      return &quivlet::dsp::StoreScaledAvx2<T>;
    case KernelIsa::kAvx512:
      return &quivlet::dsp::StoreScaledAvx512<T>;
    case KernelIsa::kSse2:
      break;
  }
  // kSse2 breaks out of the switch to reach this. The lambda captures nothing, which lets it
  // convert to a plain function pointer.
  return [](const double* sines, const unsigned char* ampl, unsigned char* out,
            int32_t n) noexcept { quivlet::dsp::StoreScaled<T>(sines, ampl, out, n); };
}

// The ASSERT inside leaves only this function, so after a mismatch the caller still goes on to the
// next sample type.
template <class T>
void ExpectVectorStoreEqualsPortable(KernelIsa isa) {
  const std::vector<double> products = SpecialValues();
  // The store multiplies by the amplitude: amplitude 1 keeps the products.
  std::vector<T> one(products.size(), T{1});
  // With 208 products the step is 208 / 7 + 1 = 30, so n runs 0, 30, 60 up to 180: an empty block,
  // and lengths such as 30 that are no multiple of 4 or 8.
  for (std::size_t n = 0; n <= products.size(); n += products.size() / 7 + 1) {
    // Both buffers start filled with 7 and are compared over their full size, so a store that
    // writes past n within the buffer shows up as a difference.
    std::vector<T> vector(products.size(), T{7}), portable(products.size(), T{7});
    const auto* ampl = reinterpret_cast<const unsigned char*>(one.data());
    StoreOf<T>(isa)(products.data(), ampl, reinterpret_cast<unsigned char*>(vector.data()),
                    static_cast<int32_t>(n));
    quivlet::dsp::StoreScaledPortable<T>(products.data(), ampl,
                                         reinterpret_cast<unsigned char*>(portable.data()),
                                         static_cast<int32_t>(n));
    // Comparing bytes also holds the floating-point stores to the same zero signs and NaN bits.
    ASSERT_EQ(std::memcmp(vector.data(), portable.data(), vector.size() * sizeof(T)), 0)
        << "n " << n;
  }
}

class VectorStore : public ::testing::TestWithParam<KernelIsa> {};

TEST_P(VectorStore, EqualsThePerSampleConversions) {
  // Has to come before any store is called, since running instructions the processor lacks would
  // end the whole test program.
  QTEST_SKIP_UNLESS_RUNS(GetParam());
  EXPECT_TRUE(QUIVLET_HAVE_SSE2) << "x86 builds are expected to use the SSE2 stores";
  ExpectVectorStoreEqualsPortable<int16_t>(GetParam());
  ExpectVectorStoreEqualsPortable<int32_t>(GetParam());
  ExpectVectorStoreEqualsPortable<float>(GetParam());
  ExpectVectorStoreEqualsPortable<double>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(SampleStore, VectorStore, ::testing::ValuesIn(quivlet::dsp::kKernelIsas),
                         qtest::IsaTestName);

}  // namespace
