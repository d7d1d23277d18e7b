/*
 * Hands Process guarded copies of the records and pointer arrays, then compares them with what
 * went in. Block names its sample buffers, so that a fault report can say which one was hit.
 */
#include "host/validate/GuardedBlock.h"

#include <array>
#include <cstring>

#include "host/validate/Check.h"

namespace qhost::validate {

int32_t GuardedHandover::Process(void* effect, ta::BufferRecord** inputs,
                                 ta::BufferRecord** outputs) {
  const ta::BufferRecord& phase = *inputs[0];
  const ta::BufferRecord& ampl = *inputs[1];
  const ta::BufferRecord& out = *outputs[0];
  Guarded<ta::BufferRecord> p(phase, "the phase input's BufferRecord");
  Guarded<ta::BufferRecord> a(ampl, "the ampl input's BufferRecord");
  Guarded<ta::BufferRecord> o(out, "the output's BufferRecord");
  Guarded<std::array<ta::BufferRecord*, 2>> guardedInputs({p.get(), a.get()},
                                                          "the array of the two input records");
  Guarded<std::array<ta::BufferRecord*, 1>> guardedOutputs({o.get()},
                                                           "the array of the output record");
  const int32_t result = ops::Process(effect, guardedInputs->data(), guardedOutputs->data());
  const auto same = [](const ta::BufferRecord& x, const ta::BufferRecord& y) {
    return std::memcmp(&x, &y, sizeof(x)) == 0;
  };
  // Compared through the guarded objects, not the arrays, so a pointer swapped by Process cannot
  // hide a changed record. The result is held back until both checks pass, so they run whatever
  // code Process returns.
  if (!same(*p, phase) || !same(*a, ampl) || !same(*o, out)) {
    throw CheckFailure("Process changed a BufferRecord, which is the host's");
  }
  const bool arraysKept = (*guardedInputs)[0] == p.get() && (*guardedInputs)[1] == a.get() &&
                          (*guardedOutputs)[0] == o.get();
  if (!arraysKept) throw CheckFailure("Process changed the host's arrays of BufferRecord pointers");
  return result;
}

Block::Block(SampleFormat format, std::size_t count, std::size_t outputGuard)
    : BasicBlock(format, count, outputGuard) {
  // SetLabel stores the pointer, not a copy, and a freed area keeps it for later reports, so a
  // label must outlive the block, as string literals do.
  phase.bytes().SetLabel("the phase input's samples");
  ampl.bytes().SetLabel("the ampl input's samples");
  out.bytes().SetLabel("the output's samples");
}

}  // namespace qhost::validate
