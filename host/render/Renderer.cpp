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

namespace {

/// How many input and output pins the module's instances have, believed up
/// to kMaxPins; throws ModuleError for a module without an output.
struct PinCounts {
  int32_t inputs = 0;
  int32_t outputs = 0;
};

PinCounts ReadPinCounts(const Module& module) {
  int32_t code = 0;
  ta::DefaultProps defaults{};
  ModuleName(module, &code, &defaults);
  const PinCounts pins{std::clamp(defaults.inputPins, 0, kMaxPins),
                       std::clamp(defaults.outputPins, 0, kMaxPins)};
  if (pins.outputs < 1) throw ModuleError("module '" + module.path() + "' has no output pin");
  return pins;
}

/// Refuses, before any of it is allocated, a render that would hold more
/// than kMaxRenderBytes: the mix (8 bytes a sample) with the WAV writer's
/// copy in the sample format, and every operator's pins and signal for one
/// block. Throws PatchError.
void RefuseOversizedRender(const Patch& patch, const RenderSettings& settings, double samples,
                           std::size_t block, const PinCounts& pins) {
  const double sampleBytes = static_cast<double>(Info(settings.format).bytes);
  const double bytes = samples * (8.0 + sampleBytes) +
                       static_cast<double>(patch.operators.size()) * static_cast<double>(block) *
                           (static_cast<double>(pins.inputs + pins.outputs) * sampleBytes + 8.0);
  if (bytes <= kMaxRenderBytes) return;
  char what[256];
  std::snprintf(what, sizeof(what),
                "the render needs %.0f MiB of samples (%g s at %d Hz, %zu operator%s in "
                "blocks of %zu); at most %.0f MiB: render less, at a lower rate or in "
                "smaller blocks",
                bytes / kMiB, settings.duration, settings.sampleRate, patch.operators.size(),
                patch.operators.size() == 1 ? "" : "s", block, kMaxRenderBytes / kMiB);
  throw PatchError(patch.file + ": " + what);
}

/// The bytes SetProperty takes for a patch's value of property `p`: one
/// 32-bit integer, or as many doubles as the property holds. Fails the patch
/// at the value's line for anything else.
std::vector<uint8_t> PropertyBytes(const Patch& patch, const std::string& name,
                                   const PropertyValue& value, const PropertyInfo& p) {
  std::vector<uint8_t> bytes;
  const std::size_t n = value.numbers.size();
  if (p.valueSize == 4 && n == 1) {
    const double v = value.numbers[0];
    if (!(v >= INT32_MIN && v <= INT32_MAX) || v != std::floor(v)) {
      patch.Fail(value.line, "property '" + name + "' takes a whole number");
    }
    const auto i = static_cast<int32_t>(v);
    bytes.resize(4);
    std::memcpy(bytes.data(), &i, 4);
  } else if (p.valueSize > 0 && p.valueSize % 8 == 0 &&
             n == static_cast<std::size_t>(p.valueSize / 8) &&
             p.valueSize != static_cast<int32_t>(ta::kPinFormatRecordSize)) {
    bytes.resize(n * 8);
    std::memcpy(bytes.data(), value.numbers.data(), n * 8);
  } else if (p.valueSize == static_cast<int32_t>(ta::kPinFormatRecordSize)) {
    patch.Fail(value.line, "property '" + name +
                               "' is a pin format record, set by the host from the "
                               "sample format (--format)");
  } else {
    const int32_t want = p.valueSize % 8 == 0 ? p.valueSize / 8 : 1;
    patch.Fail(value.line, "property '" + name + "' takes " + std::to_string(want) +
                               (want == 1 ? " number" : " numbers") + ", not " + std::to_string(n));
  }
  return bytes;
}

/// Sets the properties the patch gives operator `entry`, by their
/// registered names; fails the patch for a name the module does not
/// register.
void SetProperties(const Patch& patch, const OperatorEntry& entry, void* e,
                   HostRecorder& recorder) {
  const auto properties = RegisterAndDecode(e, recorder);
  for (const auto& [name, value] : entry.properties) {
    const PropertyInfo* p = FindProperty(properties, name);
    if (p == nullptr) {
      std::string known;
      for (const PropertyInfo& q : properties) known += (known.empty() ? "" : ", ") + q.name;
      patch.Fail(value.line,
                 "operator '" + entry.name + "': the module has no property '" + name +
                     "' (it registers: " + (known.empty() ? std::string("none") : known) + ")");
    }
    std::vector<uint8_t> bytes = PropertyBytes(patch, name, value, *p);
    ops::SetProperty(e, p->index, bytes.data());
  }
}

}  // namespace

/// The dependencies the wires make between operators, by patch index.
struct Renderer::Graph {
  std::map<std::string, std::size_t> byName;
  std::vector<std::vector<std::size_t>> feeds;      ///< the operators each one feeds
  std::vector<int> pending;                         ///< inputs from operators not yet ordered
  std::vector<std::vector<const Wire*>> wiresInto;  ///< wires from other operators
};

