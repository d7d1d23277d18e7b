#include "plugin/dsp/KernelIsa.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define QUIVLET_X86 1
#else
#define QUIVLET_X86 0
#endif

namespace quivlet::dsp {

namespace {

constexpr uint32_t kOsxsave = 1u << 27;  // leaf 1 ECX: XGETBV and XCR0 are there
constexpr uint32_t kAvx = 1u << 28;      // leaf 1 ECX
constexpr uint32_t kAvx2 = 1u << 5;      // leaf 7 EBX
constexpr uint32_t kAvx512F = 1u << 16;  // leaf 7 EBX

// XCR0: the register state the system saves. SSE (bit 1) and the AVX upper
// halves (bit 2); for AVX-512 also the mask registers (bit 5), the upper
// halves of ZMM0-15 (bit 6) and ZMM16-31 (bit 7).
constexpr uint64_t kAvxState = 0x6;
constexpr uint64_t kAvx512State = 0xE6;

bool Has(uint32_t word, uint32_t bits) {
  return (word & bits) == bits;
}

bool SavesState(const CpuReport& r, uint64_t state) {
  return Has(r.leaf1Ecx, kOsxsave) && (r.xcr0 & state) == state;
}

}  // namespace

const char* NameOf(KernelIsa isa) noexcept {
  switch (isa) {
    case KernelIsa::kSse2:
      return "SSE2";
    case KernelIsa::kAvx2:
      return "AVX2";
    case KernelIsa::kAvx512:
      return "AVX-512";
  }
  return "?";
}

bool Runs(KernelIsa isa, const CpuReport& report) noexcept {
  const bool avx2 =
      Has(report.leaf1Ecx, kAvx) && Has(report.leaf7Ebx, kAvx2) && SavesState(report, kAvxState);
  switch (isa) {
    case KernelIsa::kSse2:
      return true;
    case KernelIsa::kAvx2:
      return avx2;
    case KernelIsa::kAvx512:
      return avx2 && Has(report.leaf7Ebx, kAvx512F) && SavesState(report, kAvx512State);
  }
  return false;
}

CpuReport ReadCpuReport() noexcept {
  CpuReport report;
#if QUIVLET_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) != 0) report.leaf1Ecx = c;
  // 0 where the processor has no leaf 7.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) report.leaf7Ebx = b;
  if (Has(report.leaf1Ecx, kOsxsave)) {
    uint32_t lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    report.xcr0 = (uint64_t{hi} << 32) | lo;
  }
#endif
  return report;
}

}  // namespace quivlet::dsp
