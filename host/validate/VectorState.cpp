// The probes are inline assembly, so that no instruction the compiler
// chooses comes between the state and its reading: the tool itself is built
// for SSE2, whose instructions leave the upper halves as they are.
//
// The state is judged by the halves' values, which a switch of thread keeps
// as they are. The processor's own record (XINUSE, read by XGETBV 1) is not
// used: under load (seen in a virtual machine, under wine) it read "in use"
// now and then straight after a vzeroupper.
#include "host/validate/VectorState.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>

#include <cstdint>
#define QHOST_X86 1
#else
#define QHOST_X86 0
#endif

namespace qhost::validate {

#if QHOST_X86

namespace {

uint64_t ReadXcr(uint32_t index) {
  uint32_t lo = 0;
  uint32_t hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
  return (uint64_t{hi} << 32) | lo;
}

bool CpuHasAvx() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  // The system saves the SSE and AVX state on a switch (XCR0 bits 1 and 2).
  return osxsave && avx && (ReadXcr(0) & 0x6) == 0x6;
}

/// Whether any register's upper half holds a nonzero bit; each is copied
/// straight to memory, so no register is written on the way.
bool AnyUpperHalfNonzero() {
#if defined(__x86_64__)
  constexpr int kRegisters = 16;
#else
  constexpr int kRegisters = 8;
#endif
  alignas(16) uint64_t upper[kRegisters][2];
#define QHOST_UPPER(i) "vextractf128 $1, %%ymm" #i ", " #i "*16(%0)\n\t"
  __asm__ volatile(QHOST_UPPER(0) QHOST_UPPER(1) QHOST_UPPER(2) QHOST_UPPER(3) QHOST_UPPER(4)
                       QHOST_UPPER(5) QHOST_UPPER(6) QHOST_UPPER(7)
#if defined(__x86_64__)
                           QHOST_UPPER(8) QHOST_UPPER(9) QHOST_UPPER(10) QHOST_UPPER(11)
                               QHOST_UPPER(12) QHOST_UPPER(13) QHOST_UPPER(14) QHOST_UPPER(15)
#endif
                   :
                   : "r"(upper)
                   : "memory");
#undef QHOST_UPPER
  uint64_t any = 0;
  for (const auto& half : upper) any |= half[0] | half[1];
  return any != 0;
}

}  // namespace

bool UpperHalvesVisible() {
  static const bool visible = CpuHasAvx();
  return visible;
}

void ClearUpperHalves() {
  __asm__ volatile("vzeroupper" ::: "memory");
}

bool UpperHalvesInUse() {
  return AnyUpperHalfNonzero();
}

void DirtyUpperHalves() {
  __asm__ volatile("vcmptrueps %%ymm7, %%ymm7, %%ymm7" ::: "xmm7", "memory");
}

#else

bool UpperHalvesVisible() {
  return false;
}
void ClearUpperHalves() {}
bool UpperHalvesInUse() {
  return false;
}
void DirtyUpperHalves() {}

#endif

}  // namespace qhost::validate
