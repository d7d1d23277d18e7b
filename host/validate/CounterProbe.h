// An instance's sample counter, read off the next block it renders. At a
// rate of 2^30 Hz and the lowest frequency, counter c renders
// sin(c / 2^30 x 2 pi x 0.00798...), which rises strictly over the whole
// 32-bit range of c (its magnitude stays below 0.11) in steps of about
// 5e-11: every counter value gives its own sample, far more than a sine's
// last-bit error apart, so no count can be added wrongly unseen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/validate/Check.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

inline constexpr int32_t kProbeRate = 1 << 30;

/// A float64 instance at the probe's rate and frequency, its counter 0.
std::unique_ptr<Instance> MakeProbeInstance(CheckContext& ctx);

/// Renders a block of 4 samples (phase 0, ampl 1) on an instance in the
/// probe's state and requires its counter to have been `expected`; returns
/// the counter after the block.
int32_t RequireCounter(CheckContext& ctx, void* effect, int32_t expected, const std::string& what);

}  // namespace qhost::validate
