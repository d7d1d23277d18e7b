// Constants of the module's natural logarithm and power, written by
// scripts/ln-pow-constants.py (which also gives their derivation); do not
// edit by hand.
#pragma once

#include "plugin/dsp/DoubleDouble.h"

namespace quivlet::dsp::lnpow {

/// ln 2 = kLn2Part1 + kLn2Part2 + kLn2Part3 + (< 2^-144.4); the
/// first two have 42 significant bits, so e times either is exact for |e| < 2^11.
inline constexpr double kLn2Part1 = 0x1.62e42fefa3800p-1;
// The lowest set bit here has weight 2^-86, and that of kLn2Part1 has 2^-42. An 11-bit e times a
// 42-bit part fills at most 53 bits: e = 2047 just fits, while a longer part would make the
// product round. The two products can still overlap: for e near 2^11, e kLn2Part2 comes close to
// 2^-33, far above the last bit of e kLn2Part1. They therefore have to be added with the rounding
// error kept, not taken as the two halves of a double-double.
inline constexpr double kLn2Part2 = 0x1.ef35793c76800p-45;
// Negative because kLn2Part2 is rounded up. This part uses the full 53 bits, so e times it does
// round, but for |e| < 2^11 by no more than 2^-132. Without it the sum would be off by about |e|
// 2^-89, too coarse for a double-double result.
inline constexpr double kLn2Part3 = -0x1.9ff0342542fc3p-90;

/// Nearest double to sqrt(2): a significand above it is halved.
inline constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

/// The logarithm's table, for j = 128 m rounded, j = 91 ... 181:
/// c_j = RN(128 / j) and -ln c_j as a double-double (relative error below
/// 2^-107.1; exactly 0 for j = 128, where c_j = 1).
inline constexpr int kLnTableFirst = 91;
// Counts j = 91 ... 181 inclusive, 181 - 91 + 1; that it equals kLnTableFirst is a coincidence.
// The entry for j is at index j - kLnTableFirst, so j = 128 is at 37. The range follows from
// halving above kSqrt2: m then lies between about 0.70711 and 1.41421, and 128 m between 90.51 and
// 181.02, which round to 91 and 181. Raising the threshold to 1.42 would allow j = 182, one past
// the end.
inline constexpr int kLnTableSize = 91;
// Multiplying m by c_j brings it close to 1. As j / 128 is within 1/256 of m, r = m c_j - 1 is at
// most about 1 / (2 j) in size, hence about 1/182 at worst, for j = 91. For example, m = 1.3 gives
// 128 m = 166.4, j = 166, index 75, c_j = 0.77108 and r = 0.00241. That bound on r is what the
// degree of kLnSeries relies on, so a coarser table would need a longer series.
inline constexpr double kLnInverse[kLnTableSize] = {
    0x1.6816816816817p+0, 0x1.642c8590b2164p+0, 0x1.6058160581606p+0, 0x1.5c9882b931057p+0,
    0x1.58ed2308158edp+0, 0x1.5555555555555p+0, 0x1.51d07eae2f815p+0, 0x1.4e5e0a72f0539p+0,
    0x1.4afd6a052bf5bp+0, 0x1.47ae147ae147bp+0, 0x1.446f86562d9fbp+0, 0x1.4141414141414p+0,
    0x1.3e22cbce4a902p+0, 0x1.3b13b13b13b14p+0, 0x1.3813813813814p+0, 0x1.3521cfb2b78c1p+0,
    0x1.323e34a2b10bfp+0, 0x1.2f684bda12f68p+0, 0x1.2c9fb4d812ca0p+0, 0x1.29e4129e4129ep+0,
    0x1.27350b8812735p+0, 0x1.2492492492492p+0, 0x1.21fb78121fb78p+0, 0x1.1f7047dc11f70p+0,
    0x1.1cf06ada2811dp+0, 0x1.1a7b9611a7b96p+0, 0x1.1811811811812p+0, 0x1.15b1e5f75270dp+0,
    0x1.135c81135c811p+0, 0x1.1111111111111p+0, 0x1.0ecf56be69c90p+0, 0x1.0c9714fbcda3bp+0,
    0x1.0a6810a6810a7p+0, 0x1.0842108421084p+0, 0x1.0624dd2f1a9fcp+0, 0x1.0410410410410p+0,
    0x1.0204081020408p+0, 0x1.0000000000000p+0, 0x1.fc07f01fc07f0p-1, 0x1.f81f81f81f820p-1,
    0x1.f44659e4a4271p-1, 0x1.f07c1f07c1f08p-1, 0x1.ecc07b301ecc0p-1, 0x1.e9131abf0b767p-1,
    0x1.e573ac901e574p-1, 0x1.e1e1e1e1e1e1ep-1, 0x1.de5d6e3f8868ap-1, 0x1.dae6076b981dbp-1,
    0x1.d77b654b82c34p-1, 0x1.d41d41d41d41dp-1, 0x1.d0cb58f6ec074p-1, 0x1.cd85689039b0bp-1,
    0x1.ca4b3055ee191p-1, 0x1.c71c71c71c71cp-1, 0x1.c3f8f01c3f8f0p-1, 0x1.c0e070381c0e0p-1,
    0x1.bdd2b899406f7p-1, 0x1.bacf914c1bad0p-1, 0x1.b7d6c3dda338bp-1, 0x1.b4e81b4e81b4fp-1,
    0x1.b2036406c80d9p-1, 0x1.af286bca1af28p-1, 0x1.ac5701ac5701bp-1, 0x1.a98ef606a63bep-1,
    0x1.a6d01a6d01a6dp-1, 0x1.a41a41a41a41ap-1, 0x1.a16d3f97a4b02p-1, 0x1.9ec8e951033d9p-1,
    0x1.9c2d14ee4a102p-1, 0x1.999999999999ap-1, 0x1.970e4f80cb872p-1, 0x1.948b0fcd6e9e0p-1,
    0x1.920fb49d0e229p-1, 0x1.8f9c18f9c18fap-1, 0x1.8d3018d3018d3p-1, 0x1.8acb90f6bf3aap-1,
    0x1.886e5f0abb04ap-1, 0x1.8618618618618p-1, 0x1.83c977ab2beddp-1, 0x1.8181818181818p-1,
    0x1.7f405fd017f40p-1, 0x1.7d05f417d05f4p-1, 0x1.7ad2208e0ecc3p-1, 0x1.78a4c8178a4c8p-1,
    0x1.767dce434a9b1p-1, 0x1.745d1745d1746p-1, 0x1.724287f46debcp-1, 0x1.702e05c0b8170p-1,
    0x1.6e1f76b4337c7p-1, 0x1.6c16c16c16c17p-1, 0x1.6a13cd1537290p-1,
};
// Same index as kLnInverse. Each entry is the logarithm of the rounded double c_j, not of 128 / j,
// so that ln m = -ln c_j + ln(m c_j) holds without an error from rounding c_j; the two tables can
// only change together. With m = 1.3, 0.259957 + 0.002407 = 0.262364. The zero entry matters for x
// near 1: x = 0.999 has significand 1.998, is halved to m = 0.999 with exponent 0, and takes j =
// 128, so neither ln 2 nor a table value has to cancel and the small result keeps its relative
// accuracy.
inline constexpr Dd kLnMinusLnInverse[kLnTableSize] = {
    {-0x1.5d5bddf595f31p-2, -0x1.d5f75b9a23ae4p-59},
    {-0x1.522ae0738a3d7p-2, -0x1.3840b263acb43p-56},
    {-0x1.4718dc271c41cp-2, -0x1.d8fb4c14c56eep-56},
    {-0x1.3c25277333183p-2, -0x1.152d81af5713ap-56},
    {-0x1.314f1e1d35ce3p-2, -0x1.22966f61a3c23p-56},
    {-0x1.269621134db91p-2, -0x1.e0efadd9db02ap-56},
    {-0x1.1bf99635a6b95p-2, 0x1.e9575c2124912p-56},
    {-0x1.1178e8227e47ap-2, -0x1.b8ce2d07f1cb7p-56},
    {-0x1.07138604d5864p-2, 0x1.24e912b16ec8bp-60},
    {-0x1.f991c6cb3b37ap-3, -0x1.ecca0cdf30143p-58},
    {-0x1.e530effe71013p-3, 0x1.f7627ef82f3f0p-57},
    {-0x1.d1037f2655e7bp-3, 0x1.3f3adb7b71cbcp-58},
    {-0x1.bd087383bd8aap-3, 0x1.1165504ad749ep-59},
    {-0x1.a93ed3c8ad9e5p-3, -0x1.bcafa9de97202p-57},
    {-0x1.95a5adcf70182p-3, -0x1.8a16283fdbd1cp-57},
    {-0x1.823c16551a3c0p-3, -0x1.6dcd318f4187ep-57},
    {-0x1.6f0128b756ab9p-3, 0x1.37967087859b9p-59},
    {-0x1.5bf406b543db0p-3, 0x1.1f5b44c0df7f7p-61},
    {-0x1.4913d8333b563p-3, 0x1.0d5604930f137p-58},
    {-0x1.365fcb0159014p-3, -0x1.bea08d2dca256p-57},
    {-0x1.23d712a49c201p-3, -0x1.51c7e9efae297p-57},
    {-0x1.1178e8227e47ap-3, 0x1.0e63a5f01c693p-58},
    {-0x1.fe89139dbd565p-4, 0x1.ac9f4215f9394p-58},
    {-0x1.da7276384469ep-4, -0x1.401fa71733017p-58},
    {-0x1.b6ac88dad5b1dp-4, 0x1.002bf768e52d0p-58},
    {-0x1.9335e5d594988p-4, 0x1.478a85704ccb7p-58},
    {-0x1.700d30aeac0e8p-4, -0x1.a36a677b4c8b2p-59},
    {-0x1.4d3115d207eacp-4, -0x1.da7d0b1e10b2fp-60},
    {-0x1.2aa04a44717a1p-4, -0x1.aea2c72d05c08p-58},
    {-0x1.08598b59e3a06p-4, 0x1.dd7009902bf32p-58},
    {-0x1.ccb73cdddb2d0p-5, 0x1.e48fb0500efd5p-59},
    {-0x1.894aa149fb34bp-5, 0x1.2ba0b44cfaee5p-59},
    {-0x1.466aed42de3f9p-5, 0x1.9badefe942718p-60},
    {-0x1.0415d89e74440p-5, -0x1.c05cf1d753621p-59},
    {-0x1.8492528c8cac5p-6, 0x1.d192d0619fa68p-60},
    {-0x1.0205658935837p-6, -0x1.27c8e8416e717p-60},
    {-0x1.010157588de69p-7, -0x1.46662d417cecep-62},
    {0x0.0p+0, 0x0.0p+0},
    {0x1.fe02a6b106799p-8, -0x1.e44b7e3711e7fp-67},
    {0x1.fc0a8b0fc03c4p-7, -0x1.83092c5964281p-62},
    {0x1.7b91b07d5b126p-6, -0x1.6d80ab38e9430p-62},
    {0x1.f829b0e7832f8p-6, 0x1.33e3f04f1ef25p-60},
    {0x1.39e87b9febd68p-5, -0x1.5bfa937f551b7p-59},
    {0x1.77458f632dcffp-5, 0x1.8d3ca87b92968p-63},
    {0x1.b42dd711971b9p-5, 0x1.0a34531f67db5p-59},
    {0x1.f0a30c01162a8p-5, 0x1.85f325c5bbacdp-59},
    {0x1.16536eea37ae3p-4, 0x1.2189705cf74cap-58},
    {0x1.341d7961bd1d0p-4, -0x1.3599f227becbbp-58},
    {0x1.51b073f06183cp-4, -0x1.5b61c65e5741ap-58},
    {0x1.6f0d28ae56b4ep-4, -0x1.20db323097324p-59},
    {0x1.8c345d6319b23p-4, -0x1.294d2f5668495p-58},
    {0x1.a926d3a4ad562p-4, -0x1.d7a16eab1e2adp-59},
    {0x1.c5e548f5bc743p-4, 0x1.2eb0bf7c0b0d9p-59},
    {0x1.e27076e2af2eap-4, -0x1.61578001e015ap-60},
    {0x1.fec9131dbeabcp-4, -0x1.5746b9981b36cp-58},
    {0x1.0d77e7cd08e5bp-3, 0x1.9a5dc5e9030adp-57},
    {0x1.1b72ad52f67a2p-3, -0x1.fbe7ee5c69946p-57},
    {0x1.29552f81ff521p-3, 0x1.301771c407dc0p-57},
    {0x1.371fc201e8f75p-3, 0x1.e6cb62af18a02p-62},
    {0x1.44d2b6ccb7d1cp-3, 0x1.7d3d950f87e23p-59},
    {0x1.526e5e3a1b438p-3, -0x1.546ff8a470d3ap-57},
    {0x1.5ff3070a793d6p-3, -0x1.bc60efafc6f6cp-58},
    {0x1.6d60fe719d21bp-3, 0x1.d551d97132e87p-57},
    {0x1.7ab890210d907p-3, -0x1.1072534a57e7dp-57},
    {0x1.87fa06520c911p-3, -0x1.9f7fdbfa08d9ap-57},
    {0x1.9525a9cf456b6p-3, -0x1.26fb3e2b1d1dap-57},
    {0x1.a23bc1fe2b561p-3, 0x1.24dc46c1ea664p-57},
    {0x1.af3c94e80bff3p-3, 0x1.a3398064df33ep-57},
    {0x1.bc286742d8cd4p-3, 0x1.cfce744870f57p-58},
    {0x1.c8ff7c79a9a20p-3, -0x1.4f689f8434011p-57},
    {0x1.d5c216b4fbb94p-3, -0x1.a37794d03657dp-58},
    {0x1.e27076e2af2e8p-3, -0x1.61578001e015ep-59},
    {0x1.ef0adcbdc5935p-3, 0x1.e8637950dc20dp-57},
    {0x1.fb9186d5e3e29p-3, 0x1.355519b0de535p-57},
    {0x1.0402594b4d041p-2, -0x1.08ec217a5022dp-57},
    {0x1.0a324e27390e2p-2, 0x1.bdcfde8061c03p-56},
    {0x1.1058bf9ae4ad4p-2, 0x1.3f415699663ecp-63},
    {0x1.1675cababa60fp-2, 0x1.ce63eab883727p-61},
    {0x1.1c898c16999fbp-2, 0x1.9f1a39d500e3cp-56},
    {0x1.22941fbcf7966p-2, -0x1.dbd7ac258a2bdp-58},
    {0x1.2895a13de86a4p-2, 0x1.7ad24c13f040fp-56},
    {0x1.2e8e2bae11d31p-2, -0x1.1e99b72bd7bf2p-57},
    {0x1.347dd9a987d56p-2, -0x1.16ea62c048cfbp-56},
    {0x1.3a64c556945eap-2, 0x1.cbcd735d03424p-60},
    {0x1.404308686a7e4p-2, -0x1.f79f6c1059cdbp-57},
    {0x1.4618bc21c5ec2p-2, -0x1.7a42642661c62p-61},
    {0x1.4be5f957778a1p-2, -0x1.4b366b609027ap-58},
    {0x1.51aad872df82ep-2, -0x1.d8db0a7cc1543p-56},
    {0x1.5767717455a6cp-2, -0x1.fb2a49af933e8p-57},
    {0x1.5d1bdbf5809cap-2, -0x1.7dc9c7c23801fp-56},
    {0x1.62c82f2b9c796p-2, -0x1.090a0dd59fe35p-58},
};

/// Q(r) = sum over k of kLnSeries[k] r^k, the Taylor series of ln(1 + r) / r
/// to degree 13: (-1)^k / (k + 1), double-doubles up to k = 7 (relative
/// error below 2^-108.0), doubles after.
inline constexpr int kLnDegree = 13;
// ln(1 + r) = r Q(r), which needs no division and gives 0 at r = 0. With |r| up to about 1/182,
// the first term left out, r^14 / 15, is near 2^-109 relative to Q, which is close to 1. Plain
// doubles are enough from k = 8 on: the rounding error of 1/9, below 2^-57, is multiplied by r^8,
// about 2^-60. Rounding 1/7 at k = 6 to a double would instead leave an error near 2^-102. The low
// halves at k = 0, 1, 3 and 7 are zero because those coefficients are powers of two.
inline constexpr Dd kLnSeries[kLnDegree + 1] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {-0x1.0000000000000p-1, 0x0.0p+0},
    {0x1.5555555555555p-2, 0x1.5555555555555p-56},
    {-0x1.0000000000000p-2, 0x0.0p+0},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.2492492492492p-3, 0x1.2492492492492p-57},
    {-0x1.0000000000000p-3, 0x0.0p+0},
    {0x1.c71c71c71c71cp-4, 0x0.0p+0},
    {-0x1.999999999999ap-4, 0x0.0p+0},
    {0x1.745d1745d1746p-4, 0x0.0p+0},
    {-0x1.5555555555555p-4, 0x0.0p+0},
    {0x1.3b13b13b13b14p-4, 0x0.0p+0},
    {-0x1.2492492492492p-4, 0x0.0p+0},
};

