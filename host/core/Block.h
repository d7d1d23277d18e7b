// One call of Process as a host makes it: a pin buffer for each of the two
// inputs ("phase", "ampl") and the output ("Out"), each with its record,
// and the arrays of record pointers Process receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/core/Operations.h"
#include "host/core/PinSamples.h"
#include "sdk/TARecords.h"

namespace qhost {

/// Passes a block's records to Process as they stand, through the block's
/// own arrays.
struct DirectHandover {
  static int32_t Process(void* effect, ta::BufferRecord** inputs, ta::BufferRecord** outputs) {
    return ops::Process(effect, inputs, outputs);
  }
};

/// The three pins of one block, their bytes in `Storage` (as BasicPinBuffer
/// holds them), passed to Process by `Handover` (a static
/// Process(effect, inputs, outputs)). Each record starts out pointing at
/// its buffer with the format's flag and the block's count; a caller may
/// point it anywhere else. Not copyable: the arrays point into the block.
template <class Storage, class Handover = DirectHandover>
class BasicBlock {
 public:
  /// Pins of `count` samples in `format`, the output followed by
  /// `outputGuard` guard samples.
  BasicBlock(SampleFormat format, std::size_t count, std::size_t outputGuard = 0)
      : phase(format, count), ampl(format, count), out(format, count, outputGuard) {}
  /// No samples of its own: for records the caller points elsewhere.
  BasicBlock() : BasicBlock(SampleFormat::kFloat64, 0) {}
  BasicBlock(const BasicBlock&) = delete;
  BasicBlock& operator=(const BasicBlock&) = delete;

  /// Sets the first phase.size() samples of both inputs.
  void SetInputs(std::span<const double> phaseValues, std::span<const double> amplValues) {
    for (std::size_t i = 0; i < phaseValues.size(); ++i) {
      phase.Set(i, phaseValues[i]);
      ampl.Set(i, amplValues[i]);
    }
  }
  /// Sets the flags of all three records.
  void SetFlags(uint32_t flags) {
    phase.record()->flags = flags;
    ampl.record()->flags = flags;
    out.record()->flags = flags;
  }

  /// Process with the three records as they stand; its result.
  int32_t Run(void* effect) { return Handover::Process(effect, inputs, outputs); }

  BasicPinBuffer<Storage> phase, ampl, out;
  ta::BufferRecord* inputs[2] = {phase.record(), ampl.record()};
  ta::BufferRecord* outputs[1] = {out.record()};
};

/// A block on the heap.
using Block = BasicBlock<std::vector<uint8_t>>;

}  // namespace qhost
