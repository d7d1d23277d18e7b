// Compiled with -mavx2 (bench/CMakeLists.txt): SLEEF's AVX2 entry points take
// and return AVX registers.
#include "bench/SleefSines.h"

#include <immintrin.h>
#include <sleef.h>

namespace qbench {

void SleefSines(const double* args, double* out, int32_t n) noexcept {
  for (int32_t i = 0; i < n; i += 4) {
    _mm256_storeu_pd(out + i, Sleef_sind4_u10avx2(_mm256_loadu_pd(args + i)));
  }
}

}  // namespace qbench
