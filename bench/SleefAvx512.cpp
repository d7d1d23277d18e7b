// Compiled with -mavx512f.
#include <immintrin.h>
#include <sleef.h>

#include "bench/SleefSines.h"

void qbench::SleefSinesAvx512(const double* args, double* out, int32_t n) noexcept {
  for (int32_t i = 0; i < n; i += 8) {
    _mm512_storeu_pd(out + i, Sleef_sind8_u10avx512f(_mm512_loadu_pd(args + i)));
  }
  // Despite its 256-bit name, this clears ZMM0 to ZMM15 from bit 128 up as well.
  _mm256_zeroupper();
}
