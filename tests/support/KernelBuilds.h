// Tests that run once per build of the render kernel: the builds as test
// parameters, named for test names, and the skip where this processor or
// its system does not run one.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "plugin/dsp/KernelIsa.h"
#include "plugin/dsp/RenderKernels.h"

namespace quivlet::dsp {

/// Test messages name the build (found by GoogleTest through the type).
inline void PrintTo(KernelIsa isa, std::ostream* os) {
  *os << NameOf(isa);
}

}  // namespace quivlet::dsp

namespace qtest {

/// "SSE2", "AVX2", "AVX512": a build's name as a test name allows it.
inline std::string IsaTestName(const ::testing::TestParamInfo<quivlet::dsp::KernelIsa>& info) {
  std::string name;
  for (const char* c = quivlet::dsp::NameOf(info.param); *c != '\0'; ++c) {
    if (*c != '-') name += *c;
  }
  return name;
}

}  // namespace qtest

/// Ends the running test as skipped, with the reason, where this processor
/// or its system does not run the build for `isa`: a skip, never a pass.
#define QTEST_SKIP_UNLESS_RUNS(isa)                                                       \
  do {                                                                                    \
    if (!quivlet::dsp::Runs(isa)) {                                                       \
      GTEST_SKIP() << "the " << quivlet::dsp::NameOf(isa)                                 \
                   << " kernel does not run here: this processor or its system lacks it"; \
    }                                                                                     \
  } while (false)
