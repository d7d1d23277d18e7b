// Exact reduction of any finite argument by multiples of pi/2 (Payne and
// Hanek): the slow path of the sine, for huge arguments and for those too
// close to a multiple of pi/2 for the fast reduction.
#pragma once

#include <cstdint>

namespace quivlet::dsp::sine {

/// ax = k pi/2 + (hi + lo), |hi + lo| <= pi/4, |lo| <= ulp(hi)/2.
struct Reduction {
  double hi;
  double lo;
  uint32_t quadrant;  ///< k mod 4
};

/// Reduces a finite ax >= 0 with a relative error of hi + lo below 2^-75
/// (the nearest any double comes to a nonzero multiple of pi/2 is about
/// 2^-61, so 2/pi is taken to 138 bits beyond the last bit of ax).
Reduction ReduceLarge(double ax) noexcept;

}  // namespace quivlet::dsp::sine
