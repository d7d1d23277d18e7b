#include "host/validate/CounterProbe.h"

#include <cmath>
#include <cstddef>

#include "host/reference/Oscillator.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/GuardedBlock.h"

namespace qhost::validate {

std::unique_ptr<Instance> MakeProbeInstance(CheckContext& ctx) {
  auto in = MakeInstance(ctx, ta::kPinFloat64, kProbeRate);
  SetFrequency(in->e(), 0.0);  // limited to the lowest frequency
  ops::Reset(in->e());
  return in;
}

int32_t RequireCounter(CheckContext& ctx, void* effect, int32_t expected, const std::string& what) {
  constexpr std::size_t kCount = 4;
  const double frequency = GetFrequency(effect);
  Block b(SampleFormat::kFloat64, kCount);
  b.phase.Fill(0);
  b.ampl.Fill(1);
  b.out.FillBytes(0xFF);
  b.Run(effect);
  for (std::size_t i = 0; i < kCount; ++i) {
    const auto counter = static_cast<int32_t>(static_cast<uint32_t>(expected) + i);
    const double arg = reference::Argument(counter, kProbeRate, frequency, 0);
    const double got = b.out.Get(i);
    if (reference::SampleAcceptable(SampleFormat::kFloat64, got, arg, 1)) continue;
    const double read =
        std::asin(got) / (reference::kTwoPi * frequency) * kProbeRate - static_cast<double>(i);
    if (std::isfinite(read) && std::llround(read) != expected) {
      ctx.Fail(Msg(what, ": the next block shows the sample counter at ", std::llround(read),
                   ", expected ", expected));
    }
    ctx.Fail(Msg(what, ": the counter is ", expected, " as expected, but the next block's sample ",
                 i, " reads ", got, ", expected ",
                 reference::RoundedSineSample(SampleFormat::kFloat64, arg, 1)));
  }
  return static_cast<int32_t>(static_cast<uint32_t>(expected) + kCount);
}

}  // namespace qhost::validate
