/*
 * Turns the bytes of a fuzz input into arguments and sample buffers. The generators draw from one
 * shared Input in call order, and how many bytes each takes depends on its selector, so an added
 * or dropped read shifts the meaning of all bytes after it. An exhausted input still gives usable
 * values, since selector 0 leads to a fixed choice: 0.0 from PickDouble, 0x08 from PickFlags, a
 * count of 0 from PickCount.
 */
#include "tests/fuzz/FuzzInput.h"

#include <iterator>
#include <limits>

#include "host/reference/PitchRules.h"
#include "host/reference/SampleConversions.h"
#include "tests/fuzz/FuzzCheck.h"

namespace qfuzz {

namespace ref = qhost::reference;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double PickDouble(Input& in) {
  static constexpr double kSpecial[] = {0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        kNaN,
                                        -kNaN,
                                        kInf,
                                        -kInf,
                                        1.7976931348623157e308,
                                        -1.7976931348623157e308,
                                        2.2250738585072014e-308,
                                        4.9406564584124654e-324,
                                        -4.9406564584124654e-324,
                                        440.0,
                                        1000.0,
                                        20000.0,
                                        ref::kHighestFrequency,
                                        ref::kHighestFrequency + 0.001,
                                        ref::kLowestFrequency,
                                        0.007984178,
                                        9.0,
                                        9.5,
                                        -11.0,
                                        -11.5,
                                        11.0,
                                        11.99,
                                        50.0,
                                        50.5,
                                        -50.0,
                                        -50.5,
                                        0.5,
                                        1e9,
                                        -1e9,
                                        3.0e10,
                                        2147483648.0,
                                        -2147483649.0,
                                        32767.0,
                                        -32768.0,
                                        65536.0,
                                        1e300};
  const uint8_t selector = in.U8();
  // The table has 40 entries, so selectors 0 to 79 reach each of them twice: 46 gives entry 6,
  // infinity. From 80 up the next eight bytes are the value's bits.
  if (selector < 2 * std::size(kSpecial)) return kSpecial[selector % std::size(kSpecial)];
  return in.Raw<double>();
}

int32_t PickInt(Input& in) {
  static constexpr int32_t kSpecial[] = {0,     1,     -1,    2,      3,         4,
                                         44100, 48000, 96000, 192000, INT32_MAX, INT32_MIN,
                                         7,     -7,    0x20,  0x40,   0x08,      0x04};
  const uint8_t selector = in.U8();
  // With 18 entries, selectors 0 to 53 use the table; 25 gives entry 7, 48000.
  if (selector < 3 * std::size(kSpecial)) return kSpecial[selector % std::size(kSpecial)];
  return static_cast<int32_t>(in.U32());
}

uint32_t PickFlags(Input& in) {
  static constexpr uint32_t kSpecial[] = {
      0x08, 0x04, 0x20,  0x40,  0x02,  0x42,  0x10,  0x00, 0x0C,  0x28, 0x24, 0x61, 0x21,      0x09,
      0x05, 0x41, 0x101, 0x108, 0x104, 0x120, 0x140, 0x6C, 0x100, 0x01, 0x11, 0x80, 0xFFFFFFFF};
  const uint8_t selector = in.U8();
  if (selector < 6 * std::size(kSpecial)) return kSpecial[selector % std::size(kSpecial)];
  return in.U32();
}

int32_t PickPinOrDirection(Input& in) {
  // The first byte only decides; a second one supplies the value, so 7 gives 1.
  return in.U8() < 200 ? in.U8() % 3 : PickInt(in);
}

int32_t PickIndex(Input& in) {
  const uint8_t selector = in.U8();
  // 240 is a multiple of 5, so the indices 0 to 4 are equally likely.
  if (selector < 240) return selector % 5;
  return PickInt(in);
}

int32_t PickApplyFlag(Input& in) {
  const uint8_t selector = in.U8();
  // The oracle applies a change only for exactly 1, hence the large share of that value.
  if (selector < 128) return 1;
  if (selector < 192) return selector % 3;
  return PickInt(in);
}

int32_t PickTime(Input& in) {
  // Starting at INT32_MAX - 7, the sample at offset 8 is the first with a wrapped counter. (1 <<
  // 24) + 1 is the first positive integer a float cannot hold.
  static constexpr int32_t kTimes[] = {INT32_MAX, INT32_MAX - 7, INT32_MIN,   -1,
                                       1 << 24,   (1 << 24) + 1, 48000 * 3600};
  const uint8_t selector = in.U8();
  if (selector < 2 * std::size(kTimes)) return kTimes[selector % std::size(kTimes)];
  return static_cast<int32_t>(in.U32());
}

int32_t PickCount(Input& in) {
  static constexpr int32_t kLargest = static_cast<int32_t>(kMaxCount);
  const uint8_t selector = in.U8();
  // The low three bits choose the case and the upper five the value within it.
  switch (selector % 8) {
    case 0:
      return selector >> 3;  // 0 to 31
    case 1: {
      if (selector == 1) return kLargest;
      if (selector == 9) return static_cast<int32_t>(in.Raw<uint16_t>() % (kLargest + 1));
      // Selector 17 gives k = 2 and so 64 + 2 - 1 = 65; k = 11 gives 257. Selectors 1 and 9 are
      // taken above, but k = 0 and k = 1 come round again at selectors 97 and 105, so 63 and 64
      // stay reachable.
      const int k = (selector >> 3) % 12;
      return 64 * (1 + k / 3) + k % 3 - 1;  // 63, 64, 65, 127, ... 257
    }
    case 2: {
      static constexpr int32_t kNegative[] = {-1, -2, -8192, INT32_MIN};
      return kNegative[(selector >> 3) % 4];
    }
    case 3:
      return 1;
    default:
      return static_cast<int32_t>(in.Raw<uint16_t>() % 129);
  }
}

// Mode 0 repeats one value, mode 1 rewrites the generated bytes as moderate values if there is a
// format, and modes 2 and 3 leave the bytes raw. The buffer must hold count samples of PinsOf(f).
QFUZZ_UNCOVERED_PART void FillInput(Input& in, std::optional<ref::SampleFormat> f, uint8_t* data,
                                    std::size_t count) {
  const std::size_t bps = ref::Info(PinsOf(f)).bytes;
  const uint8_t mode = in.U8() % 4;
  if (mode == 0) {
    const double value = PickDouble(in);
    // The value is read before this test, so an empty block consumes as much input as a full one.
    if (count == 0) return;
    ref::StoreModuleSample(PinsOf(f), value, data);
    // Doubling copies of the first sample.
    for (std::size_t done = bps; done < count * bps; done *= 2) {
      // Five samples of four bytes take copies of 4, 8 and finally 4 bytes. A copy is no longer
      // than the part already filled, so source and target do not overlap.
      std::memcpy(data + done, data, std::min(done, count * bps - done));
    }
    return;
  }
  const std::size_t bytes = count * bps;
  // One length byte limits the raw part to 255 bytes, which keeps large blocks from using up the
  // input.
  const std::size_t raw = std::min<std::size_t>(in.U8(), bytes);
  in.Bytes(data, raw);
  // The rest from a xorshift generator, eight bytes a step.
  uint64_t x = in.U32() | 1;
  // The seed is made odd because a xorshift state of zero would stay zero.
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::size_t i = raw;
  for (; i + sizeof(x) <= bytes; i += sizeof(x)) {
    const uint64_t word = next();
    std::memcpy(data + i, &word, sizeof(word));
  }
  // The last one to seven bytes come from one more word, lowest byte first.
  for (uint64_t word = next(); i < bytes; ++i, word >>= 8) data[i] = static_cast<uint8_t>(word);
  if (mode == 1 && f) {
    // Moderate values: every bit of the formula matters, none overflows.
    for (std::size_t i = 0; i < count; ++i) {
      // The sample's first byte, read as signed, gives -8 to 7.9375: 0x50 becomes 5.0, or 5000 in
      // an integer format.
      const double v = static_cast<double>(static_cast<int8_t>(data[i * bps])) / 16.0;
      ref::StoreModuleSample(*f, ref::Info(*f).isInteger ? v * 1000.0 : v, data + i * bps);
    }
  }
}

}  // namespace qfuzz
