#include "host/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/Operations.h"
#include "host/core/PinName.h"
#include "host/core/Registration.h"
#include "host/reference/Identity.h"

namespace qhost {

namespace {

constexpr double kMiB = 1 << 20;
/// Sample memory a render may hold (4 GiB): an hour at 96 kHz in 32 bits.
constexpr double kMaxRenderBytes = 4096 * kMiB;

bool IsPhasePin(const std::string& name) {
  return name == reference::kInputPinNames[reference::kPhasePin];
}

bool IsAmplitudePin(const std::string& name) {
  return name == reference::kInputPinNames[reference::kAmplPin];
}

}  // namespace

/// Where one input's samples come from.
struct Renderer::Source {
  Wire::Source kind;
  std::size_t fromOperator = 0;  ///< index into ops_
  const Envelope* envelope = nullptr;
  double value = 0;
  double gain = 1;
};

struct Renderer::Operator {
  std::string name;
  int line = 0;
  HostRecorder recorder;
  std::unique_ptr<Effect> effect;
  std::vector<std::string> inputNames;
  std::vector<std::unique_ptr<PinBuffer>> inputs;
  std::vector<std::unique_ptr<PinBuffer>> outputs;
  std::vector<ta::BufferRecord*> inputRecords;
  std::vector<ta::BufferRecord*> outputRecords;
  std::vector<std::vector<Source>> sources;  ///< per input
  std::vector<double> signal;                ///< output 0 of this block, normalized
};

RenderSettings ResolveSettings(const Patch& patch, const RenderOverrides& o) {
  RenderSettings s;
  s.sampleRate = o.sampleRate.value_or(patch.sampleRate.value_or(s.sampleRate));
  s.blockSize = o.blockSize.value_or(patch.blockSize.value_or(s.blockSize));
  s.duration = o.duration.value_or(patch.duration.value_or(s.duration));
  const std::string format = o.format.value_or(patch.format.value_or("float32"));
  const auto parsed = reference::ParseFormat(format);
  if (!parsed) {
    throw PatchError(patch.file + ": unknown sample format '" + format +
                     "' (formats: " + reference::FormatNames() + ")");
  }
  s.format = *parsed;
  s.heard = o.heard.empty() ? patch.heard : o.heard;
  for (const std::string& name : s.heard) {
    if (patch.FindOperator(name) == nullptr) {
      throw PatchError(patch.file + ": no operator '" + name + "' to hear");
    }
  }
  s.gain = o.gain ? o.gain : patch.gain;
  return s;
}

Renderer::Renderer(const Module& module, const Patch& patch, const RenderSettings& settings)
    : settings_(settings) {
  const FormatInfo& format = Info(settings.format);
  const double samples = std::ceil(settings.duration * settings.sampleRate);
  const auto block = static_cast<std::size_t>(std::max(1, settings.blockSize));

  int32_t code = 0;
  ta::DefaultProps defaults{};
  ModuleName(module, &code, &defaults);
  const int32_t inputCount = std::clamp(defaults.inputPins, 0, kMaxPins);
  const int32_t outputCount = std::clamp(defaults.outputPins, 0, kMaxPins);
  if (outputCount < 1) throw ModuleError("module '" + module.path() + "' has no output pin");

  // What the render holds in memory, refused before any of it is allocated:
  // the mix (8 bytes a sample) with the WAV writer's copy in the sample
  // format, and every operator's pins and signal for one block.
  const double bytes =
      samples * (8.0 + static_cast<double>(format.bytes)) +
      static_cast<double>(patch.operators.size()) * static_cast<double>(block) *
          (static_cast<double>(inputCount + outputCount) * static_cast<double>(format.bytes) + 8.0);
  if (bytes > kMaxRenderBytes) {
    char what[256];
    std::snprintf(what, sizeof(what),
                  "the render needs %.0f MiB of samples (%g s at %d Hz, %zu operator%s in "
                  "blocks of %zu); at most %.0f MiB: render less, at a lower rate or in "
                  "smaller blocks",
                  bytes / kMiB, settings.duration, settings.sampleRate, patch.operators.size(),
                  patch.operators.size() == 1 ? "" : "s", block, kMaxRenderBytes / kMiB);
    throw PatchError(patch.file + ": " + what);
  }
  total_ = samples > 0 ? static_cast<std::size_t>(samples) : 0;

  // One instance per operator, in patch order for now.
  std::vector<std::unique_ptr<Operator>> created;
  std::map<std::string, std::size_t> byName;
  for (const OperatorEntry& entry : patch.operators) {
    auto op = std::make_unique<Operator>();
    op->name = entry.name;
    op->line = entry.line;
    op->recorder.pinTypeAnswer = static_cast<int32_t>(format.flag);
    op->recorder.sampleRateAnswer = settings.sampleRate;
    const uint32_t flags = format.flag | ta::kPinCompanionA;
    std::memcpy(op->recorder.pinFormatAnswer.data() + offsetof(ta::PinFormatRecord, flags), &flags,
                sizeof(flags));
    op->effect = std::make_unique<Effect>(module, op->recorder);
    void* e = op->effect->get();
    ops::SampleRateChanged(e, settings.sampleRate, 1);
    ops::PinTypeChanged(e, static_cast<int32_t>(format.flag), 1);

    const auto properties = RegisterAndDecode(e, op->recorder);
    for (const auto& [name, value] : entry.properties) {
      const PropertyInfo* p = FindProperty(properties, name);
      if (p == nullptr) {
        std::string known;
        for (const PropertyInfo& q : properties) known += (known.empty() ? "" : ", ") + q.name;
        patch.Fail(value.line,
                   "operator '" + entry.name + "': the module has no property '" + name +
                       "' (it registers: " + (known.empty() ? std::string("none") : known) + ")");
      }
      std::vector<uint8_t> bytes;
      const std::size_t n = value.numbers.size();
      if (p->valueSize == 4 && n == 1) {
        const double v = value.numbers[0];
        if (!(v >= INT32_MIN && v <= INT32_MAX) || v != std::floor(v)) {
          patch.Fail(value.line, "property '" + name + "' takes a whole number");
        }
        const auto i = static_cast<int32_t>(v);
        bytes.resize(4);
        std::memcpy(bytes.data(), &i, 4);
      } else if (p->valueSize > 0 && p->valueSize % 8 == 0 &&
                 n == static_cast<std::size_t>(p->valueSize / 8) &&
                 p->valueSize != static_cast<int32_t>(ta::kPinFormatRecordSize)) {
        bytes.resize(n * 8);
        std::memcpy(bytes.data(), value.numbers.data(), n * 8);
      } else if (p->valueSize == static_cast<int32_t>(ta::kPinFormatRecordSize)) {
        patch.Fail(value.line, "property '" + name +
                                   "' is a pin format record, set by the host from the "
                                   "sample format (--format)");
      } else {
        const int32_t want = p->valueSize % 8 == 0 ? p->valueSize / 8 : 1;
        patch.Fail(value.line, "property '" + name + "' takes " + std::to_string(want) +
                                   (want == 1 ? " number" : " numbers") + ", not " +
                                   std::to_string(n));
      }
      ops::SetProperty(e, p->index, bytes.data());
    }

    for (int32_t i = 0; i < inputCount; ++i) {
      op->inputNames.push_back(PinName(e, i, ta::kDirectionInput));
      op->inputs.push_back(std::make_unique<PinBuffer>(settings.format, block));
      op->inputRecords.push_back(op->inputs.back()->record());
    }
    for (int32_t i = 0; i < outputCount; ++i) {
      op->outputs.push_back(std::make_unique<PinBuffer>(settings.format, block));
      op->outputRecords.push_back(op->outputs.back()->record());
    }
    op->sources.resize(static_cast<std::size_t>(inputCount));
    op->signal.assign(block, 0.0);
    byName[entry.name] = created.size();
    created.push_back(std::move(op));
  }

  // Wires, and the dependencies they make between operators.
  std::vector<std::vector<std::size_t>> feeds(created.size());
  std::vector<int> pending(created.size(), 0);
  std::vector<std::vector<const Wire*>> wiresInto(created.size());
  bool phaseWired = false;
  for (const Wire& w : patch.wires) {
    Operator& to = *created[byName.at(w.toOperator)];
    const auto pin = std::find(to.inputNames.begin(), to.inputNames.end(), w.toPin);
    if (pin == to.inputNames.end()) {
      std::string known;
      for (const std::string& n : to.inputNames) known += (known.empty() ? "" : ", ") + n;
      patch.Fail(w.line, "operator '" + to.name + "' has no input '" + w.toPin +
                             "' (inputs: " + known + ")");
    }
    phaseWired |= IsPhasePin(w.toPin);
    Source s{w.source};
    s.gain = w.gain;
    s.value = w.value;
    if (w.source == Wire::Source::kOperator) {
      s.fromOperator = byName.at(w.from);
      feeds[s.fromOperator].push_back(byName.at(w.toOperator));
      ++pending[byName.at(w.toOperator)];
      wiresInto[byName.at(w.toOperator)].push_back(&w);
    } else if (w.source == Wire::Source::kEnvelope) {
      s.envelope = &patch.envelopes.at(w.from);
    }
    to.sources[static_cast<std::size_t>(pin - to.inputNames.begin())].push_back(s);
  }
  if (phaseWired && format.isInteger) {
    warnings_.push_back(std::string("warning: with ") + format.name +
                        " pins the phase input carries whole radians: the host rounds each "
                        "phase sample to an integer");
  }

  // Dependency order (Kahn's algorithm, ties kept in patch order).
  std::vector<std::size_t> order;
  std::vector<bool> done(created.size(), false);
  while (order.size() < created.size()) {
    std::size_t next = created.size();
    for (std::size_t i = 0; i < created.size(); ++i) {
      if (!done[i] && pending[i] == 0) {
        next = i;
        break;
      }
    }
    if (next == created.size()) {
      // Every operator left waits for another: a loop. Name the first wire
      // between two of them.
      for (std::size_t i = 0; i < created.size(); ++i) {
        if (done[i]) continue;
        for (const Wire* w : wiresInto[i]) {
          if (!done[byName.at(w->from)]) {
            patch.Fail(w->line, "wiring loop: operator '" + w->from + "' feeds '" + w->toOperator +
                                    "', which depends on it; operators must form a chain "
                                    "without cycles");
          }
        }
      }
      patch.Fail(0, "wiring loop between operators");
    }
    done[next] = true;
    order.push_back(next);
    for (std::size_t to : feeds[next]) --pending[to];
  }
  // Sources refer to operators by their index in processing order.
  std::vector<std::size_t> position(created.size());
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  for (auto& op : created) {
    for (auto& list : op->sources) {
      for (Source& s : list) {
        if (s.kind == Wire::Source::kOperator) s.fromOperator = position[s.fromOperator];
      }
    }
  }
  for (std::size_t i : order) ops_.push_back(std::move(created[i]));

  heard_ = settings.heard;
  if (heard_.empty()) {
    for (std::size_t i = 0; i < patch.operators.size(); ++i) {
      if (feeds[i].empty()) heard_.push_back(patch.operators[i].name);
    }
  }
  for (auto& op : ops_) ops::Reset(op->effect->get());
}

Renderer::~Renderer() = default;

std::vector<std::string> Renderer::order() const {
  std::vector<std::string> names;
  for (const auto& op : ops_) names.push_back(op->name);
  return names;
}

std::vector<double> Renderer::Render(
    const std::function<void(std::size_t, std::size_t)>& progress) {
  const FormatInfo& format = Info(settings_.format);
  const auto block = static_cast<std::size_t>(std::max(1, settings_.blockSize));
  const double rate = settings_.sampleRate;
  std::vector<std::size_t> heard;
  for (std::size_t i = 0; i < ops_.size(); ++i) {
    if (std::find(heard_.begin(), heard_.end(), ops_[i]->name) != heard_.end()) heard.push_back(i);
  }
  const double gain = settings_.gain.value_or(heard.empty() ? 1.0 : 1.0 / heard.size());

  std::vector<double> mix(total_, 0.0);
  std::vector<double> acc(block);
  for (std::size_t pos = 0; pos < total_; pos += block) {
    const std::size_t n = std::min(block, total_ - pos);
    for (auto& op : ops_) {
      for (std::size_t k = 0; k < op->inputs.size(); ++k) {
        const bool phase = IsPhasePin(op->inputNames[k]);
        const auto& list = op->sources[k];
        // An unwired amplitude-like input is full scale; an unwired phase is 0.
        std::fill_n(acc.begin(), n, list.empty() && IsAmplitudePin(op->inputNames[k]) ? 1.0 : 0.0);
        for (const Source& s : list) {
          for (std::size_t i = 0; i < n; ++i) {
            double v = s.value;
            if (s.kind == Wire::Source::kOperator) {
              v = ops_[s.fromOperator]->signal[i];
            } else if (s.kind == Wire::Source::kEnvelope) {
              v = s.envelope->At(static_cast<double>(pos + i) / rate, settings_.duration);
            }
            acc[i] += v * s.gain;
          }
        }
        PinBuffer& pin = *op->inputs[k];
        const double scale = phase ? 1.0 : format.fullScale;
        for (std::size_t i = 0; i < n; ++i) pin.Set(i, acc[i] * scale);
        pin.SetCount(n);
      }
      for (auto& out : op->outputs) {
        out->FillBytes(0);
        out->SetCount(n);
      }
      ops::Process(op->effect->get(), op->inputRecords.data(), op->outputRecords.data());
      const PinBuffer& out = *op->outputs[0];
      for (std::size_t i = 0; i < n; ++i) op->signal[i] = out.Get(i) / format.fullScale;
    }
    for (std::size_t h : heard) {
      for (std::size_t i = 0; i < n; ++i) mix[pos + i] += ops_[h]->signal[i] * gain;
    }
    if (progress) progress(pos + n, total_);
  }
  return mix;
}

}  // namespace qhost
