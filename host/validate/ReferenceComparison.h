// The judgement of rendered samples against the reference oscillator
// (host/reference/Oscillator.h), for a block rendered from a known counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/validate/Check.h"
#include "host/validate/GuardedBlock.h"

namespace qhost::validate {

/// Where the reference oscillator stands.
struct Track {
  int32_t counter = 0;
  int32_t rate = 48000;
  double frequency = 440.0;
};

/// Requires that each of `out`'s first `count` samples is one a module may
/// store for `track` (SampleAcceptable); advances the track by `count`.
void CompareToReference(CheckContext& ctx, const std::string& label, SampleFormat format,
                        Track& track, const PinBuffer& phase, const PinBuffer& ampl,
                        const PinBuffer& out, std::size_t count);

}  // namespace qhost::validate
