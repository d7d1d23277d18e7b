// A patch played live as a JACK client: the render engine (Engine.h) built
// for the server's rate and period, its output on ports out_1 (and out_2
// in stereo), MIDI from port midi_in, settings made on another thread. The
// process callback renders each period as the offline render renders a
// block: the patch's score (Score.h) and what came in queued at their
// frames, then Engine::Process. It allocates nothing, takes no lock and
// makes no system call; what it hands other threads (the recording, the
// values the module stored otherwise) goes through lock-free rings.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Module.h"
#include "host/patch/Patch.h"
#include "host/play/JackClient.h"
#include "host/play/MidiInput.h"
#include "host/play/Recording.h"
#include "host/play/RingBuffer.h"
#include "host/render/Engine.h"
#include "host/render/RenderSettings.h"
#include "host/render/Score.h"

namespace qhost {

class LivePlayer {
 public:
  /// Builds the engine for `settings` (the server's rate and period
  /// already in them) and registers the ports with `client`; plays
  /// `frames` frames (Score::kEndless: until stopped), recording them into
  /// `recording` where not null. Throws as Engine and Score do, and
  /// PlayError for a port JACK refuses.
  LivePlayer(JackClient& client, const Module& module, const Patch& patch,
             const RenderSettings& settings, bool midiIn, uint64_t frames, Recording* recording);
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;

  /// Registers the callbacks with the client, before it is activated:
  /// `process` (by default Process) with this player as its argument, the
  /// xrun count and the server's shutdown.
  void Attach(JackProcessCallback process = &LivePlayer::Process);
  /// The process callback: Period(nframes) of the LivePlayer `self`.
  static int Process(jack_nframes_t nframes, void* self);
  /// Renders one period into the output ports.
  void Period(jack_nframes_t nframes);

  const std::vector<jack_port_t*>& outputs() const { return outputs_; }
  const Engine& engine() const { return *engine_; }
  /// Warnings of setting up and of the score's events past the end.
  std::vector<std::string> warnings() const;

  // ---- From the other threads, while it plays ----------------------------
  /// Queues `event` for the start of the next period; false when too many
  /// wait already.
  bool Send(const EngineEvent& event) { return commands_.Push(event); }
  /// The values the module stored otherwise since the last call, in
  /// words, appended to `lines`.
  void TakeWarnings(std::vector<std::string>& lines);
  /// Whether the first period has been played, and the server's frame
  /// time at its start (jack_last_frame_time).
  bool started() const { return started_.load(std::memory_order_acquire); }
  jack_nframes_t startFrame() const { return startFrame_; }
  /// Whether every frame has been played, and whether the server has gone.
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  /// Periods played so far.
  uint64_t periods() const { return periods_.load(std::memory_order_acquire); }
  bool serverGone() const { return serverGone_.load(std::memory_order_acquire); }

  /// What it played; read once it has stopped (the client deactivated),
  /// before anything else the engine played is read: it takes the last
  /// period's writes over to this thread.
  struct Stats {
    uint64_t periods = 0;
    uint64_t frames = 0;
    uint64_t xruns = 0;
    /// Callback time as a share of the period: the largest and the mean.
    double largestShare = 0, meanShare = 0;
    /// Values stored otherwise that came faster than they were taken.
    uint64_t readbacksLost = 0;
  };
  Stats stats() const;

 private:
  /// Queues what waits from the other threads, at frame 0.
  void QueueCommands();
  /// Queues the MIDI events from `next` on that fall in frames [done,
  /// done + n) of the period; returns n, or the frame from `done` of the
  /// first that did not fit.
  std::size_t QueueMidi(void* buffer, uint32_t count, uint32_t& next, std::size_t done,
                        std::size_t n);
  /// The engine's readbacks into the ring for TakeWarnings.
  void CopyReadbacks();

  jack_client_t* client_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Score> score_;
  std::vector<jack_port_t*> outputs_;
  jack_port_t* midiPort_ = nullptr;
  MidiInput midi_;
  Recording* recording_;
  double rate_;
  std::size_t block_;
  uint64_t frames_;
  uint64_t pos_ = 0;  ///< frames played
  std::vector<double> mix_;
  double* channels_[2] = {};
  RingBuffer<EngineEvent> commands_;
  RingBuffer<Engine::Readback> readbacks_;
  std::vector<Engine::Readback> taken_;  ///< the other thread's copies
  std::atomic<bool> started_{false};
  jack_nframes_t startFrame_ = 0;
  std::atomic<bool> finished_{false};
  std::atomic<bool> serverGone_{false};
  std::atomic<uint64_t> periods_{0};
  std::atomic<uint64_t> xruns_{0};
  std::atomic<uint64_t> readbacksLost_{0};
  std::atomic<double> largestShare_{0};
  std::atomic<double> totalShare_{0};
};

}  // namespace qhost
