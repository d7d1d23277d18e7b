// The check of blocks with a negative count, on every path of Process: the
// block returns 1, writes nothing (neither after nor before the output's
// start), leaves the inputs alone and keeps the sample counter.
#include <algorithm>
#include <climits>
#include <string>

#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/CounterProbe.h"
#include "host/validate/GuardedBlock.h"

namespace qhost::validate {

namespace {

/// One path of Process: what is muted, missing or unknown for the block.
struct Path {
  const char* what;
  bool mute, nullPhase, nullAmpl, nullOut;
  int32_t rate;    // the sample rate during the block
  uint32_t flags;  // of all three records; 0: the format's own
};

/// Output samples before the output's data pointer, watched for writes.
constexpr std::size_t kBefore = 64;

/// Renders one block with `count` on `e` (in the probe's state) along
/// `path`, and requires that it writes nothing and returns 1.
void RenderNegative(CheckContext& ctx, void* e, const Path& path, const FormatInfo& f,
                    int32_t count, const std::string& label) {
  if (path.mute) SetMute(e, 1);
  if (path.rate != kProbeRate) ops::SampleRateChanged(e, path.rate, 1);
  Block b(f.format, 2 * kBefore);
  b.phase.Fill(0.25);
  b.ampl.Fill(f.isInteger ? 1000 : 0.5);
  if (path.flags != 0) b.SetFlags(path.flags);
  b.out.FillBytes(0x77);
  b.out.record()->data = b.out.bytes().data() + kBefore * f.bytes;
  for (PinBuffer* pin : {&b.phase, &b.ampl, &b.out}) pin->record()->count = count;
  if (path.nullPhase) b.phase.record()->data = nullptr;
  if (path.nullAmpl) b.ampl.record()->data = nullptr;
  if (path.nullOut) b.out.record()->data = nullptr;
  const Bytes phase = b.phase.bytes(), ampl = b.ampl.bytes();
  const int32_t result = b.Run(e);
  if (path.mute) SetMute(e, 0);
  if (path.rate != kProbeRate) ops::SampleRateChanged(e, kProbeRate, 1);
  ctx.Require(result == 1, Msg(label, ": Process returned ", result, ", not 1"));
  const Bytes& out = b.out.bytes();
  const auto written = std::find_if(out.begin(), out.end(), [](uint8_t v) { return v != 0x77; });
  if (written != out.end()) {
    const auto at = static_cast<std::ptrdiff_t>(written - out.begin()) -
                    static_cast<std::ptrdiff_t>(kBefore * f.bytes);
    ctx.Fail(Msg(label, ": wrote the output byte at ", at, " from the output's start"));
  }
  ctx.Require(b.phase.bytes() == phase && b.ampl.bytes() == ampl, Msg(label, ": an input changed"));
}

}  // namespace

void CheckNegativeCounts(CheckContext& ctx) {
  const Path paths[] = {
      {"rendering", false, false, false, false, kProbeRate, 0},
      {"mute", true, false, false, false, kProbeRate, 0},
      {"null phase data", false, true, false, false, kProbeRate, 0},
      {"null ampl data", false, false, true, false, kProbeRate, 0},
      {"null output data", false, false, false, true, kProbeRate, 0},
      {"null output data, mute", true, false, false, true, kProbeRate, 0},
      {"sample rate 0", false, false, false, false, 0, 0},
      {"sample rate -1, mute", true, false, false, false, -1, 0},
      {"flags 0x10 (no format)", false, false, false, false, kProbeRate, 0x10},
      {"flags 0x10 (no format), mute", true, false, false, false, kProbeRate, 0x10},
  };
  const int32_t counts[] = {-1, -2, -63, -64, -65, -1000000, INT32_MIN};
  for (const FormatInfo& f : kFormats) {
    for (const Path& path : paths) {
      for (int32_t count : counts) {
        const std::string label = Msg("Process (", f.name, ", ", path.what, ", count ", count, ")");
        auto in = MakeProbeInstance(ctx);
        void* e = in->e();
        const int32_t before = RequireCounter(ctx, e, 0, "a new instance after Reset");
        RenderNegative(ctx, e, path, f, count, label);
        RequireCounter(ctx, e, before, label + ": the sample counter must not move");
      }
    }
  }
}

}  // namespace qhost::validate
