// A loop of SLEEF's 1-ulp AVX2 sine (Sleef_sind4_u10avx2), for comparison.
#pragma once

#include <cstdint>

namespace qbench {

/// out[i] = sin(args[i]) for i < n (a multiple of 4). Needs AVX2.
void SleefSines(const double* args, double* out, int32_t n) noexcept;

}  // namespace qbench
