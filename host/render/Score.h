// A patch's own events at their samples: its automation, and its notes with
// their pedal and bend changes, each at the sample nearest to its time,
// queued into the engine block by block. The offline render and live play
// both play a patch's score this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "host/patch/Patch.h"
#include "host/render/Engine.h"
#include "host/render/PropertySetting.h"
#include "host/render/RenderSettings.h"

namespace qhost {

class Score {
 public:
  /// The patch's events before frame `total` (a play without an end:
  /// kEndless), checked against what `engine` plays; throws PatchError
  /// for a bad automation event. Warnings of events past the end call it
  /// the end of `what`.
  Score(Engine& engine, const Patch& patch, const RenderSettings& settings, uint64_t total,
        std::string what = "the render");
  Score(const Score&) = delete;
  Score& operator=(const Score&) = delete;

  static constexpr uint64_t kEndless = UINT64_MAX;

  /// Queues the events of frames [pos, pos + n) into `engine`, each at its
  /// frame from `pos`; returns n, or, where the engine's queue is full, the
  /// frame of the first that did not fit (the block should end there).
  /// Allocates nothing: safe on a real-time thread.
  std::size_t Queue(Engine& engine, uint64_t pos, std::size_t n);

  /// The notes that start before the end.
  std::size_t notesPlayed() const { return notesPlayed_; }
  /// One warning per kind of event at or past the end, which is not played.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  /// An event at its sample.
  struct Timed {
    uint64_t sample = 0;
    EngineEvent event;
  };
  void ScheduleAutomation(Engine& engine, const Patch& patch);
  void ScheduleNotes();
  void WarnLate(const std::vector<std::pair<double, int>>& late, const std::string& what);

  RenderSettings settings_;
  std::string file_;
  std::string what_;
  uint64_t total_ = 0;
  std::deque<PropertySetting> settingsPlayed_;  ///< what the setting events point to
  std::vector<Timed> events_;                   ///< by sample, then kind, then as written
  std::size_t next_ = 0;
  std::size_t notesPlayed_ = 0;
  std::vector<std::string> warnings_;
};

}  // namespace qhost
