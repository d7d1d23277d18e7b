// Renders a patch offline: the engine (Engine.h) driven block by block with
// the patch's own events, its automation and its notes, each at the sample
// nearest to its time, into the whole render's samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Module.h"
#include "host/patch/Patch.h"
#include "host/render/Engine.h"
#include "host/render/RenderSettings.h"

namespace qhost {

class Renderer {
 public:
  /// Creates and sets up every instance and schedules the patch's events;
  /// throws PatchError for a property or pin the module does not have, a
  /// bad value, a wiring loop without a feedback wire, a bad automation
  /// event or a render beyond the limits, and ModuleError when an instance
  /// cannot be created.
  Renderer(const Module& module, const Patch& patch, const RenderSettings& settings);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  /// Frames rendered (samples of each channel).
  std::size_t totalSamples() const { return total_; }
  int channels() const { return engine_->channels(); }
  /// Operator names in the order they are processed.
  std::vector<std::string> order() const { return engine_->order(); }
  std::vector<std::string> heard() const { return engine_->heard(); }
  /// The voice's copies, and those that played a note (after Render).
  std::size_t voices() const { return engine_->voiceCount(); }
  std::size_t voicesUsed() const { return engine_->voicesUsed(); }
  /// The notes that start within the render.
  std::size_t notesPlayed() const { return notesPlayed_; }
  /// Messages for the user, in the order they arose: that integer phase is
  /// whole radians, events after the end, each setting the module stored
  /// otherwise than asked (read back after every setting, those played
  /// while rendering as they are played), and notes that took over a
  /// sounding voice.
  const std::vector<std::string>& warnings() const { return warnings_; }

  /// Renders the whole duration: normalized samples (full scale = 1), the
  /// channels of each frame in turn. `progress(done, total)` is called
  /// after every block.
  std::vector<double> Render(
      const std::function<void(std::size_t, std::size_t)>& progress = nullptr);

 private:
  /// An event at its sample of the render.
  struct Timed {
    uint64_t sample = 0;
    EngineEvent event;
  };
  /// The patch's automation events within the render, by sample.
  void ScheduleAutomation(const Patch& patch);
  /// The notes and their pedal and bend changes within the render.
  void ScheduleNotes(const Patch& patch);
  /// One warning for the events at or past the end that are not played.
  void WarnLate(const std::vector<std::pair<double, int>>& late, const std::string& what);
  /// The engine's readbacks, as warnings.
  void TakeReadbacks();

  RenderSettings settings_;
  std::string file_;
  std::size_t total_ = 0;
  std::unique_ptr<Engine> engine_;
  std::deque<PropertySetting> settingsPlayed_;  ///< what the setting events point to
  std::vector<Timed> events_;                   ///< by sample, then kind, then as written
  std::size_t nextEvent_ = 0;
  std::size_t notesPlayed_ = 0;
  std::vector<std::string> warnings_;
};

}  // namespace qhost
