// The instruction sets the render kernel is built for, and which of them
// this processor and its operating system run.
//
// A build runs only where the processor has its instructions and the system
// saves and restores the registers they use on a thread switch: the
// processor reports the first through CPUID, the system enables the second
// in XCR0 (read with XGETBV, itself available only where CPUID reports
// OSXSAVE). An instruction set the processor has but the system does not
// save faults on first use.
#pragma once

#include <cstdint>

namespace quivlet::dsp {

/// The kernel's builds, narrowest first: SSE2 (2 doubles a register, the
/// baseline of every x86 build), AVX2 (4) and AVX-512 Foundation (8).
enum class KernelIsa { kSse2, kAvx2, kAvx512 };

inline constexpr KernelIsa kKernelIsas[] = {KernelIsa::kSse2, KernelIsa::kAvx2, KernelIsa::kAvx512};

/// "SSE2", "AVX2", "AVX-512".
const char* NameOf(KernelIsa isa) noexcept;

/// What a processor reports and its system enables, as far as the kernels
/// care: CPUID leaf 1 ECX, CPUID leaf 7 (subleaf 0) EBX, and XCR0 (0 where
/// OSXSAVE is clear and XGETBV may not be run).
struct CpuReport {
  uint32_t leaf1Ecx = 0;
  uint32_t leaf7Ebx = 0;
  uint64_t xcr0 = 0;
};

/// Whether a processor and system that give `report` run the build for
/// `isa`. SSE2 runs on every x86 processor this module is built for.
bool Runs(KernelIsa isa, const CpuReport& report) noexcept;

/// This processor's report (all zero on a processor other than x86).
CpuReport ReadCpuReport() noexcept;

}  // namespace quivlet::dsp
