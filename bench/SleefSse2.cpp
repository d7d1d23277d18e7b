/*
 * Fills an array with SLEEF sines, two unaligned doubles per SSE2 step.
 */
#include <immintrin.h>
#include <sleef.h>

#include "bench/SleefSines.h"

void qbench::SleefSinesSse2(const double* args, double* out, int32_t n) noexcept {
  for (int32_t i = 0; i < n; i += 2) {
    _mm_storeu_pd(out + i, Sleef_sind2_u10sse2(_mm_loadu_pd(args + i)));
  }
}
