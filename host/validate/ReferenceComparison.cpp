/*
 * Rebuilds each sample's argument from the track's counter and the block's own inputs, judges the
 * output against it, then moves the track on for the next consecutive block.
 */
#include "host/validate/ReferenceComparison.h"

#include "host/reference/Oscillator.h"

namespace qhost::validate {

void CompareToReference(CheckContext& ctx, const std::string& label, SampleFormat format,
                        Track& track, const PinBuffer& phase, const PinBuffer& ampl,
                        const PinBuffer& out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Adding unsigned and casting back lets the counter wrap without signed overflow: from
    // 2147483647, i = 1 gives -2147483648.
    const auto counter = static_cast<int32_t>(static_cast<uint32_t>(track.counter) + i);
    const double p = phase.Get(i);
    const double a = ampl.Get(i);
    const double got = out.Get(i);
    const double arg = reference::Argument(counter, track.rate, track.frequency, p);
    if (!reference::SampleAcceptable(format, got, arg, a)) {
      ctx.Fail(Msg(label, ": sample ", i, " (counter ", counter, ", phase ", p, ", ampl ", a,
                   ", argument ", arg, ") is ", got, ", expected ",
                   reference::RoundedSineSample(format, arg, a)));
    }
  }
  // Moved only after the loop, since each sample's counter is the block's starting value plus i.
  track.counter = static_cast<int32_t>(static_cast<uint32_t>(track.counter) + count);
}

}  // namespace qhost::validate
