// A module file holding one fused multiply-add instruction, for showing that
// scripts/check-no-fma.sh rejects one.
#include <immintrin.h>

#if defined(_WIN32)
#define QFIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define QFIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QFIXTURE_EXPORT __attribute__((target("fma"))) double FusedMultiplyAdd(double a, double b,
                                                                       double c) {
  return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}