/// Nearest double to 64 / ln 2: picks N = round(z 64 / ln 2).
inline constexpr double kSixtyFourOverLn2 = 0x1.71547652b82fep+6;

/// ln2/64 = kStepPart1 + kStepPart2 + kStepPart3 + (< 2^-142.1); the
/// first two have 36 significant bits, so N times either is exact for |N| < 2^17.
inline constexpr double kStepPart1 = 0x1.62e42fefa0000p-7;
// The parts are shorter than those of ln 2 because N is larger than e: results down to the
// smallest subnormal need N near -1075 * 64 = -68800, which takes 17 bits, and 17 + 36 = 53.
// Subtracting N ln2/64 from z cancels the leading bits, so a rounded product would show up
// directly in the small remainder r. For z = 1, z 64 / ln 2 = 92.33 gives N = 92 and r = 0.003601.
inline constexpr double kStepPart2 = 0x1.cf79abc9e0000p-46;
// Too long for exact products, but for |N| < 2^17 the rounding of N times it is at most 2^-121.
// Leaving it out would shift r by about |N| 2^-84, near 2^-68 for N = 65536, and an absolute error
// in r becomes a relative error of the same size in exp(r).
inline constexpr double kStepPart3 = 0x1.d9cc01f97b57ap-85;

/// 2^(j/64), j = 0 ... 63, as double-doubles (relative error below 2^-107.6).
inline constexpr Dd kExp2Sixtyfourths[64] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

