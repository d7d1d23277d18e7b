#include "host/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "host/core/Operations.h"
#include "host/core/PinBlocks.h"
#include "host/core/PinName.h"
#include "host/core/Registration.h"
#include "host/patch/Quote.h"
#include "host/reference/Identity.h"
#include "host/render/RenderOperator.h"
#include "host/render/UnheardParts.h"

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

RenderSettings ResolveSettings(const Patch& patch, const RenderOverrides& o) {
  RenderSettings s;
  s.sampleRate = o.sampleRate.value_or(patch.sampleRate.value_or(s.sampleRate));
  s.blockSize = o.blockSize.value_or(patch.blockSize.value_or(s.blockSize));
  s.duration = o.duration.value_or(patch.duration.value_or(s.duration));
  if (const std::optional<std::string>& format = o.format ? o.format : patch.format) {
    const auto parsed = reference::ParseFormat(*format);
    if (!parsed) {
      patch.Fail(o.format ? 0 : patch.formatLine, "unknown sample format " + Quote(*format) +
                                                      " (formats: " + reference::FormatNames() +
                                                      ")");
    }
    s.format = *parsed;
  }
  s.heard = o.heard.empty() ? patch.heard : o.heard;
  for (const std::string& name : s.heard) {
    if (patch.FindOperator(name) == nullptr) patch.Fail(0, "no operator '" + name + "' to hear");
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
  patch.Fail(0, what);
}

}  // namespace

Renderer::Renderer(const Module& module, const Patch& patch, const RenderSettings& settings)
    : settings_(settings), file_(patch.file), nyquist_(settings.sampleRate) {
  const double samples = std::ceil(settings.duration * settings.sampleRate);
  block_ = static_cast<std::size_t>(std::max(1, settings.blockSize));
  const PinCounts pins = ReadPinCounts(module);
  RefuseOversizedRender(patch, settings, samples, block_, pins);
  total_ = samples > 0 ? static_cast<std::size_t>(samples) : 0;

  auto created = CreateOperators(module, patch, pins.inputs);
  std::vector<OperatorLink> links;
  WireInputs(patch, created, links);
  OrderOperators(patch, std::move(created), links);
  ChooseHeard(patch, links);
  for (std::string& line : UnheardWarnings(patch, links, heard_)) {
    warnings_.push_back(std::move(line));
  }
  ScheduleEvents(patch);
  AssignPins(static_cast<std::size_t>(pins.inputs), static_cast<std::size_t>(pins.outputs));
  levels_.assign(envelopes_.size() * block_, 0.0);
  sum_.assign(block_, 0.0);
  for (auto& op : ops_) {
    ops::Reset(op->effect->get());
    op->recorder.Clear();  // what it holds is read; a long render keeps it small
  }
}

std::vector<std::unique_ptr<Renderer::Operator>> Renderer::CreateOperators(const Module& module,
                                                                           const Patch& patch,
                                                                           int32_t inputCount) {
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
    op->properties = RegisterAndDecode(e, op->recorder);
    for (const auto& [name, value] : entry.properties) {
      Apply(*op, ResolveSetting(patch, entry.name, op->properties, name, value));
    }
    CheckNyquist(*op, entry.line);
    ReadInputNames(*op, inputCount);
    created.push_back(std::move(op));
  }
  return created;
}

void Renderer::ReadInputNames(Operator& op, int32_t inputCount) const {
  const double fullScale = Info(settings_.format).fullScale;
  for (int32_t i = 0; i < inputCount; ++i) {
    Input& in = op.inputs.emplace_back();
    in.name = PinName(op.effect->get(), i, ta::kDirectionInput);
    in.scale = IsPhasePin(in.name) ? 1.0 : fullScale;
  }
  op.signal.assign(block_, 0.0);
}

void Renderer::Apply(Operator& op, const PropertySetting& setting) {
  ApplySetting(op.effect->get(), setting);
  const std::string place = file_ + ":" + std::to_string(setting.line);
  for (std::string& line :
       readback_.Check(op.effect->get(), place, op.name, setting.property, setting.asked)) {
    warnings_.push_back(std::move(line));
  }
}

void Renderer::CheckNyquist(Operator& op, int line) {
  const std::string place = file_ + ":" + std::to_string(line);
  if (auto warning = nyquist_.Check(op.effect->get(), op.properties, place, op.name)) {
    warnings_.push_back(std::move(*warning));
  }
}

void Renderer::WireInputs(const Patch& patch, std::vector<std::unique_ptr<Operator>>& created,
                          std::vector<OperatorLink>& links) {
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < created.size(); ++i) byName[created[i]->name] = i;
  bool phaseWired = false;
  for (const Wire& w : patch.wires) {
    const std::size_t toIndex = byName.at(w.toOperator);
    Operator& to = *created[toIndex];
    const auto pin = std::find_if(to.inputs.begin(), to.inputs.end(),
                                  [&](const Input& in) { return in.name == w.toPin; });
    if (pin == to.inputs.end()) {
      std::string known;
      for (const Input& in : to.inputs) known += (known.empty() ? "" : ", ") + in.name;
      patch.Fail(w.line, "operator '" + to.name + "' has no input '" + w.toPin +
                             "' (inputs: " + known + ")");
    }
    phaseWired |= IsPhasePin(w.toPin);
    Source s{w.source};
    s.gain = w.gain;
    s.value = w.value;
    s.delayed = w.feedback;
    if (w.source == Wire::Source::kOperator) {
      s.from = byName.at(w.from);
      links.push_back({s.from, toIndex, &w});
      pin->varies = true;
    } else if (w.source == Wire::Source::kEnvelope) {
      s.from = EnvelopeSlot(patch.envelopes.at(w.from));
      pin->varies = true;
    }
    pin->sources.push_back(s);
  }
  const FormatInfo& format = Info(settings_.format);
  if (phaseWired && format.isInteger) {
    warnings_.push_back(std::string("warning: with ") + format.name +
                        " pins the phase input carries whole radians: the host rounds each "
                        "phase sample to an integer");
  }
}

