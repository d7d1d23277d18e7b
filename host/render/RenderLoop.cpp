// The render loop: a block split where its events fall; over each part of
// it, every sounding part's envelopes and wire gains, then its operators'
// inputs summed from their sources, put on their pins, Process called,
// the outputs read back, the heard operators mixed into the channels. Each
// source kind is chosen once per wire and block, and every pass over a
// block's samples is a plain loop.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/core/BlockLoop.h"
#include "host/core/Operations.h"
#include "host/core/PinBlocks.h"
#include "host/render/EngineParts.h"

namespace qhost {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

/// Whether `a` is played after `b`: by frame, then by kind.
bool PlayedAfter(const EngineEvent& a, const EngineEvent& b) {
  return a.frame != b.frame ? a.frame > b.frame : a.kind > b.kind;
}

}  // namespace

bool Engine::Queue(const EngineEvent& event) {
  if (queued_ == queue_.size()) return false;
  queue_[queued_++] = event;
  return true;
}

void Engine::Process(std::size_t count, double* const* out) {
  // In the order played, those of one frame and kind as queued: an
  // insertion sort, stable and in place (the events come mostly in order).
  for (std::size_t i = 1; i < queued_; ++i) {
    const EngineEvent e = queue_[i];
    std::size_t j = i;
    for (; j > 0 && PlayedAfter(queue_[j - 1], e); --j) queue_[j] = queue_[j - 1];
    queue_[j] = e;
  }
  for (int c = 0; c < channels_; ++c) std::fill(out[c], out[c] + count, 0.0);
  std::size_t next = 0;
  if (count == 0) {
    // A block of none plays the events of its first frame.
    now_ = sample_;
    for (; next < queued_ && queue_[next].frame == 0; ++next) Play(queue_[next]);
    StartFadedNotes();
  }
  for (std::size_t from = 0; from < count;) {
    now_ = sample_ + from;
    for (; next < queued_ && queue_[next].frame <= from; ++next) Play(queue_[next]);
    StartFadedNotes();
    // A block is split where an event falls, so that it applies from its
    // own sample whatever the block size, and where a fade ends.
    const std::size_t event =
        next < queued_ ? std::min<std::size_t>(queue_[next].frame, count) : count;
    const std::size_t to = NextFadeEnd(from, event);
    RenderSpan(from, to - from, out);
    from = to;
  }
  std::size_t kept = 0;
  for (; next < queued_; ++next, ++kept) {
    queue_[kept] = queue_[next];
    queue_[kept].frame -= static_cast<uint32_t>(count);
  }
  queued_ = kept;
  sample_ += count;
  now_ = sample_;
}

