// Compiled with -mavx2.
#include <immintrin.h>
#include <sleef.h>

#include "bench/SleefSines.h"

void qbench::SleefSinesAvx2(const double* args, double* out, int32_t n) noexcept {
  for (int32_t i = 0; i < n; i += 4) {
    _mm256_storeu_pd(out + i, Sleef_sind4_u10avx2(_mm256_loadu_pd(args + i)));
  }
  // Clears the upper register halves, so that SSE code run afterwards pays no transition penalty.
  _mm256_zeroupper();
}
