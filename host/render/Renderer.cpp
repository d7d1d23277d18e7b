#include "host/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/render/SettingReadback.h"

namespace qhost {

namespace {

constexpr double kMiB = 1 << 20;
/// Sample memory a render may hold (4 GiB): an hour at 96 kHz in 32 bits.
constexpr double kMaxRenderBytes = 4096 * kMiB;

/// Refuses, before any of it is allocated, a render that would hold more
/// than kMaxRenderBytes: the mix (8 bytes a sample) with the WAV writer's
/// copy in the sample format, and every instance's pins and signal for one
/// block. Throws PatchError.
void RefuseOversizedRender(const Patch& patch, const RenderSettings& settings, double samples) {
  const auto block = static_cast<double>(std::max(1, settings.blockSize));
  const double sampleBytes = static_cast<double>(Info(settings.format).bytes);
  const std::size_t instances =
      patch.operators.size() +
      (patch.voice ? patch.voice->operators.size() * static_cast<std::size_t>(patch.play.voices)
                   : 0);
  const double bytes = samples * settings.channels * (8.0 + sampleBytes) +
                       static_cast<double>(instances) * block * (3 * sampleBytes + 8.0);
  if (bytes <= kMaxRenderBytes) return;
  char what[256];
  std::snprintf(what, sizeof(what),
                "the render needs %.0f MiB of samples (%g s at %d Hz, %zu operator%s in "
                "blocks of %.0f); at most %.0f MiB: render less, at a lower rate or in "
                "smaller blocks",
                bytes / kMiB, settings.duration, settings.sampleRate, instances,
                instances == 1 ? "" : "s", block, kMaxRenderBytes / kMiB);
  patch.Fail(0, what);
}

}  // namespace

Renderer::Renderer(const Module& module, const Patch& patch, const RenderSettings& settings) {
  const double samples = std::ceil(settings.duration * settings.sampleRate);
  RefuseOversizedRender(patch, settings, samples);
  total_ = samples > 0 ? static_cast<std::size_t>(samples) : 0;
  engine_ = std::make_unique<Engine>(module, patch, settings);
  warnings_ = engine_->warnings();
  score_ = std::make_unique<Score>(*engine_, patch, settings, total_);
  warnings_.insert(warnings_.end(), score_->warnings().begin(), score_->warnings().end());
}

Renderer::~Renderer() = default;

std::vector<double> Renderer::Render(
    const std::function<void(std::size_t, std::size_t)>& progress) {
  const auto channels = static_cast<std::size_t>(engine_->channels());
  const std::size_t block = engine_->blockSize();
  std::vector<double> mix(total_ * channels, 0.0);
  std::vector<double> planar(channels > 1 ? channels * block : 0);
  for (std::size_t pos = 0; pos < total_;) {
    // This block's events; where the queue is full, the block ends at the
    // first that did not fit (a block of none plays that frame's events).
    const std::size_t n = score_->Queue(*engine_, pos, std::min(block, total_ - pos));
    double* out[2] = {mix.data() + pos, nullptr};
    if (channels > 1) {
      for (std::size_t c = 0; c < channels; ++c) out[c] = planar.data() + c * block;
    }
    engine_->Process(n, out);
    if (channels > 1) {
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < channels; ++c) mix[(pos + i) * channels + c] = out[c][i];
      }
    }
    engine_->DescribeReadbacks(warnings_);
    pos += n;
    if (progress && n > 0) progress(pos, total_);
  }
  engine_->DescribeSteals(warnings_);
  return mix;
}

}  // namespace qhost
