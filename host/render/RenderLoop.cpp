// The render loop: block by block, every operator's inputs summed from
// their sources, put on its pins, Process called, its output read back; the
// heard operators mixed. Each source kind is chosen once per wire and
// block, and every pass over a block's samples is a plain loop.
#include <algorithm>
#include <cstring>

#include "host/core/Operations.h"
#include "host/core/PinBlocks.h"
#include "host/render/RenderOperator.h"
#include "host/render/Renderer.h"

namespace qhost {

std::vector<double> Renderer::Render(
    const std::function<void(std::size_t, std::size_t)>& progress) {
  std::vector<const double*> heard;
  for (const auto& op : ops_) {
    if (std::find(heard_.begin(), heard_.end(), op->name) != heard_.end()) {
      heard.push_back(op->signal.data());
    }
  }
  const double gain = settings_.gain.value_or(heard.empty() ? 1.0 : 1.0 / heard.size());

  std::vector<double> mix(total_, 0.0);
  for (std::size_t pos = 0; pos < total_; pos += block_) {
    const std::size_t n = std::min(block_, total_ - pos);
    RenderBlock(pos, n);
    double* out = mix.data() + pos;
    for (const double* signal : heard) {
      for (std::size_t i = 0; i < n; ++i) out[i] += signal[i] * gain;
    }
    if (progress) progress(pos + n, total_);
  }
  return mix;
}

void Renderer::RenderBlock(std::size_t pos, std::size_t n) {
  for (std::size_t k = 0; k < envelopes_.size(); ++k) {
    envelopes_[k]->Fill(pos, n, settings_.sampleRate, settings_.duration,
                        levels_.data() + k * block_);
  }
  for (auto& op : ops_) RenderOperator(*op, n);
}

void Renderer::RenderOperator(Operator& op, std::size_t n) {
  for (Input& in : op.inputs) {
    if (!in.varies) continue;
    SumSources(in, n, sum_.data());
    StoreHostBlock(settings_.format, sum_.data(), in.scale, in.pin->data(), n);
  }
  const auto count = static_cast<int32_t>(n);
  for (ta::BufferRecord* r : op.inputRecords) r->count = count;
  for (PinBuffer* out : outputPins_) {
    // What a module leaves unwritten reads as silence.
    std::memset(out->data(), 0, n * out->sampleBytes());
    out->SetCount(n);
  }
  ops::Process(op.effect->get(), op.inputRecords.data(), op.outputRecords.data());
  LoadBlock(settings_.format, outputPins_[0]->data(), Info(settings_.format).fullScale,
            op.signal.data(), n);
}

void Renderer::SumSources(const Input& in, std::size_t n, double* sum) const {
  // The first term is added to 0 as it is written (so that a -0 sums to
  // +0), the others to the sum so far, in the order of the wires.
  bool first = true;
  for (const Source& s : in.sources) {
    const double gain = s.gain;
    const double* from = s.kind == Wire::Source::kOperator   ? ops_[s.from]->signal.data()
                         : s.kind == Wire::Source::kEnvelope ? levels_.data() + s.from * block_
                                                             : nullptr;
    if (from == nullptr) {
      const double term = s.value * gain;
      if (first) {
        std::fill_n(sum, n, 0.0 + term);
      } else {
        for (std::size_t i = 0; i < n; ++i) sum[i] += term;
      }
    } else if (first) {
      for (std::size_t i = 0; i < n; ++i) sum[i] = 0.0 + from[i] * gain;
    } else {
      for (std::size_t i = 0; i < n; ++i) sum[i] += from[i] * gain;
    }
    first = false;
  }
}

}  // namespace qhost