/// E(r) = sum over k of kExpSeries[k] r^k, the Taylor series of
/// (exp(r) - 1) / r to degree 10: 1 / (k + 1)!, double-doubles up to
/// k = 5 (relative error below 2^-108.0), doubles after.
inline constexpr int kExpDegree = 10;
// exp(r) = 1 + r E(r), with |r| up to about ln2/128 = 0.0054 after the reduction by N. The first
// term left out of exp(r), r^12 / 12!, is then near 2^-119. From k = 6 on, a plain double is
// enough, as the rounding error of 1/7! is multiplied by r^7 and ends below 2^-118. Continuing z =
// 1: N = 92 = 64 + 28, r E(r) = 0.003607, and 2 * 2^(28/64) * 1.003607 = 2.71828. For negative N
// the split must still leave j in 0 ... 63: N = -1 is 2^-1 times 2^(63/64).
inline constexpr Dd kExpSeries[kExpDegree + 1] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p-1, 0x0.0p+0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x0.0p+0},
    {0x1.a01a01a01a01ap-16, 0x0.0p+0},
    {0x1.71de3a556c734p-19, 0x0.0p+0},
    {0x1.27e4fb7789f5cp-22, 0x0.0p+0},
    {0x1.ae64567f544e4p-26, 0x0.0p+0},
};

}  // namespace quivlet::dsp::lnpow
