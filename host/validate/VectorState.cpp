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

bool CpuHasAvx512() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!CpuHasAvx() || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  // AVX-512 Foundation, and the system saves the mask registers and the
  // upper halves of the ZMM registers (XCR0 bits 5 to 7).
  return (b & (1u << 16)) != 0 && (ReadXcr(0) & 0xE0) == 0xE0;
}

#if defined(__x86_64__)
constexpr int kRegisters = 16;
#else
constexpr int kRegisters = 8;
#endif

/// Whether any register's upper half holds a nonzero bit; each is copied
/// straight to memory, so no register is written on the way.
bool AnyUpperHalfNonzero() {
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

/// The same for bits 256 to 511 of the ZMM registers, which vzeroupper
/// clears too (ZMM16-31 are left alone by it and slow no SSE instruction).
bool AnyZmmHighHalfNonzero() {
  alignas(32) uint64_t upper[kRegisters][4];
#define QHOST_HIGH(i) "vextractf64x4 $1, %%zmm" #i ", " #i "*32(%0)\n\t"
  __asm__ volatile(QHOST_HIGH(0) QHOST_HIGH(1) QHOST_HIGH(2) QHOST_HIGH(3) QHOST_HIGH(4)
                       QHOST_HIGH(5) QHOST_HIGH(6) QHOST_HIGH(7)
#if defined(__x86_64__)
                           QHOST_HIGH(8) QHOST_HIGH(9) QHOST_HIGH(10) QHOST_HIGH(11) QHOST_HIGH(12)
                               QHOST_HIGH(13) QHOST_HIGH(14) QHOST_HIGH(15)
#endif
                   :
                   : "r"(upper)
                   : "memory");
#undef QHOST_HIGH
  uint64_t any = 0;
  for (const auto& half : upper) any |= half[0] | half[1] | half[2] | half[3];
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

bool ZmmHalvesVisible() {
  static const bool visible = CpuHasAvx512();
  return visible;
}

bool UpperHalvesInUse() {
  return AnyUpperHalfNonzero() || (ZmmHalvesVisible() && AnyZmmHighHalfNonzero());
}

void DirtyUpperHalves() {
  __asm__ volatile("vcmptrueps %%ymm7, %%ymm7, %%ymm7" ::: "xmm7", "memory");
}

void DirtyZmmHighHalves() {
  // All ones in ZMM7, then its low 256 bits from the zeroed YMM6.
  __asm__ volatile(
      "vpternlogd $0xff, %%zmm7, %%zmm7, %%zmm7\n\t"
      "vpxor %%xmm6, %%xmm6, %%xmm6\n\t"
      "vinserti64x4 $0, %%ymm6, %%zmm7, %%zmm7" ::
          : "xmm6", "xmm7", "memory");
}

#else

bool UpperHalvesVisible() {
  return false;
}
bool ZmmHalvesVisible() {
  return false;
}
void ClearUpperHalves() {}
bool UpperHalvesInUse() {
  return false;
}
void DirtyUpperHalves() {}
void DirtyZmmHighHalves() {}

#endif

}  // namespace qhost::validate
