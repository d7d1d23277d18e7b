// Bounds on what a patch may hold. Reading a patch and setting up its render
// allocate in proportion to these counts, so each one is checked while the
// patch is read, before anything is built from it. Every bound is far above
// what a patch written by hand or by a generator needs (the examples in
// patches/ have 1 to 3 operators, 4 levels of nesting and 2 KB of text).
#pragma once

#include <cstddef>

namespace qhost {

struct PatchLimits {
  /// Size of the patch text, in bytes (1 MiB).
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  /// Lists and objects inside one another; a patch needs 4
  /// (patch / operators / operator / list of numbers).
  static constexpr std::size_t kMaxNesting = 64;
  /// Operators: each is an effect instance with its own pin buffers.
  static constexpr std::size_t kMaxOperators = 10000;
  /// Wires: each adds work to every sample of its input.
  static constexpr std::size_t kMaxWires = 20000;
  static constexpr std::size_t kMaxEnvelopes = 10000;
  /// Automation events: each is a SetProperty call and a split block.
  static constexpr std::size_t kMaxEvents = 20000;
  /// Notes of a patch's list or of a MIDI file, and pedal or bend changes
  /// beside them: each is an event of the render.
  static constexpr std::size_t kMaxNotes = 200000;
  /// Entries of "out" (names may repeat).
  static constexpr std::size_t kMaxHeard = kMaxOperators;
  /// Numbers in one property value (the largest property takes 3).
  static constexpr std::size_t kMaxListLength = 1000;
  /// Bytes in a name: operators, envelopes, properties, wire ends, format.
  static constexpr std::size_t kMaxNameBytes = 256;
};

}  // namespace qhost
