// Renders a patch: one effect instance per operator, inputs computed by the
// host from wires, constants and envelopes, operators processed in
// dependency order block by block (a feedback loop's one sample at a time),
// properties changed at their automation events' samples, the heard
// operators mixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Module.h"
#include "host/core/PinSamples.h"
#include "host/patch/HostSettings.h"
#include "host/patch/Patch.h"
#include "host/render/NyquistCheck.h"
#include "host/render/OperatorOrder.h"
#include "host/render/PropertySetting.h"
#include "host/render/SettingReadback.h"

namespace qhost {

struct RenderSettings {
  int sampleRate = HostSettings::kSampleRate;
  SampleFormat format = HostSettings::kFormat;
  int blockSize = HostSettings::kBlockSize;
  double duration = HostSettings::kDuration;
  std::vector<std::string> heard;  ///< empty: every operator that feeds no other
  std::optional<double> gain;      ///< mix gain; default 1 / number heard
};

/// Options given on the command line; each overrides the patch's own.
struct RenderOverrides {
  std::optional<int> sampleRate;
  std::optional<std::string> format;
  std::optional<int> blockSize;
  std::optional<double> duration;
  std::vector<std::string> heard;
  std::optional<double> gain;
};

/// The patch's settings with the overrides applied; throws PatchError for
/// an unknown format or an unknown heard operator.
RenderSettings ResolveSettings(const Patch& patch, const RenderOverrides& overrides);

class Renderer {
 public:
  /// Creates and sets up every operator; throws PatchError for a property
  /// or pin the module does not have, a bad value, a wiring loop without a
  /// feedback wire or a bad automation event, and ModuleError when an
  /// instance cannot be created.
  Renderer(const Module& module, const Patch& patch, const RenderSettings& settings);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  std::size_t totalSamples() const { return total_; }
  /// Operator names in the order they are processed.
  std::vector<std::string> order() const;
  const std::vector<std::string>& heard() const { return heard_; }
  /// Messages for the user, in the order they arose: each setting the
  /// module stored otherwise than asked (read back after every setting,
  /// those of automation events as they are played), each operator that
  /// plays above half the sample rate (after its settings, or the event
  /// that takes it there), that integer phase is whole radians, the wires
  /// and envelopes that reach nothing heard, an automation event after the
  /// end.
  const std::vector<std::string>& warnings() const { return warnings_; }

  /// Renders the whole duration; the mix is normalized (full scale = 1).
  /// `progress(done, total)` is called after every block.
  std::vector<double> Render(
      const std::function<void(std::size_t, std::size_t)>& progress = nullptr);

 private:
  struct Source;
  struct Input;
  struct Operator;
  struct Event;

  /// One instance per operator, in patch order, set up as the settings and
  /// the patch say, each setting read back.
  std::vector<std::unique_ptr<Operator>> CreateOperators(const Module& module, const Patch& patch,
                                                         int32_t inputCount);
  /// The operator's inputs as the module names them.
  void ReadInputNames(Operator& op, int32_t inputCount) const;
  /// Each wire's source on its input; the wires between operators go to
  /// `links`. Fails the patch for an input the module lacks.
  void WireInputs(const Patch& patch, std::vector<std::unique_ptr<Operator>>& created,
                  std::vector<OperatorLink>& links);
  /// The envelope's slot in envelopes_, given one on first use.
  std::size_t EnvelopeSlot(const Envelope& envelope);
  /// Moves the operators into ops_ in processing order and notes its
  /// groups; fails the patch on a loop without a feedback wire.
  void OrderOperators(const Patch& patch, std::vector<std::unique_ptr<Operator>> created,
                      const std::vector<OperatorLink>& links);
  /// The operators heard: the settings', or every one whose output goes to
  /// no other operator through a plain wire.
  void ChooseHeard(const Patch& patch, const std::vector<OperatorLink>& links);
  /// The patch's automation events that fall within the render, by sample.
  void ScheduleEvents(const Patch& patch);
  /// Gives every pin its buffer. An input summed every block, and every
  /// output, is put on its pin just before its Process call and read just
  /// after, so all operators share one buffer per pin position. An input
  /// fed by constants alone gets a buffer filled once, shared by the
  /// inputs of the same samples.
  void AssignPins(std::size_t inputCount, std::size_t outputCount);

  /// Renders samples [pos, pos + n) of every operator, n <= the block size.
  void RenderBlock(std::size_t pos, std::size_t n);
  /// Puts the block's inputs on `op`'s pins, calls Process and reads its
  /// output into its signal.
  void RenderOperator(Operator& op, std::size_t n);
  /// Renders a feedback loop's operators over the block one sample at a
  /// time: each sample of each operator in turn.
  void RenderLoopGroup(const OperatorGroup& group, std::size_t n);
  /// sum[k] = what `in`'s sources give sample begin + k of the block, for
  /// k < n: the terms in the order of the wires, the first added to 0.
  void SumSources(const Input& in, std::size_t begin, std::size_t n, double* sum) const;
  /// Plays the events due at sample `pos`; returns the sample of the next.
  std::size_t PlayEvents(std::size_t pos);
  /// Sets a property and reads it back, adding a warning where the module
  /// stored otherwise.
  void Apply(Operator& op, const PropertySetting& setting);
  /// Warns, once per operator, where `op` now plays above half the sample
  /// rate; `line` is the setting's that took it there.
  void CheckNyquist(Operator& op, int line);

  RenderSettings settings_;
  std::string file_;       ///< the patch's, for warnings
  std::size_t block_ = 1;  ///< samples per block
  std::size_t total_ = 0;
  std::vector<std::unique_ptr<Operator>> ops_;    ///< in processing order
  std::vector<OperatorGroup> groups_;             ///< runs of ops_, in order
  std::vector<std::unique_ptr<PinBuffer>> pins_;  ///< every pin buffer
  std::vector<PinBuffer*> outputPins_;            ///< by output position
  std::vector<const Envelope*> envelopes_;        ///< the envelopes wired, each once
  std::vector<double> levels_;  ///< each wired envelope's levels over a block, in slot order
  std::vector<double> sum_;     ///< one input's samples over a block, normalized
  std::vector<Event> events_;   ///< by sample, ties in patch order
  std::size_t nextEvent_ = 0;
  SettingReadback readback_;
  NyquistCheck nyquist_;
  std::vector<std::string> heard_;
  std::vector<std::string> warnings_;
};

}  // namespace qhost
