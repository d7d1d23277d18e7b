// Constants of the sine, written by scripts/sine-constants.py (which also
// gives their derivation and error bounds); do not edit by hand.
#pragma once

namespace quivlet::dsp::sine {

/// Nearest double to 2/pi: picks the quadrant k = round(x 2/pi).
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

/// pi/2 = kPio2Part1 + ... + kPio2Part5 + (< 2^-127.3). Parts 1 to 4
/// are multiples of 2^-17, 2^-35, 2^-53 and 2^-71 with at most 18 significant
/// bits: k times each is exact for integers k < 2^35.
inline constexpr double kPio2Part1 = 0x1.921f800000000p+0;
inline constexpr double kPio2Part2 = 0x1.aa22000000000p-19;
inline constexpr double kPio2Part3 = 0x1.68c4000000000p-39;
inline constexpr double kPio2Part4 = -0x1.cb3b000000000p-55;
inline constexpr double kPio2Part5 = -0x1.cceba3f91f197p-74;

/// pi/2 as a double-double, for the large-argument reduction.
inline constexpr double kPio2High = 0x1.921fb54442d18p+0;
inline constexpr double kPio2Low = 0x1.1a62633145c07p-54;

/// sin(r) ~ r + kS3Head r^3 + r^3 (s3 + s5 r^2 + ... + s13 r^10) on
/// |r| <= pi/4 + 2^-14, relative error below 3.63e-18.
/// kS3Head has 5 significant bits so that it times a 39-bit number is exact.
inline constexpr double kS3Head = -0x1.5p-3;
inline constexpr double kS3 = -0x1.5555555555218p-9;
inline constexpr double kS5 = 0x1.111111110f7ccp-7;
inline constexpr double kS7 = -0x1.a01a019bfd643p-13;
inline constexpr double kS9 = 0x1.71de3567555bep-19;
inline constexpr double kS11 = -0x1.ae5e5a2a601e3p-26;
inline constexpr double kS13 = 0x1.5d8fb27bdcb7fp-33;

/// cos(r) ~ 1 - r^2/2 + c4 r^4 + ... + c14 r^14 on the same interval,
/// relative error below 5.68e-20.
inline constexpr double kC4 = 0x1.555555555554bp-5;
inline constexpr double kC6 = -0x1.6c16c16c15017p-10;
inline constexpr double kC8 = 0x1.a01a019c8f689p-16;
inline constexpr double kC10 = -0x1.27e4f7f1c42eep-22;
inline constexpr double kC12 = 0x1.1ee9dbefe4e9p-29;
inline constexpr double kC14 = -0x1.8fa693e6a3024p-37;

}  // namespace quivlet::dsp::sine
