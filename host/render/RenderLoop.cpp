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
    const std::size_t end = std::min(pos + block_, total_);
    // A block is split where an event falls, so that its change applies
    // from its own sample whatever the block size.
    for (std::size_t from = pos; from < end;) {
      const std::size_t to = std::min(end, PlayEvents(from));
      const std::size_t n = to - from;
      RenderBlock(from, n);
      double* out = mix.data() + from;
      for (const double* signal : heard) {
        for (std::size_t i = 0; i < n; ++i) out[i] += signal[i] * gain;
      }
      from = to;
    }
    if (progress) progress(end, total_);
  }
  return mix;
}

std::size_t Renderer::PlayEvents(std::size_t pos) {
  for (; nextEvent_ < events_.size() && events_[nextEvent_].sample <= pos; ++nextEvent_) {
    Operator& op = *ops_[events_[nextEvent_].op];
    Apply(op, events_[nextEvent_].setting);
    CheckNyquist(op, events_[nextEvent_].setting.line);
    op.recorder.Clear();
  }
  return nextEvent_ < events_.size() ? events_[nextEvent_].sample : total_;
}

void Renderer::RenderBlock(std::size_t pos, std::size_t n) {
  for (std::size_t k = 0; k < envelopes_.size(); ++k) {
    envelopes_[k]->Fill(pos, n, settings_.sampleRate, settings_.duration,
                        levels_.data() + k * block_);
  }
  for (const OperatorGroup& group : groups_) {
    if (group.loop) {
      RenderLoopGroup(group, n);
    } else {
      RenderOperator(*ops_[group.first], n);
    }
  }
  for (auto& op : ops_) op->last = op->signal[n - 1];
}

void Renderer::RenderOperator(Operator& op, std::size_t n) {
  for (Input& in : op.inputs) {
    if (!in.varies) continue;
    SumSources(in, 0, n, sum_.data());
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

void Renderer::RenderLoopGroup(const OperatorGroup& group, std::size_t n) {
  const FormatInfo& format = Info(settings_.format);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = group.first; k < group.first + group.count; ++k) {
      Operator& op = *ops_[k];
      for (Input& in : op.inputs) {
        if (!in.varies) continue;
        double sample = 0;
        SumSources(in, i, 1, &sample);
        StoreHostBlock(settings_.format, &sample, in.scale, in.pin->data(), 1);
      }
      for (ta::BufferRecord* r : op.inputRecords) r->count = 1;
      for (PinBuffer* out : outputPins_) {
        std::memset(out->data(), 0, out->sampleBytes());
        out->SetCount(1);
      }
      ops::Process(op.effect->get(), op.inputRecords.data(), op.outputRecords.data());
      LoadBlock(settings_.format, outputPins_[0]->data(), format.fullScale, &op.signal[i], 1);
    }
  }
}

namespace {

/// What a source adds to a sum: written as the first term (added to 0, so
/// that a -0 term sums to +0) or added to the sum so far.
template <bool kFirst>
inline void Add(double& sum, double term) {
  if constexpr (kFirst) {
    sum = 0.0 + term;
  } else {
    sum += term;
  }
}

/// sum[k] (+)= from[begin + k] * gain for k < n; for a feedback wire
/// from[begin + k - 1], its sample before the block being `before`.
template <bool kFirst>
void AddSamples(double* sum, const double* from, double gain, bool delayed, double before,
                std::size_t begin, std::size_t n) {
  if (!delayed) {
    for (std::size_t k = 0; k < n; ++k) Add<kFirst>(sum[k], from[begin + k] * gain);
    return;
  }
  std::size_t k = 0;
  if (begin == 0 && n > 0) Add<kFirst>(sum[k++], before * gain);
  for (; k < n; ++k) Add<kFirst>(sum[k], from[begin + k - 1] * gain);
}

template <bool kFirst>
void AddConstant(double* sum, double term, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) Add<kFirst>(sum[k], term);
}

}  // namespace

void Renderer::SumSources(const Input& in, std::size_t begin, std::size_t n, double* sum) const {
  // In the order of the wires: each source's kind is chosen once per call.
  bool first = true;
  for (const Source& s : in.sources) {
    if (s.kind == Wire::Source::kConstant) {
      const double term = s.value * s.gain;
      first ? AddConstant<true>(sum, term, n) : AddConstant<false>(sum, term, n);
    } else {
      const bool fromOperator = s.kind == Wire::Source::kOperator;
      const double* from =
          fromOperator ? ops_[s.from]->signal.data() : levels_.data() + s.from * block_;
      const double before = fromOperator ? ops_[s.from]->last : 0.0;
      first ? AddSamples<true>(sum, from, s.gain, s.delayed, before, begin, n)
            : AddSamples<false>(sum, from, s.gain, s.delayed, before, begin, n);
    }
    first = false;
  }
}

}  // namespace qhost
