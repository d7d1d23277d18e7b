// A slow model of a patch's render, for the render loop's tests: what the
// renderer must compute, written one sample at a time with the host's
// one-sample conversions. Every operator processes one sample per Process
// call, in the renderer's order; each input is the sum, in the order of the
// wires, of its sources at that sample (an operator's output, or over a
// feedback wire its output one sample before; an envelope's level; a
// constant), times the wire's gain, put on the pin with
// reference::StoreHostSample; the output is read back with LoadSample over
// the full scale; the heard operators are mixed in processing order. A test
// changes a property between two calls of Render, by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/Module.h"
#include "host/core/Operations.h"
#include "host/core/PinName.h"
#include "host/core/PinSamples.h"
#include "host/core/Registration.h"
#include "host/patch/Patch.h"
#include "host/reference/Identity.h"
#include "host/reference/SampleConversions.h"
#include "host/render/Renderer.h"

namespace qtest {

class RenderModel {
 public:
  /// Sets up one instance per operator of `patch` as the renderer does;
  /// `order` and `heard` are the renderer's.
  RenderModel(const qhost::Module& module, const qhost::Patch& patch,
              const qhost::RenderSettings& settings, const std::vector<std::string>& order,
              const std::vector<std::string>& heard)
      : patch_(patch), settings_(settings), format_(qhost::Info(settings.format)) {
    for (const std::string& name : order) {
      auto op = std::make_unique<Op>(settings.format);
      op->name = name;
      op->heard = std::find(heard.begin(), heard.end(), name) != heard.end();
      op->recorder.pinTypeAnswer = static_cast<int32_t>(format_.flag);
      op->recorder.sampleRateAnswer = settings.sampleRate;
      const uint32_t flags = format_.flag | ta::kPinCompanionA;
      std::memcpy(op->recorder.pinFormatAnswer.data() + offsetof(ta::PinFormatRecord, flags),
                  &flags, sizeof(flags));
      op->effect = std::make_unique<qhost::Effect>(module, op->recorder);
      void* e = op->effect->get();
      qhost::ops::SampleRateChanged(e, settings.sampleRate, 1);
      qhost::ops::PinTypeChanged(e, static_cast<int32_t>(format_.flag), 1);
      op->properties = qhost::RegisterAndDecode(e, op->recorder);
      for (const auto& [property, value] : patch.FindOperator(name)->properties) {
        Set(*op, property, value.numbers);
      }
      for (int32_t k = 0; k < 2; ++k) {
        op->inputNames.push_back(qhost::PinName(e, k, ta::kDirectionInput));
        op->inputs.push_back(std::make_unique<qhost::PinBuffer>(settings.format, 1));
        op->records.push_back(op->inputs.back()->record());
      }
      op->outRecord = op->out.record();
      index_[name] = ops_.size();
      ops_.push_back(std::move(op));
    }
    for (auto& op : ops_) qhost::ops::Reset(op->effect->get());
  }

  /// SetProperty on operator `name` by the property's registered name: one
  /// 32-bit integer for a 4-byte property, else doubles.
  void Set(const std::string& name, const std::string& property, std::vector<double> numbers) {
    Set(*ops_[index_.at(name)], property, std::move(numbers));
  }

  /// Renders samples [from, to): the renders of every operator's output so
  /// far, and the mix.
  void Render(std::size_t from, std::size_t to) {
    const double gain = settings_.gain.value_or(heardCount() == 0 ? 1.0 : 1.0 / heardCount());
    for (std::size_t t = from; t < to; ++t) {
      double mix = 0.0;
      for (auto& op : ops_) {
        RenderSample(*op, t);
        if (op->heard) mix += op->signal.back() * gain;
      }
      mix_.push_back(mix);
    }
  }

  const std::vector<double>& mix() const { return mix_; }

 private:
  struct Op {
    explicit Op(qhost::SampleFormat f) : out(f, 1) {}
    std::string name;
    bool heard = false;
    qhost::HostRecorder recorder;
    std::unique_ptr<qhost::Effect> effect;
    std::vector<qhost::PropertyInfo> properties;
    std::vector<std::string> inputNames;
    std::vector<std::unique_ptr<qhost::PinBuffer>> inputs;
    std::vector<ta::BufferRecord*> records;
    qhost::PinBuffer out;
    ta::BufferRecord* outRecord = nullptr;
    std::vector<double> signal;  ///< every sample so far
  };

  std::size_t heardCount() const {
    std::size_t n = 0;
    for (const auto& op : ops_) n += op->heard;
    return n;
  }

  static void Set(Op& op, const std::string& property, std::vector<double> numbers) {
    const qhost::PropertyInfo* p = qhost::FindProperty(op.properties, property);
    ASSERT_NE(p, nullptr) << property;
    if (p->valueSize == 4) {
      auto i = static_cast<int32_t>(numbers.at(0));
      qhost::ops::SetProperty(op.effect->get(), p->index, &i);
    } else {
      qhost::ops::SetProperty(op.effect->get(), p->index, numbers.data());
    }
  }

  /// The value at sample t of what wire `w` carries.
  double SourceAt(const qhost::Wire& w, std::size_t t) const {
    switch (w.source) {
      case qhost::Wire::Source::kConstant:
        return w.value;
      case qhost::Wire::Source::kEnvelope:
        return patch_.envelopes.at(w.from).At(static_cast<double>(t) / settings_.sampleRate,
                                              settings_.duration);
      case qhost::Wire::Source::kOperator: {
        // A feedback wire carries the previous sample; before the first, 0.
        const std::vector<double>& signal = ops_[index_.at(w.from)]->signal;
        if (w.feedback) return t == 0 ? 0.0 : signal.at(t - 1);
        return signal.at(t);
      }
    }
    return 0;
  }

  void RenderSample(Op& op, std::size_t t) {
    for (std::size_t k = 0; k < op.inputs.size(); ++k) {
      const std::string& pin = op.inputNames[k];
      const bool phase = pin == qhost::reference::kInputPinNames[qhost::reference::kPhasePin];
      bool wired = false;
      double sum = 0.0;
      for (const qhost::Wire& w : patch_.wires) {
        if (w.toOperator != op.name || w.toPin != pin) continue;
        sum += SourceAt(w, t) * w.gain;
        wired = true;
      }
      if (!wired && pin == qhost::reference::kInputPinNames[qhost::reference::kAmplPin]) {
        sum = 1.0;
      }
      op.inputs[k]->Set(0, sum * (phase ? 1.0 : format_.fullScale));
      op.inputs[k]->SetCount(1);
    }
    op.out.FillBytes(0);
    op.out.SetCount(1);
    qhost::ops::Process(op.effect->get(), op.records.data(), &op.outRecord);
    op.signal.push_back(op.out.Get(0) / format_.fullScale);
  }

  const qhost::Patch& patch_;
  qhost::RenderSettings settings_;
  const qhost::FormatInfo& format_;
  std::vector<std::unique_ptr<Op>> ops_;  ///< in the renderer's order
  std::map<std::string, std::size_t> index_;
  std::vector<double> mix_;
};

}  // namespace qtest