Renderer::Renderer(const Module& module, const Patch& patch, const RenderSettings& settings)
    : settings_(settings) {
  const double samples = std::ceil(settings.duration * settings.sampleRate);
  const auto block = static_cast<std::size_t>(std::max(1, settings.blockSize));
  const PinCounts pins = ReadPinCounts(module);
  RefuseOversizedRender(patch, settings, samples, block, pins);
  total_ = samples > 0 ? static_cast<std::size_t>(samples) : 0;

  Graph graph;
  auto created = CreateOperators(module, patch, block, pins.inputs, pins.outputs, graph);
  WireInputs(patch, created, graph);
  OrderOperators(patch, std::move(created), graph);
  ChooseHeard(patch, graph);
  for (auto& op : ops_) ops::Reset(op->effect->get());
}

std::vector<std::unique_ptr<Renderer::Operator>> Renderer::CreateOperators(
    const Module& module, const Patch& patch, std::size_t block, int32_t inputCount,
    int32_t outputCount, Graph& graph) const {
  const FormatInfo& format = Info(settings_.format);
  std::vector<std::unique_ptr<Operator>> created;
  for (const OperatorEntry& entry : patch.operators) {
    auto op = std::make_unique<Operator>();
    op->name = entry.name;
    op->line = entry.line;
    op->recorder.pinTypeAnswer = static_cast<int32_t>(format.flag);
    op->recorder.sampleRateAnswer = settings_.sampleRate;
    const uint32_t flags = format.flag | ta::kPinCompanionA;
    std::memcpy(op->recorder.pinFormatAnswer.data() + offsetof(ta::PinFormatRecord, flags), &flags,
                sizeof(flags));
    op->effect = std::make_unique<Effect>(module, op->recorder);
    void* e = op->effect->get();
    ops::SampleRateChanged(e, settings_.sampleRate, 1);
    ops::PinTypeChanged(e, static_cast<int32_t>(format.flag), 1);
    SetProperties(patch, entry, e, op->recorder);
    AllocatePins(*op, block, inputCount, outputCount);
    graph.byName[entry.name] = created.size();
    created.push_back(std::move(op));
  }
  graph.feeds.resize(created.size());
  graph.pending.assign(created.size(), 0);
  graph.wiresInto.resize(created.size());
  return created;
}

void Renderer::AllocatePins(Operator& op, std::size_t block, int32_t inputCount,
                            int32_t outputCount) const {
  void* e = op.effect->get();
  for (int32_t i = 0; i < inputCount; ++i) {
    op.inputNames.push_back(PinName(e, i, ta::kDirectionInput));
    op.inputs.push_back(std::make_unique<PinBuffer>(settings_.format, block));
    op.inputRecords.push_back(op.inputs.back()->record());
  }
  for (int32_t i = 0; i < outputCount; ++i) {
    op.outputs.push_back(std::make_unique<PinBuffer>(settings_.format, block));
    op.outputRecords.push_back(op.outputs.back()->record());
  }
  op.sources.resize(static_cast<std::size_t>(inputCount));
  op.signal.assign(block, 0.0);
}

void Renderer::WireInputs(const Patch& patch, std::vector<std::unique_ptr<Operator>>& created,
                          Graph& graph) {
  bool phaseWired = false;
  for (const Wire& w : patch.wires) {
    const std::size_t toIndex = graph.byName.at(w.toOperator);
    Operator& to = *created[toIndex];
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
      s.fromOperator = graph.byName.at(w.from);
      graph.feeds[s.fromOperator].push_back(toIndex);
      ++graph.pending[toIndex];
      graph.wiresInto[toIndex].push_back(&w);
    } else if (w.source == Wire::Source::kEnvelope) {
      s.envelope = &patch.envelopes.at(w.from);
    }
    to.sources[static_cast<std::size_t>(pin - to.inputNames.begin())].push_back(s);
  }
  const FormatInfo& format = Info(settings_.format);
  if (phaseWired && format.isInteger) {
    warnings_.push_back(std::string("warning: with ") + format.name +
                        " pins the phase input carries whole radians: the host rounds each "
                        "phase sample to an integer");
  }
}

void Renderer::OrderOperators(const Patch& patch, std::vector<std::unique_ptr<Operator>> created,
                              const Graph& graph) {
  // Kahn's algorithm, ties kept in patch order.
  std::vector<int> pending = graph.pending;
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
    if (next == created.size()) FailOnLoop(patch, graph, done);
    done[next] = true;
    order.push_back(next);
    for (std::size_t to : graph.feeds[next]) --pending[to];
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
}

void Renderer::FailOnLoop(const Patch& patch, const Graph& graph, const std::vector<bool>& done) {
  // Every operator left waits for another: a loop. Name the first wire
  // between two of them.
  for (std::size_t i = 0; i < done.size(); ++i) {
    if (done[i]) continue;
    for (const Wire* w : graph.wiresInto[i]) {
      if (!done[graph.byName.at(w->from)]) {
        patch.Fail(w->line, "wiring loop: operator '" + w->from + "' feeds '" + w->toOperator +
                                "', which depends on it; operators must form a chain "
                                "without cycles");
      }
    }
  }
  patch.Fail(0, "wiring loop between operators");
}

void Renderer::ChooseHeard(const Patch& patch, const Graph& graph) {
  heard_ = settings_.heard;
  if (!heard_.empty()) return;
  for (std::size_t i = 0; i < patch.operators.size(); ++i) {
    if (graph.feeds[i].empty()) heard_.push_back(patch.operators[i].name);
  }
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