void Engine::DescribeReadbacks(std::vector<std::string>& lines) {
  for (const Readback& r : readbacks_) {
    const std::string place = r.line > 0 ? file_ + ":" + std::to_string(r.line) : file_;
    if (r.aliases) {
      if (auto line = nyquist_.Report(r.stored, place, *r.op)) lines.push_back(std::move(*line));
      continue;
    }
    std::string line = readback_.Report(place, *r.op, *r.property, r.component, r.asked, r.stored);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  readbacks_.clear();
}

void Engine::Play(const EngineEvent& event) {
  switch (event.kind) {
    case EngineEvent::Kind::kNoteOff:
      NoteOff(event.note);
      break;
    case EngineEvent::Kind::kControl:
      Control(event);
      break;
    case EngineEvent::Kind::kNoteOn:
      NoteOn(event);
      break;
    case EngineEvent::Kind::kSetting:
      PlaySetting(event);
      break;
    case EngineEvent::Kind::kWireGain:
      PlayWireGain(event);
      break;
  }
}

void Engine::PlaySetting(const EngineEvent& event) {
  const std::size_t copies = InVoice(event.target) ? voices_.size() : 1;
  for (std::size_t v = 0; v < copies; ++v) {
    Operator& op = TargetOf(event.target, v);
    const Part& part = InVoice(event.target) ? *voices_[v]->part : *global_;
    const PropertySetting& s = *event.setting;
    const bool pitch =
        (op.frequencyProperty != nullptr && s.property.index == op.frequencyProperty->index) ||
        (op.notePosition != nullptr && s.property.index == op.notePosition->index);
    if (!pitch) {
      ApplySetting(op.effect->get(), s);
      CheckStored(op, s.property, s.asked.data(), s.asked.size(), s.line);
      continue;
    }
    if (event.continuous && !op.driven) {
      // From now on the host may carry a phase on this input.
      op.driven = true;
      Input& in = *op.phaseInput;
      const auto k = static_cast<std::size_t>(&in - op.inputs.data());
      if (!in.varies) in.restPin = in.pin;
      in.varies = true;
      in.pin = scratchPins_[k];
      op.inputRecords[k] = in.pin->record();
    }
    SetPitch(op, s.property, s.asked.data(), s.asked.size(), s.line, now_ - part.start,
             event.continuous);
  }
}

void Engine::PlayWireGain(const EngineEvent& event) {
  WireGain& w = *wireGains_[event.target];
  // A ramp under way starts the next from where it is.
  const double now = w.ramping ? w.from + (w.to - w.from) * (static_cast<double>(w.k) *
                                                             (1.0 / static_cast<double>(w.length)))
                               : w.gain;
  w.ramping = event.ramp > 0;
  w.gain = w.ramping ? now : event.value;
  w.from = now;
  w.to = event.value;
  w.length = event.ramp;
  w.k = 0;
}

void Engine::RenderSpan(std::size_t from, std::size_t n, double* const* out) {
  if (n == 0) return;
  FillWireGains(n);
  if (global_) {
    FillLevels(*global_, now_, n);
    RenderPart(*global_, nullptr, n);
    Mix(*global_, n, nullptr, out, from);
  }
  for (auto& voice : voices_) {
    Voice& v = *voice;
    if (v.stage == Voice::Stage::kFree) continue;
    FillLevels(*v.part, now_, n);
    const bool driven = v.drive.active();
    if (driven) v.drive.Fill(n, factors_.data());
    RenderPart(*v.part, driven ? factors_.data() : nullptr, n);
    const double* fade = nullptr;
    if (v.stage == Voice::Stage::kFading) {
      const double step = 1.0 / static_cast<double>(fadeSamples_);
      for (std::size_t i = 0; i < n; ++i) {
        fade_[i] = static_cast<double>(v.fadeLeft - i) * step;
      }
      v.fadeLeft -= n;
      fade = fade_.data();
    }
    Mix(*v.part, n, fade, out, from);
    const auto& slots = v.part->envelopes;
    if (v.stage == Voice::Stage::kReleased &&
        std::all_of(v.part->silencing.begin(), v.part->silencing.end(),
                    [&](std::size_t k) { return slots[k].run.done(); })) {
      v.stage = Voice::Stage::kFree;
    }
  }
  for (auto& w : wireGains_) {
    if (!w->ramping) continue;
    w->k += n;
    if (w->k >= w->length) {
      w->ramping = false;
      w->gain = w->to;
    }
  }
  now_ += n;
}

void Engine::FillLevels(Part& part, uint64_t pos, std::size_t n) {
  for (std::size_t k = 0; k < part.envelopes.size(); ++k) {
    Part::Slot& slot = part.envelopes[k];
    double* levels = levels_.data() + k * block_;
    if (slot.shape == nullptr) {
      slot.envelope->Fill(static_cast<std::size_t>(pos), n, settings_.sampleRate,
                          settings_.duration, levels);
    } else {
      slot.run.Fill(n, levels);
    }
  }
}

void Engine::FillWireGains(std::size_t n) {
  for (const auto& w : wireGains_) {
    if (!w->ramping) continue;
    double* gains = gainLevels_.data() + w->slot * block_;
    const double inv = 1.0 / static_cast<double>(w->length);
    const double span = w->to - w->from;
    const auto k0 = static_cast<double>(w->k);
    // Up to the ramp's end, then its gain; sample numbers within a block
    // as 32-bit integers, which convert to doubles in vector loops.
    const auto ramp =
        static_cast<int32_t>(std::min<uint64_t>(n, w->length - std::min(w->k, w->length)));
    for (int32_t i = 0; i < ramp; ++i) {
      gains[i] = w->from + span * ((k0 + static_cast<double>(i)) * inv);
    }
    std::fill(gains + ramp, gains + n, w->to);
  }
}

void Engine::RenderPart(Part& part, const double* factors, std::size_t n) {
  for (const OperatorGroup& group : part.groups) {
    if (group.loop) {
      RenderLoopGroup(part, group, factors, n);
    } else {
      RenderOperator(part, *part.ops[group.first], factors, n);
    }
  }
  for (auto& op : part.ops) op->last = op->signal[n - 1];
}

void Engine::RenderOperator(Part& part, Operator& op, const double* factors, std::size_t n) {
  for (std::size_t k = 0; k < op.inputs.size(); ++k) {
    Input& in = op.inputs[k];
    if (!in.varies) continue;
    if (in.restPin != nullptr) {
      // Where the host adds no phase the input holds its constants alone.
      const bool rests = op.phase == 0 && (factors == nullptr || !op.followsNote);
      op.inputRecords[k] = (rests ? in.restPin : in.pin)->record();
      if (rests) continue;
    }
    SumSources(part, in, 0, n, sum_.data());
    if (&in == op.phaseInput) DrivePhase(op, factors, 0, n, sum_.data());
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

void Engine::RenderLoopGroup(Part& part, const OperatorGroup& group, const double* factors,
                             std::size_t n) {
  const FormatInfo& format = Info(settings_.format);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = group.first; k < group.first + group.count; ++k) {
      Operator& op = *part.ops[k];
      for (Input& in : op.inputs) {
        if (!in.varies) continue;
        double sample = 0;
        SumSources(part, in, i, 1, &sample);
        if (&in == op.phaseInput) DrivePhase(op, factors, i, 1, &sample);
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

void Engine::DrivePhase(Operator& op, const double* factors, std::size_t begin, std::size_t n,
                        double* sum) const {
  if (!op.driven) return;
  double phase = op.phase;
  if (factors == nullptr || !op.followsNote) {
    if (phase != 0) {
      for (std::size_t k = 0; k < n; ++k) sum[k] += phase;
    }
    return;
  }
  // Each sample's phase is the sum of the deviations before it.
  const double perSample = kTwoPi * op.frequency / settings_.sampleRate;
  for (std::size_t k = 0; k < n; ++k) {
    sum[k] += phase;
    phase += perSample * (factors[begin + k] - 1);
    if (phase > kPi || phase < -kPi) phase -= kTwoPi * std::nearbyint(phase / kTwoPi);
  }
  op.phase = phase;
}

QHOST_BLOCK_LOOP void Engine::Mix(const Part& part, std::size_t n, const double* fade,
                                  double* const* out, std::size_t from) {
  for (const Part::Heard& h : part.heard) {
    const double* signal = part.ops[h.op]->signal.data();
    for (int c = 0; c < channels_; ++c) {
      double* o = out[c] + from;
      const double gain = h.gain[c];
      if (fade == nullptr) {
        for (std::size_t i = 0; i < n; ++i) o[i] += signal[i] * gain;
      } else {
        for (std::size_t i = 0; i < n; ++i) o[i] += signal[i] * gain * fade[i];
      }
    }
  }
}

namespace {

/// What a source adds to a sum: written as the first term (added to 0, so
/// that a -0 term sums to +0) or added to the sum so far.
template <bool kFirst>
QHOST_BLOCK_HELPER void Add(double& sum, double term) {
  if constexpr (kFirst) {
    sum = 0.0 + term;
  } else {
    sum += term;
  }
}

/// sum[k] (+)= from[begin + k] * gain for k < n; for a feedback wire
/// from[begin + k - 1], its sample before the block being `before`.
template <bool kFirst>
QHOST_BLOCK_HELPER void AddSamples(double* sum, const double* from, double gain, bool delayed,
                                   double before, std::size_t begin, std::size_t n) {
  if (!delayed) {
    for (std::size_t k = 0; k < n; ++k) Add<kFirst>(sum[k], from[begin + k] * gain);
    return;
  }
  std::size_t k = 0;
  if (begin == 0 && n > 0) Add<kFirst>(sum[k++], before * gain);
  for (; k < n; ++k) Add<kFirst>(sum[k], from[begin + k - 1] * gain);
}

/// The same with a gain for each sample, gains[begin + k].
template <bool kFirst>
QHOST_BLOCK_HELPER void AddRampedSamples(double* sum, const double* from, const double* gains,
                                         bool delayed, double before, std::size_t begin,
                                         std::size_t n) {
  if (!delayed) {
    for (std::size_t k = 0; k < n; ++k) Add<kFirst>(sum[k], from[begin + k] * gains[begin + k]);
    return;
  }
  std::size_t k = 0;
  if (begin == 0 && n > 0) {
    Add<kFirst>(sum[k], before * gains[begin]);
    ++k;
  }
  for (; k < n; ++k) Add<kFirst>(sum[k], from[begin + k - 1] * gains[begin + k]);
}

template <bool kFirst>
QHOST_BLOCK_HELPER void AddConstant(double* sum, double term, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) Add<kFirst>(sum[k], term);
}

template <bool kFirst>
QHOST_BLOCK_HELPER void AddRampedConstant(double* sum, double value, const double* gains,
                                          std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) Add<kFirst>(sum[k], value * gains[k]);
}

}  // namespace

QHOST_BLOCK_LOOP void Engine::SumSources(const Part& part, const Input& in, std::size_t begin,
                                         std::size_t n, double* sum) const {
  if (in.sources.empty()) {
    // Varying for the host's phase alone.
    std::fill(sum, sum + n, 0.0);
    return;
  }
  // In the order of the wires: each source's kind is chosen once per call.
  bool first = true;
  for (const Source& s : in.sources) {
    const double gain = s.automated != nullptr ? s.automated->gain : s.gain;
    const double* gains = s.automated != nullptr && s.automated->ramping
                              ? gainLevels_.data() + s.automated->slot * block_
                              : nullptr;
    if (s.kind == Wire::Source::kConstant) {
      if (gains != nullptr) {
        first ? AddRampedConstant<true>(sum, s.value, gains + begin, n)
              : AddRampedConstant<false>(sum, s.value, gains + begin, n);
      } else {
        const double term = s.value * gain;
        first ? AddConstant<true>(sum, term, n) : AddConstant<false>(sum, term, n);
      }
    } else {
      const bool fromOperator = s.kind == Wire::Source::kOperator;
      const double* from =
          fromOperator ? part.ops[s.from]->signal.data() : levels_.data() + s.from * block_;
      const double before = fromOperator ? part.ops[s.from]->last : 0.0;
      if (gains != nullptr) {
        first ? AddRampedSamples<true>(sum, from, gains, s.delayed, before, begin, n)
              : AddRampedSamples<false>(sum, from, gains, s.delayed, before, begin, n);
      } else {
        first ? AddSamples<true>(sum, from, gain, s.delayed, before, begin, n)
              : AddSamples<false>(sum, from, gain, s.delayed, before, begin, n);
      }
    }
    first = false;
  }
}

}  // namespace qhost
