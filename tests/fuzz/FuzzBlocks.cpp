// The rendering actions of a fuzz session: single blocks with any flags,
// counts, null pointers and misaligned buffers, runs of blocks in one
// format, Reset, and jumps in time.
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/core/Operations.h"
#include "host/reference/SampleConversions.h"
#include "plugin/dsp/RenderKernels.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzGuardedArea.h"
#include "tests/fuzz/FuzzSession.h"

namespace qfuzz {

namespace ops = qhost::ops;
namespace ref = qhost::reference;
using ref::SampleFormat;

void Session::Process() {
  const uint32_t outFlags = PickFlags(in_);
  const uint8_t shape = in_.U8();
  ProcessBlock(outFlags, PickCount(in_), shape);
}

/// Renders a run of blocks in one format, as a host does between resets.
void Session::ProcessCycle() {
  const uint32_t outFlags = PickFlags(in_);
  const int blocks = 1 + in_.U8() % 8;
  for (int i = 0; i < blocks; ++i) {
    ProcessBlock(outFlags, static_cast<int32_t>(in_.Raw<uint16_t>() % 129), 0);
  }
}

/// One block. `shape` picks the null pointers (bits 0 to 2: phase, ampl,
/// output data), the output written over the phase input (bits 3 to 5
/// all set) and the misalignment of the areas (bits 6 and 7).
QFUZZ_UNCOVERED_PART void Session::ProcessBlock(uint32_t outFlags, int32_t count, uint8_t shape) {
  const bool inPlace = (shape & 0x38) == 0x38;
  Block block;
  block.format = ref::FormatFromFlags(outFlags);
  block.count = count;
  // Counts never exceed kMaxCount; the bound also tells the compiler so.
  block.samples = count > 0 ? std::min<std::size_t>(count, kMaxCount) : 0;
  block.phaseNull = (shape & 0x01) != 0;
  block.amplNull = (shape & 0x02) != 0;
  block.outNull = (shape & 0x04) != 0;
  const std::size_t bps = ref::Info(PinsOf(block.format)).bytes;
  const std::size_t bytes = block.samples * bps;
  const uint8_t outFill = in_.U8();
  if (Tracing()) {
    std::fprintf(stderr, "  block: flags 0x%" PRIx32 ", count %" PRId32 ", shape 0x%x\n", outFlags,
                 count, shape);
  }

  // Host buffers need not be aligned for their sample type.
  const std::size_t misalign = (shape & 0x40) == 0 ? 0 : ((shape & 0x80) == 0 ? 1 : 3);
  GuardedArea phase(bytes, 0, misalign), ampl(bytes, 0, misalign), out(bytes, outFill, misalign);
  FillInput(in_, block.format, phase.data(), block.samples);
  FillInput(in_, block.format, ampl.data(), block.samples);
  // The inputs as handed over, and the output as it must be afterwards;
  // kept from block to block, so that a block allocates nothing.
  static std::array<uint8_t, kMaxBlockBytes> phaseBefore, amplBefore, expected;
  std::memcpy(phaseBefore.data(), phase.data(), bytes);
  std::memcpy(amplBefore.data(), ampl.data(), bytes);
  block.phase = phaseBefore.data();
  block.ampl = amplBefore.data();
  uint8_t* outData = inPlace ? phase.data() : out.data();
  std::memcpy(expected.data(), outData, bytes);

  ta::BufferRecord records[3] = {
      {block.phaseNull ? nullptr : phase.data(), in_.U32(), in_.U32(), PickInt(in_)},
      {block.amplNull ? nullptr : ampl.data(), in_.U32(), in_.U32(), PickInt(in_)},
      {block.outNull ? nullptr : outData, outFlags, in_.U32(), count},
  };
  ta::BufferRecord recordsBefore[3];
  std::memcpy(recordsBefore, records, sizeof(records));
  ta::BufferRecord* inputs[2] = {&records[0], &records[1]};
  ta::BufferRecord* outputs[1] = {&records[2]};
  const auto reserved = static_cast<int32_t>(in_.U32());

  const State before = state();
  const int32_t result = ops::Process(effect_, inputs, outputs, reserved);
  const bool checkKernels = in_.U8() % 4 == 1;  // one block in four
  const State after = state();

  char what[96];
  std::snprintf(what, sizeof(what), "Process(flags 0x%" PRIx32 ", count %" PRId32 ", shape 0x%x)",
                outFlags, count, shape);
  // What no block may do: fail, call the host, touch the records, the
  // inputs or anything beyond the areas.
  QFUZZ_CHECK(result == 1, "%s returned %" PRId32, what, result);
  CheckMessages(what, host_, {});
  QFUZZ_CHECK(std::memcmp(records, recordsBefore, sizeof(records)) == 0,
              "%s changed a buffer record", what);
  phase.CheckGuards("phase input");
  ampl.CheckGuards("ampl input");
  out.CheckGuards("output");
  if (inPlace) {
    CheckFilled("unused output area", out.data(), outFill, out.size());
  } else {
    CheckBytes("phase input", phase.data(), phaseBefore.data(), phase.size());
  }
  CheckBytes("ampl input", ampl.data(), amplBefore.data(), ampl.size());

  // What this block must have done, from the state it started with.
  CheckState(what, after, ExpectBlock(block, before, after, expected.data()));
  CheckBlockOutput(what, block, before, outData, expected.data());

  // Process runs the widest build of the kernel this processor has, whose
  // output was just checked; every build must give the same bits on the
  // same block. Each narrower build that runs here renders a copy of the
  // blocks the input picks (a quarter of the byte values pick one).
  if (checkKernels && Renders(block, before)) {
    for (const quivlet::dsp::KernelIsa isa : quivlet::dsp::kKernelIsas) {
      if (isa != quivlet::dsp::WidestIsa() && quivlet::dsp::Runs(isa)) {
        CheckKernel(*block.format, isa, block, misalign, before, expected.data());
      }
    }
  }
}

namespace {

template <class T>
uint32_t RunKernel(quivlet::dsp::KernelIsa isa, const uint8_t* phase, const uint8_t* ampl,
                   uint8_t* out, int32_t count, uint32_t counter, double rate,
                   const std::atomic<double>& frequency) {
  return quivlet::dsp::KernelFor<T>(isa)(phase, ampl, out, count, counter, rate, frequency);
}

}  // namespace

/// Runs one build of the kernel on a copy of the block's inputs and checks
/// that it gives `expected`, the output the block had to give.
QFUZZ_UNCOVERED_PART void Session::CheckKernel(SampleFormat format, quivlet::dsp::KernelIsa isa,
                                               const Block& block, std::size_t misalign,
                                               const State& before, const uint8_t* expected) {
  const std::size_t bps = ref::Info(format).bytes;
  const std::size_t bytes = block.samples * bps;
  GuardedArea phase(bytes, 0, misalign), ampl(bytes, 0, misalign), out(bytes, 0xA5, misalign);
  std::memcpy(phase.data(), block.phase, bytes);
  std::memcpy(ampl.data(), block.ampl, bytes);
  const std::atomic<double> frequency(before.frequency);
  const auto counter = static_cast<uint32_t>(before.sampleCounter);
  const auto count = static_cast<int32_t>(block.samples);
  const double rate = before.sampleRate;
  uint32_t end = 0;
  switch (format) {
    case SampleFormat::kInt16:
      end = RunKernel<int16_t>(isa, phase.data(), ampl.data(), out.data(), count, counter, rate,
                               frequency);
      break;
    case SampleFormat::kInt32:
      end = RunKernel<int32_t>(isa, phase.data(), ampl.data(), out.data(), count, counter, rate,
                               frequency);
      break;
    case SampleFormat::kFloat32:
      end = RunKernel<float>(isa, phase.data(), ampl.data(), out.data(), count, counter, rate,
                             frequency);
      break;
    default:
      end = RunKernel<double>(isa, phase.data(), ampl.data(), out.data(), count, counter, rate,
                              frequency);
      break;
  }
  char what[32];
  std::snprintf(what, sizeof what, "%s kernel", quivlet::dsp::NameOf(isa));
  out.CheckGuards(what);
  QFUZZ_CHECK(end == counter + static_cast<uint32_t>(count), "%s returned counter %" PRIu32, what,
              end);
  const std::size_t i = FirstWrongSample(format, out.data(), expected, block.samples);
  QFUZZ_CHECK(i == block.samples, "%s: sample %zu of %zu wrong (got %.17g, expected %.17g)", what,
              i, block.samples, ref::LoadSample(format, out.data(), i),
              ref::LoadSample(format, expected, i));
}

void Session::Reset() {
  const State want = ExpectReset(state());
  ops::Reset(effect_);
  CheckState("Reset", state(), want);
  CheckMessages("Reset", host_, {});
}

/// Moves the oscillator's time, as a long run would, to reach large and
/// wrapping counter values quickly.
void Session::JumpTime() {
  quivlet::PlugInProbe::SetSampleCounter(*plugin(), PickTime(in_));
}

}  // namespace qfuzz
