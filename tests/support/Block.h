// One call of Process as a host makes it: the records of the two inputs
// ("phase", "ampl") and the output ("Out"), and the arrays of record
// pointers Process receives; optionally with buffers of its own in one
// sample format.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "host/core/Operations.h"
#include "host/core/PinSamples.h"
#include "sdk/TARecords.h"

namespace qtest {

/// The records point wherever the test sets them: at its own samples, at
/// overlapping memory, at nothing.
struct Block {
  ta::BufferRecord phase{};
  ta::BufferRecord ampl{};
  ta::BufferRecord out{};
  ta::BufferRecord* inputs[2] = {&phase, &ampl};
  ta::BufferRecord* outputs[1] = {&out};

  Block() = default;
  Block(const Block&) = delete;  // the arrays point into the object itself
  Block& operator=(const Block&) = delete;

  int32_t Process(void* effect) { return qhost::ops::Process(effect, inputs, outputs, 0); }
};

/// A Block with `count` samples of one format for each pin, held in the host
/// core's PinBuffer (values in and out as doubles); the records point at
/// them with the format's flag and the count.
struct FormatBlock : Block {
  FormatBlock(qhost::SampleFormat format, int32_t count)
      : phaseData(format, static_cast<std::size_t>(count)),
        amplData(format, static_cast<std::size_t>(count)),
        outData(format, static_cast<std::size_t>(count)) {
    phase = *phaseData.record();
    ampl = *amplData.record();
    out = *outData.record();
  }

  qhost::PinBuffer phaseData, amplData, outData;
};

/// Renders `samples` samples with a null output data pointer, which advances
/// the counter without writing; counts beyond INT32_MAX take several blocks.
inline void Advance(void* effect, uint32_t samples) {
  static double unread[1] = {0.0};
  Block block;
  block.phase.data = unread;
  block.ampl.data = unread;
  block.out.flags = ta::kPinFloat64;
  while (samples > 0) {
    const uint32_t step = std::min<uint32_t>(samples, std::numeric_limits<int32_t>::max());
    block.out.count = static_cast<int32_t>(step);
    ASSERT_EQ(block.Process(effect), 1);
    samples -= step;
  }
}

}  // namespace qtest
