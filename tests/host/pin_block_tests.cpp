// The render loop's block conversions against the host's conversions one
// sample at a time (host/reference/SampleConversions.h), byte for byte:
// rounding ties, saturation, NaN, infinities, the float range's edges, -0.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "host/core/PinBlocks.h"
#include "host/reference/SampleConversions.h"
#include "host/reference/SampleFormats.h"

namespace {

using qhost::reference::Info;
using qhost::reference::kFormats;
using qhost::reference::SampleFormat;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Values where a conversion could go wrong, and their neighbours.
std::vector<double> EdgeValues() {
  // Each group sits on one conversion's limit. 0.49999999999999994 is the largest double below
  // 0.5, where adding 0.5 and flooring gives 1 instead of 0. 0x1.ffffffp127 lies halfway between
  // FLT_MAX and 2^128, so rounding to nearest even turns it into a float infinity, while its
  // neighbour towards zero still becomes FLT_MAX. FLT_MIN / 3 needs a subnormal float, and
  // denorm_min is too small for any float but zero. The order matters too: the short runs in the
  // store test reach only the first 26 entries.
  std::vector<double> v = {0.0,
                           -0.0,
                           0.5,
                           -0.5,
                           1.5,
                           2.5,
                           -1.5,
                           -2.5,
                           0.49999999999999994,
                           32766.5,
                           32767.0,
                           32767.5,
                           32768.0,
                           -32767.5,
                           -32768.0,
                           -32768.5,
                           -32769.0,
                           2147483646.5,
                           2147483647.0,
                           2147483647.5,
                           2147483648.0,
                           -2147483648.0,
                           -2147483648.5,
                           -2147483649.0,
                           0x1p51,
                           0x1p52 + 1,
                           -0x1p53,
                           1e300,
                           -1e300,
                           static_cast<double>(FLT_MAX),
                           -static_cast<double>(FLT_MAX),
                           0x1.ffffffp127,
                           -0x1.ffffffp127,
                           std::nextafter(0x1.ffffffp127, 0.0),
                           std::nextafter(-0x1.ffffffp127, 0.0),
                           0x1p128,
                           static_cast<double>(FLT_MIN) / 3,
                           std::numeric_limits<double>::denorm_min(),
                           kInf,
                           -kInf,
                           kNaN,
                           -kNaN};
  // The seed is fixed, so a value that fails comes back on the next run with the same standard
  // library.
  std::mt19937_64 g(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 500; ++i) v.push_back(unit(g));
  // Flooring before adding 0.5 makes exact halves: a draw of 0.25 gives 17500.5. Draws near either
  // end, such as 0.5 giving 35000.5, fall outside 16 bits and must saturate.
  for (int i = 0; i < 200; ++i) v.push_back(std::floor(unit(g) * 70000) + 0.5);  // ties
  return v;
}

/// What StoreHostSample writes for each value × scale, as bytes.
std::vector<uint8_t> ReferenceBytes(SampleFormat f, const std::vector<double>& v, double scale) {
  std::vector<uint8_t> bytes(v.size() * Info(f).bytes);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The index counts samples, not bytes, and the product is formed in double before the
    // conversion, so a block store has to round the same product.
    qhost::reference::StoreHostSample(f, bytes.data(), i, v[i] * scale);
  }
  return bytes;
}

// Comparing bytes rather than sample values tells -0 from 0 and lets a NaN match itself, which ==
// would not.
TEST(PinBlocks, StoresAsTheHostDoesSampleBySample) {
  const std::vector<double> values = EdgeValues();
  for (const auto& format : kFormats) {
    // Scale 1.0 keeps the table's ties and limits as they are, while -3.0 flips signs and makes
    // new ties, such as 0.5 becoming -1.5.
    for (const double scale : {1.0, format.fullScale, -3.0}) {
      const std::vector<uint8_t> expected = ReferenceBytes(format.format, values, scale);
      // Every length up to 19 from every start up to 8 (the SSE2 loops take
      // 8 samples at a time and leave the rest), then the whole table.
      for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t count = 0; count < 20; ++count) {
          for (auto* store : {&qhost::StoreHostBlock, &qhost::StoreHostBlockPortable}) {
            // The filler shows a write outside the run: with two-byte samples, start 3 and count
            // 2, only bytes 6 to 9 may change, and a count of 0 must change none.
            std::vector<uint8_t> got(values.size() * format.bytes, 0xA5);
            store(format.format, values.data() + start, scale, got.data() + start * format.bytes,
                  count);
            for (std::size_t b = 0; b < got.size(); ++b) {
              const bool written = b >= start * format.bytes && b < (start + count) * format.bytes;
              ASSERT_EQ(got[b], written ? expected[b] : 0xA5)
                  << format.name << " scale " << scale << " start " << start << " count " << count
                  << " value " << values[b / format.bytes];
            }
          }
        }
      }
      std::vector<uint8_t> whole(expected.size());
      // This call takes in the entries past the short runs, the infinities and NaNs among them.
      qhost::StoreHostBlock(format.format, values.data(), scale, whole.data(), values.size());
      EXPECT_EQ(whole, expected) << format.name << " scale " << scale;
    }
  }
}

TEST(PinBlocks, LoadsSamplesOverTheDivisor) {
  const std::vector<double> values = EdgeValues();
  for (const auto& format : kFormats) {
    const std::vector<uint8_t> bytes = ReferenceBytes(format.format, values, format.fullScale);
    // Dividing by 3 is rarely exact, so multiplying by a rounded reciprocal instead could differ
    // in the last bit.
    for (const double divisor : {1.0, format.fullScale, 3.0}) {
      std::vector<double> got(values.size());
      qhost::LoadBlock(format.format, bytes.data(), divisor, got.data(), values.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        const double want = qhost::reference::LoadSample(format.format, bytes.data(), i) / divisor;
        // NaN equals nothing, itself included, so it is tested by kind, leaving its sign and
        // payload unchecked.
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got[i])) << format.name << " " << i;
        } else {
          // Exactly, the sign of zero included.
          EXPECT_EQ(std::signbit(got[i]), std::signbit(want)) << format.name << " " << i;
          EXPECT_EQ(got[i], want) << format.name << " divisor " << divisor << " " << i;
        }
      }
    }
  }
}

}  // namespace
