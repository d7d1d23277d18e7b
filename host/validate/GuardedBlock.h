// The validator's block of one Process call: every pin's samples, every
// record and both arrays of record pointers in guarded memory
// (GuardedBytes), so that a module that reads or writes past any of them
// faults there, and the records held to be the host's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/Block.h"
#include "host/validate/GuardedBytes.h"

namespace qhost::validate {

/// Guard samples after an output's count: written, they show a write past
/// the count as such; beyond them lies the guard page.
inline constexpr std::size_t kOutputGuardSamples = 16;

/// The validator's pin buffer: its bytes (samples and guard samples) flush
/// against an inaccessible page.
using PinBuffer = BasicPinBuffer<GuardedBytes>;

/// Passes copies of the three records to Process, each record and each
/// array of record pointers in guarded memory of its own, and fails the
/// check where Process changed a record or an array: they are the host's.
struct GuardedHandover {
  static int32_t Process(void* effect, ta::BufferRecord** inputs, ta::BufferRecord** outputs);
};

/// Three guarded pin buffers for one block. The inputs end at their
/// capacity, so that a module reading past an input's count faults at the
/// guard page; the output has `outputGuard` guard samples after its count,
/// before the page, so that a write past the count is seen as one (with
/// none, any access past the count faults).
class Block : public BasicBlock<GuardedBytes, GuardedHandover> {
 public:
  Block(SampleFormat format, std::size_t count, std::size_t outputGuard = kOutputGuardSamples);
};

/// A block whose samples are guarded as Block's, with its records passed
/// to Process as they stand: for blocks rendered by the million, where
/// guarded copies of the records would cost page protections in every call.
class RecordsAsTheyStandBlock : public BasicBlock<GuardedBytes> {
 public:
  RecordsAsTheyStandBlock(SampleFormat format, std::size_t count)
      : BasicBlock(format, count, kOutputGuardSamples) {}
};

}  // namespace qhost::validate
