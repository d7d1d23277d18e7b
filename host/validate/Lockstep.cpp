/*
 * Renders the same inputs on two instances of one format and rate, then compares the two output
 * buffers. Render builds a block for each instance, runs them, checks which bytes were written and
 * returns the first block. The instances live as long as the object and are not reset between
 * renders, so any setting has to reach both, as ForBoth does, or their outputs drift apart.
 */
#include "host/validate/Lockstep.h"

#include <algorithm>
#include <cstring>

namespace qhost::validate {

Lockstep::Lockstep(CheckContext& ctx, SampleFormat format, int32_t rate)
    : ctx_(ctx), format_(format) {
  a_ = MakeInstance(ctx, static_cast<int32_t>(Info(format).flag), rate);
  b_ = MakeInstance(ctx, static_cast<int32_t>(Info(format).flag), rate);
}

std::unique_ptr<Block> Lockstep::Make(const std::vector<double>& phase,
                                      const std::vector<double>& ampl, uint32_t flags,
                                      uint8_t pattern) const {
  const std::size_t count = phase.size();
  auto block = std::make_unique<Block>(format_, count);
  if (flags != 0) block->SetFlags(flags);
  // Filled before the samples are set, so that only bytes beyond the inputs keep 0xC3. ampl must
  // hold at least as many values as phase, whose size sets the count.
  block->phase.FillBytes(0xC3);
  block->ampl.FillBytes(0xC3);
  for (std::size_t i = 0; i < count; ++i) {
    block->phase.Set(i, phase[i]);
    block->ampl.Set(i, ampl[i]);
  }
  block->out.FillBytes(pattern);
  return block;
}

void Lockstep::RequireWritten(const std::string& label, const Block& first, const Block& second,
                              std::size_t count) const {
  const std::size_t width = first.out.sampleBytes();
  for (std::size_t i = 0; i < count + kOutputGuardSamples; ++i) {
    const uint8_t* x = first.out.bytes().data() + i * width;
    const uint8_t* y = second.out.bytes().data() + i * width;
    const bool keptX = std::all_of(x, x + width, [](uint8_t v) { return v == 0xFF; });
    const bool keptY = std::all_of(y, y + width, [](uint8_t v) { return v == 0x5A; });
    // One kept pattern proves nothing: a rendered integer -1 is all 0xFF bytes and matches the
    // first fill, but the second block then holds 0xFF too, not 0x5A. A sample written only in
    // part passes here and fails Render's comparison, as its leftover bytes differ.
    if (i < count) {
      ctx_.Require(!(keptX && keptY), Msg(label, ": output sample ", i, " of ", count,
                                          " left unwritten (", Info(format_).name, ")"));
    } else {
      ctx_.Require(keptX && keptY,
                   Msg(label, ": wrote past the count: guard sample ", i - count, " after ", count,
                       " samples changed (", Info(format_).name, ")"));
    }
  }
}

std::unique_ptr<Block> Lockstep::Render(const std::string& label, const std::vector<double>& phase,
                                        const std::vector<double>& ampl, uint32_t flags) {
  const std::size_t count = phase.size();
  auto first = Make(phase, ampl, flags, 0xFF);
  auto second = Make(phase, ampl, flags, 0x5A);
  const std::vector<uint8_t> phaseBefore = first->phase.bytes();
  const std::vector<uint8_t> amplBefore = first->ampl.bytes();
  const int32_t r1 = first->Run(a_->e());
  const int32_t r2 = second->Run(b_->e());
  ctx_.Require(r1 == 1 && r2 == 1, Msg(label, ": Process returned ", r1, ", not 1"));
  RequireWritten(label, *first, *second, count);
  ctx_.Require(first->phase.bytes() == phaseBefore, Msg(label, ": the phase input changed"));
  ctx_.Require(first->ampl.bytes() == amplBefore, Msg(label, ": the ampl input changed"));
  const std::size_t width = first->out.sampleBytes();
  // Compares bytes, so equal NaNs match, and stops at the count because the guard samples differ
  // by their fill.
  ctx_.Require(
      std::memcmp(first->out.bytes().data(), second->out.bytes().data(), count * width) == 0,
      Msg(label, ": two identical instances rendered different samples"));
  return first;
}

}  // namespace qhost::validate