void Renderer::OrderOperators(const Patch& patch, std::vector<std::unique_ptr<Operator>> created,
                              const std::vector<OperatorLink>& links) {
  const OperatorOrder order = qhost::OrderOperators(patch, links);
  // Sources refer to operators by their index in processing order.
  std::vector<std::size_t> position(created.size());
  for (std::size_t i = 0; i < order.order.size(); ++i) position[order.order[i]] = i;
  for (auto& op : created) {
    for (Input& in : op->inputs) {
      for (Source& s : in.sources) {
        if (s.kind == Wire::Source::kOperator) s.from = position[s.from];
      }
    }
  }
  for (std::size_t i : order.order) ops_.push_back(std::move(created[i]));
  groups_ = order.groups;
}

void Renderer::ChooseHeard(const Patch& patch, const std::vector<OperatorLink>& links) {
  heard_ = settings_.heard;
  if (!heard_.empty()) return;
  std::vector<bool> feeds(patch.operators.size(), false);
  for (const OperatorLink& l : links)
    feeds[l.from] = feeds[l.from] || (!l.wire->feedback && l.from != l.to);
  for (std::size_t i = 0; i < patch.operators.size(); ++i) {
    if (!feeds[i]) heard_.push_back(patch.operators[i].name);
  }
}

void Renderer::ScheduleEvents(const Patch& patch) {
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < ops_.size(); ++i) position[ops_[i]->name] = i;
  const double rate = settings_.sampleRate;
  std::vector<const AutomationEvent*> late;
  for (const AutomationEvent& e : patch.automation) {
    const std::size_t op = position.at(e.op);
    PropertySetting setting =
        ResolveSetting(patch, e.op, ops_[op]->properties, e.property, e.value);
    // From the sample nearest to its time.
    const double sample = std::floor(e.at * rate + 0.5);
    if (!(sample < static_cast<double>(total_))) {
      late.push_back(&e);
      continue;
    }
    events_.push_back({static_cast<std::size_t>(sample), op, std::move(setting)});
  }
  std::stable_sort(events_.begin(), events_.end(),
                   [](const Event& a, const Event& b) { return a.sample < b.sample; });
  if (late.empty()) return;
  // One line for all of them: a render shortened on the command line may
  // leave many behind.
  const AutomationEvent& first = *late.front();
  const std::string end = ShortestDecimal(static_cast<double>(total_) / rate) + " s";
  const std::string place = file_ + ":" + std::to_string(first.line) + ": warning: ";
  const std::string at = ShortestDecimal(first.at) + " s";
  warnings_.push_back(
      late.size() == 1
          ? place + "the automation event at " + at + " comes after the end of the render (" + end +
                "); it is not played"
          : place + std::to_string(late.size()) + " automation events (this one at " + at +
                " and " + std::to_string(late.size() - 1) +
                " more) come after the end of the render (" + end + "); they are not played");
}

Renderer::~Renderer() = default;

std::vector<std::string> Renderer::order() const {
  std::vector<std::string> names;
  for (const auto& op : ops_) names.push_back(op->name);
  return names;
}

std::size_t Renderer::EnvelopeSlot(const Envelope& envelope) {
  const auto known = std::find(envelopes_.begin(), envelopes_.end(), &envelope);
  if (known != envelopes_.end()) return static_cast<std::size_t>(known - envelopes_.begin());
  envelopes_.push_back(&envelope);
  return envelopes_.size() - 1;
}

void Renderer::AssignPins(std::size_t inputCount, std::size_t outputCount) {
  auto make = [&] {
    pins_.push_back(std::make_unique<PinBuffer>(settings_.format, block_));
    return pins_.back().get();
  };
  std::vector<PinBuffer*> scratch(inputCount);
  for (PinBuffer*& pin : scratch) pin = make();
  for (std::size_t k = 0; k < outputCount; ++k) outputPins_.push_back(make());
  // Constant inputs: one pin per distinct sample value, filled once.
  std::map<std::pair<uint64_t, uint64_t>, PinBuffer*> constants;
  std::vector<double> values(block_);
  for (auto& op : ops_) {
    for (std::size_t k = 0; k < op->inputs.size(); ++k) {
      Input& in = op->inputs[k];
      if (in.varies) {
        in.pin = scratch[k];
      } else {
        // An unwired amplitude-like input is full scale, any other unwired one 0.
        double value = in.sources.empty() && IsAmplitudePin(in.name) ? 1.0 : 0.0;
        for (const Source& s : in.sources) value += s.value * s.gain;
        std::pair<uint64_t, uint64_t> key;
        std::memcpy(&key.first, &value, 8);
        std::memcpy(&key.second, &in.scale, 8);
        PinBuffer*& pin = constants[key];
        if (pin == nullptr) {
          pin = make();
          std::fill(values.begin(), values.end(), value);
          StoreHostBlock(settings_.format, values.data(), in.scale, pin->data(), block_);
        }
        in.pin = pin;
      }
      op->inputRecords.push_back(in.pin->record());
    }
    for (PinBuffer* pin : outputPins_) op->outputRecords.push_back(pin->record());
  }
}

}  // namespace qhost
